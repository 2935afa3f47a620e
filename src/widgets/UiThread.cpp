/*
 * Starts and serves the Qt UI thread. createApplication checks that a display can be opened, runs
 * a clock while it constructs a GuardedApplication, and routes platform failures to the single
 * process exit. Afterwards every event passes through GuardedApplication::notify, and tasks posted
 * with asyncExec pass through guard, so their exceptions end in handleCurrentException. That
 * function logs ordinary failures; for ExitRequested it stores the code under exitMutex and quits
 * the event loop, and takeExitRequest later reads and clears that code. isUiThread and
 * checkUiThread tie the other calls to the thread that owns the QApplication.
 */
#include "UiThread.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTranslator>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "DisplayProbe.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/ProcessExit.h"
#include "runtime/VntrCategory.h"
#include "base/TrustedPath.h"

namespace vntrinc::Ui {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.common.utility.UiThread")

std::mutex exitMutex;
// Written by handleCurrentException and read and cleared by takeExitRequest, always under
// exitMutex.
std::optional<int> exitRequest;

// An unset variable and an empty one both give an empty string, so callers treat them alike.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

// Every event Qt delivers passes here, so an exception from any event override or slot ends in the
// guard instead of unwinding through Qt.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            handleCurrentException("event delivery");
            // False tells Qt the event was not handled.
            return false;
        }
    }
};

}  // namespace

bool canOpenDisplay() {
    std::string platform = env("QT_QPA_PLATFORM");
    // Only the plugin name before the first colon counts, so "xcb:opt" is checked as xcb; with no
    // colon, find returns npos and the whole value is kept.
    std::string name = platform.substr(0, platform.find(':'));
    // These plugins need no display server, so they always pass.
    if (name == "offscreen" || name == "minimal" || name == "vnc" || name == "linuxfb" || name == "eglfs")
        return true;
    if (name == "wayland") return !env("WAYLAND_DISPLAY").empty();
    if (name == "xcb") return !env("DISPLAY").empty();
    // Qt's own choice: X, or Wayland where it is running.
    return !env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty();
}

namespace {

// Qt's platform failed inside the QApplication after all: the line and the code of a missing
// display, through the one exit, instead of Qt's abort().
[[noreturn]] void endWithoutPlatform(const std::string& qtText) {
    LOG().error("Qt's platform could not start: " + qtText);
    const std::string line = "No display to open: " + namedDisplay() + " cannot be opened.";
    LOG().error(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR);
}

}  // namespace

void endOpeningLate(const std::string& why) {
    // The UI thread may be held inside Qt: the line goes out with a plain write before anything
    // that could wait on what that thread holds.
    const std::string line = "No display to open: " + why + ".";
    const std::string text = line + "\n";
    // The result is ignored, because nothing more can be done if stderr cannot be written.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    LOG().error(line);
    ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR);
}

std::unique_ptr<QApplication> createApplication(int& argc, char** argv) {
    // endOpeningLate is the clock's callback, and every later path, whether it throws or returns,
    // stops the clock first.
    startDisplayClock(endOpeningLate);
    if (!canOpenDisplay()) {
        stopDisplayClock();
        throw IllegalStateException("No display can be opened: neither QT_QPA_PLATFORM, DISPLAY nor WAYLAND_DISPLAY names one.");
    }
    // A non-empty reason from the probe stops creation before Qt tries the display.
    if (const std::string why = whyDisplayCannotOpen(); !why.empty()) {
        stopDisplayClock();
        throw IllegalStateException("No display can be opened: " + why + ".");
    }
    QApplication::setStyle("Fusion");
    std::unique_ptr<QApplication> app;
    {
        // What the probe cannot foresee: a plugin that does not load, a server gone since.
        QtFatalRedirect redirect(endWithoutPlatform);
        app = std::make_unique<GuardedApplication>(argc, argv);
    }
    stopDisplayClock();
    releaseDisplayProbe();
    return app;
}

