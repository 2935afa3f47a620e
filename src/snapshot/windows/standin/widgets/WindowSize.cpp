/*
 * Resizes a window to the fixed main-window size and centres it on the primary screen, falling
 * back to 1024 x 768 when there is no screen.
 */
#include "WindowSize.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vntrinc {

QRect WindowSize::primaryMonitorBounds() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

void WindowSize::setToPrimaryWindowSize(QWidget* shell) { shell->resize(WIDTH, HEIGHT); }

void WindowSize::centerGUI(QWidget* shell) {
    QRect m = primaryMonitorBounds();
    QSize size = shell->frameGeometry().size();
    // std::max keeps the top-left corner on screen when the frame is larger than the monitor.
    shell->move(std::max(m.x(), m.x() + (m.width() - size.width()) / 2),
                std::max(m.y(), m.y() + (m.height() - size.height()) / 2));
}

}  // namespace vntrinc
