// The launcher's error dialog: a message box with a caption, a text and an OK button, no icon. The
// launcher loads this library only when it has an error to show and a display to show it on, so
// that the launcher itself links no toolkit. It runs in a child process of the launcher.

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "widgets/DisplayProbe.h"

namespace {

// The child's code when the display cannot be opened (the launcher says so in its log).
constexpr int NO_DISPLAY = 2;

// Where the reason goes when the display's opening runs out of time inside Qt.
int lateReasons = -1;

[[noreturn]] void endWithoutPlatform(const std::string&) { ::_exit(NO_DISPLAY); }

[[noreturn]] void endLate(const std::string& why) {
    if (lateReasons >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(lateReasons, why.data(), why.size());
    }
    ::_exit(NO_DISPLAY);
}

}  // namespace

// Why the display cannot be opened, into `why` (cut to `size`); 0 when it can. It starts the clock
// over the display's opening, which vntr_launcher_show_error stops once Qt's platform is up; should
// the clock run out first, the child ends with NO_DISPLAY and the reason is written to `late`.
extern "C" __attribute__((visibility("default"))) int vntr_launcher_display_problem(char* why, size_t size, int late) {
    lateReasons = late;
    vntrinc::Ui::startDisplayClock(endLate);
    const std::string reason = vntrinc::Ui::whyDisplayCannotOpen();
    if (reason.empty()) return 0;
    vntrinc::Ui::stopDisplayClock();
    if (size > 0) {
        const size_t n = std::min(reason.size(), size - 1);
        std::memcpy(why, reason.data(), n);
        why[n] = '\0';
    }
    return NO_DISPLAY;
}

extern "C" __attribute__((visibility("default"))) int vntr_launcher_show_error(const char* caption, const char* text) {
    std::unique_ptr<QApplication> app;
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "snaplaunch";
        static char* argv[] = {name, nullptr};
        QApplication::setStyle("Fusion");
        // Qt's platform failing all the same ends this child with the code of a missing display,
        // not in Qt's abort().
        vntrinc::Ui::startDisplayClock(endLate);
        vntrinc::Ui::QtFatalRedirect redirect(endWithoutPlatform);
        app = std::make_unique<QApplication>(argc, argv);
        vntrinc::Ui::stopDisplayClock();
        vntrinc::Ui::releaseDisplayProbe();
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok);
    box.setObjectName("launcherError");
    box.exec();
    return 0;
}