bool loadQtTranslations(const std::string& language, const std::string& country, const std::string& folder) {
    QCoreApplication* app = QCoreApplication::instance();
    // Returns false without searching when there is no application, no language, or the language
    // is en.
    if (app == nullptr || language.empty() || language == "en") return false;
    // An empty folder means Qt's own translations directory.
    const std::string dir =
        folder.empty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString() : folder;
    std::vector<std::string> names;
    // The country-specific file is tried before the language-only one; for example, de with AT
    // tries qtbase_de_AT.qm, then qtbase_de.qm.
    if (!country.empty()) names.push_back("qtbase_" + language + "_" + country + ".qm");
    names.push_back("qtbase_" + language + ".qm");
    for (const auto& name : names) {
        const std::string path = dir + "/" + name;
        // A missing file is skipped, and the first file that exists decides the result, whether it
        // loads or not.
        if (::access(path.c_str(), F_OK) != 0) continue;
        const vntr::base::TrustVerdict verdict = vntr::base::checkIfRoot(path);
        // A file that checkIfRoot rejects ends the search at once instead of moving on to the next
        // name.
        if (!verdict.trusted) {
            LOG().warn("Qt's translations are not read: " + verdict.reason + ".");
            return false;
        }
        auto translator = std::make_unique<QTranslator>(app);
        // Loads the resolved path from the verdict, not the name that was checked.
        if (!translator->load(QString::fromStdString(verdict.resolved))) {
            LOG().warn("Qt's translations in \"" + path + "\" cannot be read.");
            return false;
        }
        // Ownership passes to app, the translator's parent, only once loading has worked; on
        // failure the unique_ptr deletes the translator.
        app->installTranslator(translator.release());
        LOG().info("Qt's translations read from \"" + path + "\".");
        return true;
    }
    LOG().info("No Qt translations for the language \"" + language + "\" in \"" + dir + "\".");
    return false;
}

bool isUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    // The UI thread is the thread the application object lives in; before the application exists
    // this returns false.
    return app != nullptr && QThread::currentThread() == app->thread();
}

void checkUiThread() {
    if (!isUiThread()) throw IllegalStateException("The display has not been created yet.");
}

void asyncExec(std::function<void()> task, QObject* context) {
    // Without a context, the task is queued on the application object.
    QObject* receiver = context != nullptr ? context : QCoreApplication::instance();
    if (receiver == nullptr) throw IllegalStateException("The display has not been created yet.");
    // Queued, so the task runs later on the receiver's thread, even when called from that thread;
    // guard logs a throw instead of passing it on.
    QMetaObject::invokeMethod(
        receiver, [task = std::move(task)] { guard("asyncExec", task); }, Qt::QueuedConnection);
}

void syncExec(const std::function<void()>& task) {
    // On the UI thread the task runs directly, since a blocking queued call to one's own thread
    // would deadlock.
    if (isUiThread()) {
        task();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) throw IllegalStateException("The display has not been created yet.");
    std::exception_ptr failure;
    // BlockingQueuedConnection waits until the UI thread has run the lambda, so capturing task and
    // failure by reference stays valid.
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                task();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    // An exception caught on the UI thread is rethrown in the calling thread.
    if (failure) std::rethrow_exception(failure);
}

void handleCurrentException(const char* where) noexcept {
    try {
        // Rethrows the exception in flight so it can be sorted by type; this must run inside a
        // catch block.
        throw;
    } catch (const ExitRequested& exit) {
        {
            std::lock_guard<std::mutex> lock(exitMutex);
            exitRequest = exit.code;
        }
        // The code is stored before the loop is told to quit, so takeExitRequest can read it once
        // exec returns.
        QCoreApplication::exit(exit.code);
    } catch (const std::exception& e) {
        std::string text = std::string("Unexpected failure in ") + where + ": " + describeException(e);
        LOG().error(text);
        // Also written to stderr, so the failure shows even where the log is not read.
        std::fprintf(stderr, "%s\n", text.c_str());
    } catch (...) {
        std::string text = std::string("Unexpected failure of unknown kind in ") + where;
        LOG().error(text);
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

void guard(const char* where, const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (...) {
        handleCurrentException(where);
    }
}

std::optional<int> takeExitRequest() {
    std::lock_guard<std::mutex> lock(exitMutex);
    std::optional<int> code = exitRequest;
    // Cleared after reading, so each request is taken only once.
    exitRequest.reset();
    return code;
}

}  // namespace vntrinc::Ui
