#pragma once
// The main window's size and the placing of windows on the primary screen or over their parent.
// Bounds are frame geometry: the window with its title bar and border.

#include <QRect>
#include <QString>

class QWidget;

namespace vntrinc {

class WindowSize {
public:
    WindowSize() = delete;

    static constexpr int WIDTH = 980;
    static constexpr int HEIGHT = 700;

    // 980 by 700 with its frame, centred on the primary screen. A window that is not framed yet
    // (not shown) is sized again when the window manager has framed it.
    static void setToPrimaryWindowSize(QWidget* shell);
    // Centred on the primary screen, size kept; never beyond its left or top edge.
    static void centerGUI(QWidget* shell);
    // Centred over the parent, size kept; a larger child goes up and left of the parent's corner.
    static void centerChildShell(QWidget* parentShell, QWidget* childShell);

    // The placements as arithmetic, for a monitor (or parent) and a window's bounds.
    static QPoint centeredOnMonitor(const QRect& monitor, const QRect& window);
    static QPoint centeredOnParent(const QRect& parent, const QRect& child);
    // Moves a top-level widget so that its frame starts at position.
    static void moveFrameTo(QWidget* shell, const QPoint& position);
    static QRect primaryMonitorBounds();

    // The width a window needs to show title in full in its title bar: the text in the title
    // bar's font, bold as window managers draw it, beside the window icon and the title-bar buttons.
    // Never more than the screen's width.
    static int titleBarWidth(const QWidget* window, const QString& title);
    // Widens window (a top-level one) to its title's width; a wider window is left as it is.
    static void fitTitle(QWidget* window);
};

}  // namespace vntrinc
