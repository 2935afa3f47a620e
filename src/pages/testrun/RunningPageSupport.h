#pragma once
// What the pages of a running test share: the threads they start (run, aborters, the start's
// progress-window closer and page worker), which the program waits for when it stops the engine,
// the main window's minimise and restore, which tests observe without a window manager, and the
// cancel button's keys.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QAbstractButton;
class QEvent;

namespace vntrinc {

namespace RunWorkers {
// Starts body on a thread of its own. A failure is logged under name and ends the thread.
void start(const char* name, std::function<void()> body);
// Sleeps up to duration; false when the program stops meanwhile.
bool sleepFor(std::chrono::milliseconds duration);
// From now on sleepFor returns at once; waits until every started thread has ended or timeout has
// passed. True when all have ended.
bool stopAll(std::chrono::milliseconds timeout);
// Threads started and not yet ended.
size_t running();
// Whether stopAll has been called: the program is ending.
bool stopped();
}  // namespace RunWorkers

// Minimising and restoring the main window around a test that changes the screen's resolution.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    // Nothing when the window is hidden or already minimised.
    virtual void minimize() = 0;
    // Nothing when the window is hidden or not minimised. The main window's restore may follow
    // later: once the window manager has iconified the window.
    virtual void restore() = 0;
    // Before the results: a window that was minimised (or is being) comes back, raised and active.
    virtual void bringBack() {}

    // The main window's control unless another was installed. UI thread.
    static WindowControl& get();
    // Installs control (none: the main window's again).
    static void install(std::shared_ptr<WindowControl> control);
};

// Cancel: any mouse button, Return, Enter or Space; the mouse entering gives it the focus and the
// cancel colour. A child of the button.
class CancelFilter : public QObject {
public:
    CancelFilter(QAbstractButton* button, std::function<void()> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> action;
};

}  // namespace vntrinc
