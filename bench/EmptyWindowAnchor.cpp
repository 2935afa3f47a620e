// Anchor of the desktop start-up benchmark: a bare Qt program that shows an empty 980 x 700
// QMainWindow and prints the wall-clock time (ms since the epoch) once the window is shown.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(980, 700);
    window.show();
    QTimer::singleShot(0, [] {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
        std::fflush(stdout);
        QApplication::quit();
    });
    return QApplication::exec();
}
