// The launcher's error dialog: a message box with a caption, a text and an OK button, no icon. The
// launcher loads this library only when it has an error to show and a display to show it on, so
// that the launcher itself links no toolkit.

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <memory>

extern "C" __attribute__((visibility("default"))) int vntr_launcher_show_error(const char* caption, const char* text) {
    std::unique_ptr<QApplication> app;
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "snaplaunch";
        static char* argv[] = {name, nullptr};
        QApplication::setStyle("Fusion");
        app = std::make_unique<QApplication>(argc, argv);
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok);
    box.setObjectName("launcherError");
    box.exec();
    return 0;
}
