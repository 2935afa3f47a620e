#include "WindowSize.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "UiThread.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

namespace {

// A window's frame is known only once the window manager has framed it, after the window is shown.
// Until then the client area was sized as if there were no frame: when the frame appears, the
// client area is made smaller by the frame's trim, once, so that the whole window keeps its size,
// and it is centred again. A window the user or the program has meanwhile resized, maximised or
// minimised is left as it is.
class FrameFit : public QObject {
public:
    FrameFit(QWidget* shell, QSize frame) : QObject(shell), frameSize(frame), clientSize(shell->size()) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) return false;
        Ui::guard("frame size", [&] {
            auto* shell = static_cast<QWidget*>(watched);
            const QSize trim = shell->frameGeometry().size() - shell->geometry().size();
            if (trim.isNull()) return;
            shell->removeEventFilter(this);
            deleteLater();
            if (shell->size() != clientSize || shell->isMaximized() || shell->isFullScreen() || shell->isMinimized()) return;
            shell->resize(frameSize - trim);
            WindowSize::centerGUI(shell);
        });
        return false;
    }

private:
    QSize frameSize, clientSize;
};

}  // namespace

QPoint WindowSize::centeredOnMonitor(const QRect& m, const QRect& s) {
    // Integer division toward zero, as C++ divides.
    return QPoint(m.x() + std::max(0, (m.width() - s.width()) / 2), m.y() + std::max(0, (m.height() - s.height()) / 2));
}

QPoint WindowSize::centeredOnParent(const QRect& p, const QRect& c) {
    return QPoint(p.x() + (p.width() - c.width()) / 2, p.y() + (p.height() - c.height()) / 2);
}

QRect WindowSize::primaryMonitorBounds() {
    Ui::checkUiThread();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect(0, 0, WIDTH, HEIGHT);
}

void WindowSize::moveFrameTo(QWidget* shell, const QPoint& position) {
    // move() places a top-level window's frame; a child widget is placed in its parent.
    shell->move(position);
}

int WindowSize::titleBarWidth(const QWidget* window, const QString& title) {
    NullChecker::check("window", window);
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    // The icon on the left, three buttons on the right and the border, with room to spare.
    constexpr int BUTTONS_AND_ICON = 150;
    const int needed = QFontMetrics(font).horizontalAdvance(title) + BUTTONS_AND_ICON;
    QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? std::min(needed, screen->availableGeometry().width()) : needed;
}

void WindowSize::fitTitle(QWidget* window) {
    NullChecker::check("window", window);
    const int width = titleBarWidth(window, window->windowTitle());
    if (window->minimumWidth() < width) window->setMinimumWidth(width);
}

void WindowSize::setToPrimaryWindowSize(QWidget* shell) {
    NullChecker::check("shell", shell);
    Ui::checkUiThread();
    // The frame is 980 by 700: the client area is smaller by the frame's trim.
    QSize trim = shell->frameGeometry().size() - shell->geometry().size();
    shell->resize(QSize(WIDTH, HEIGHT) - trim);
    centerGUI(shell);
    // Not framed yet: again when the frame is there.
    if (trim.isNull() && !shell->windowFlags().testFlag(Qt::FramelessWindowHint))
        shell->installEventFilter(new FrameFit(shell, QSize(WIDTH, HEIGHT)));
}

void WindowSize::centerGUI(QWidget* shell) {
    NullChecker::check("shell", shell);
    moveFrameTo(shell, centeredOnMonitor(primaryMonitorBounds(), shell->frameGeometry()));
}

void WindowSize::centerChildShell(QWidget* parentShell, QWidget* childShell) {
    NullChecker::check("parentShell", parentShell);
    NullChecker::check("childShell", childShell);
    Ui::checkUiThread();
    moveFrameTo(childShell, centeredOnParent(parentShell->frameGeometry(), childShell->frameGeometry()));
}

}  // namespace vntrinc
