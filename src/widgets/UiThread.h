#pragma once
// The UI thread: making the QApplication, handing work to it from other threads, and the one guard
// for every entry from Qt into our code.

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QApplication;
class QObject;

namespace vntrinc::Ui {

// Whether Qt's platform can start at all. Qt ends the process when it cannot, so this is asked
// first: the platform named by QT_QPA_PLATFORM (offscreen and minimal need nothing), else an X
// display (DISPLAY) or a Wayland one (WAYLAND_DISPLAY).
bool canOpenDisplay();

// Makes the process's QApplication (style "Fusion") whose event delivery is guarded. Raises
// IllegalStateException when no display can be opened (canOpenDisplay, then whyDisplayCannotOpen).
// Should Qt's platform fail inside the QApplication all the same, the process ends through
// ProcessExit with -11 and "No display to open: ..." on standard error, never in Qt's abort().
// The opening runs within the display clock (DisplayProbe.h), started here when the caller has not
// started it; argc and argv must outlive the application.
std::unique_ptr<QApplication> createApplication(int& argc, char** argv);

// The end of an opening whose clock ran out (a LateEnd): "No display to open: WHY." on standard
// error and in the log, and -11 through ProcessExit.
[[noreturn]] void endOpeningLate(const std::string& why);

// Installs Qt's own translations (its file dialog, its standard buttons and menus) for the
// program's language and country into the application: "qtbase_" + language (+ "_" + country)
// + ".qm" of the folder, by default Qt's translations folder. English and a language without
// translations leave Qt's texts as they are; run as root, only a file root alone can change is
// read. Answers whether one was installed.
bool loadQtTranslations(const std::string& language, const std::string& country, const std::string& folder = "");

// True on the thread of the QApplication (false when there is none).
bool isUiThread();
// Raises IllegalStateException "The display has not been created yet." off the UI thread.
void checkUiThread();

// Runs task on the UI thread later. Tasks posted from one thread run in their order; a task whose
// context object is gone by then is dropped (no context: the application). A failure is logged.
void asyncExec(std::function<void()> task, QObject* context = nullptr);

// Runs task on the UI thread and waits for it; on the UI thread itself it runs at once (waiting
// there would deadlock). A failure of the task is raised again in the caller.
void syncExec(const std::function<void()>& task);

// Runs an entry from Qt into our code: a failure is logged at error level with a line on standard
// error and the event loop goes on. An ExitRequested (the test hook of ProcessExit) is no failure:
// its code is recorded and the event loops are left with it.
void guard(const char* where, const std::function<void()>& body) noexcept;
// Handles the exception in flight as guard does (call only inside a catch block).
void handleCurrentException(const char* where) noexcept;

// The code of the last ExitRequested that a guard caught; cleared by taking it.
std::optional<int> takeExitRequest();

}  // namespace vntrinc::Ui
