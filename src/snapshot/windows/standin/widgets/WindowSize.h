#pragma once
// Stand-in: the main window's size and centring on the primary screen.
#include <QRect>

class QWidget;

namespace vntrinc {

class WindowSize {
public:
    WindowSize() = delete;
    static constexpr int WIDTH = 980;
    static constexpr int HEIGHT = 700;
    static void setToPrimaryWindowSize(QWidget* shell);
    static void centerGUI(QWidget* shell);
    static QRect primaryMonitorBounds();
};

}  // namespace vntrinc
