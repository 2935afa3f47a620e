#include "RunningPageSupport.h"
#include "PageHost.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/VntrCategory.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.testrun.RunWorkers")

struct Worker {
    std::thread thread;
    bool done = false;
};

// Never destroyed: a thread may still run while the process ends.
std::mutex& workersMutex = *new std::mutex;
std::condition_variable& workersChanged = *new std::condition_variable;
std::list<Worker>& workers = *new std::list<Worker>;
bool stopping = false;

// Joins the threads that have ended (under workersMutex).
void reap() {
    for (auto it = workers.begin(); it != workers.end();) {
        if (it->done) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

namespace RunWorkers {

void start(const char* name, std::function<void()> body) {
    std::lock_guard lock(workersMutex);
    reap();
    workers.emplace_back();
    Worker* worker = &workers.back();
    worker->thread = std::thread([worker, name, body = std::move(body)] {
        try {
            body();
        } catch (const std::exception& e) {
            LOG().error(std::string(name) + " failed: " + describeException(e));
        } catch (...) {
            LOG().error(std::string(name) + " failed.");
        }
        std::lock_guard lock(workersMutex);
        worker->done = true;
        workersChanged.notify_all();
    });
}

bool sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(workersMutex);
    return !workersChanged.wait_for(lock, duration, [] { return stopping; });
}

bool stopAll(std::chrono::milliseconds timeout) {
    std::unique_lock lock(workersMutex);
    stopping = true;
    workersChanged.notify_all();
    const bool ended = workersChanged.wait_for(lock, timeout, [] {
        for (const auto& w : workers)
            if (!w.done) return false;
        return true;
    });
    reap();
    if (!ended) LOG().error(std::to_string(workers.size()) + " test run threads did not end in time.");
    return ended;
}

bool stopped() {
    std::lock_guard lock(workersMutex);
    return stopping;
}

size_t running() {
    std::lock_guard lock(workersMutex);
    size_t n = 0;
    for (const auto& w : workers) n += !w.done;
    return n;
}

}  // namespace RunWorkers

namespace {

// The main window's minimise and restore go through the window manager, which iconifies the
// window some time after it was asked to. A restore asked before then finds the window still
// mapped and does nothing, the iconify follows, and without a task bar the window is gone for good.
// So a restore waits until the window manager has iconified the window (it is unmapped or reported
// minimised), or CONFIRM_WAIT when nothing confirms (no window manager); and for GUARD after a
// restore, a window that is iconified again (a late iconify) is restored again, a few times at
// most. UI thread. A child of the window, so it goes with it.
class WindowKeeper : public QObject {
public:
    static constexpr int CONFIRM_WAIT_MS = 1000;
    static constexpr int GUARD_MS = 3000;
    static constexpr int MAX_RESTORES = 5;

    explicit WindowKeeper(QMainWindow* shell) : QObject(shell), shell(shell) {
        setObjectName("vntrWindowKeeper");
        confirmWait.setSingleShot(true);
        guard.setSingleShot(true);
        connect(&confirmWait, &QTimer::timeout, this, [this] {
            if (phase == Phase::Minimizing && restoreOwed) restoreNow("the window manager did not confirm the minimise");
        });
        connect(&guard, &QTimer::timeout, this, [this] {
            if (phase == Phase::Restoring) phase = Phase::Idle;
        });
    }

    static WindowKeeper& of(QMainWindow* shell) {
        if (auto* keeper = dynamic_cast<WindowKeeper*>(shell->findChild<QObject*>("vntrWindowKeeper", Qt::FindDirectChildrenOnly)))
            return *keeper;
        return *new WindowKeeper(shell);
    }

    void minimize() {
        if (!shell->isVisible() || shell->isMinimized()) return;
        watch();
        log("The main window is minimised.");
        phase = Phase::Minimizing;
        restoreOwed = confirmed = false;
        awaitingBack = true;
        restores = 0;
        guard.stop();
        shell->showMinimized();
        confirmWait.start(CONFIRM_WAIT_MS);
    }

    void restore() {
        if (phase == Phase::Minimizing) {
            if (confirmed || !confirmWait.isActive()) {
                restoreNow(nullptr);
            } else {
                restoreOwed = true;  // once the window manager has iconified the window
            }
            return;
        }
        if (shell->isVisible() && shell->isMinimized()) restoreNow(nullptr);
    }

    void bringBack() {
        if (!shell->isVisible()) return;
        watch();
        if (phase == Phase::Minimizing) {
            restore();
        } else if (shell->isMinimized() || (handle && !handle->isExposed())) {
            restoreNow("the results follow");
        }
        shell->raise();
        shell->activateWindow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != handle) return false;
        if (event->type() == QEvent::Expose) {
            // Qt has recorded the new state before it delivers the event.
            if (!handle->isExposed()) iconified();
            else if (!(handle->windowState() & Qt::WindowMinimized)) shown();
        } else if (event->type() == QEvent::WindowStateChange && event->spontaneous()) {
            if (handle->windowState() & Qt::WindowMinimized) iconified();
        }
        return false;
    }

private:
    enum class Phase { Idle, Minimizing, Restoring };

    void watch() {
        QWindow* now = shell->windowHandle();
        if (now == handle) return;
        if (handle) handle->removeEventFilter(this);
        handle = now;
        if (handle) handle->installEventFilter(this);
    }

    // The window manager has iconified the window (or unmapped it).
    void iconified() {
        if (phase == Phase::Minimizing) {
            confirmed = true;
            if (restoreOwed) post("the minimise has taken effect");
        } else if (phase == Phase::Restoring && restores < MAX_RESTORES) {
            post("the window was iconified again");
        }
    }

    // Mapped again after the iconify: the restore has taken effect.
    void shown() {
        // Once a minimise: what follows the window from outside (a technician, the whole-program
        // tests) learns that it is back.
        if (awaitingBack && phase != Phase::Minimizing) {
            awaitingBack = false;
            log("The main window is shown again.");
        }
        if (phase == Phase::Restoring && confirmed) {
            phase = Phase::Idle;
            guard.stop();
        }
    }

    // Never inside the window's own event: the restore runs once that event is done.
    void post(const char* why) {
        QTimer::singleShot(0, this, [this, why] {
            if (phase != Phase::Idle) restoreNow(why);
        });
    }

public:
    static void log(const std::string& line) {
        VntrCategory::getInstance("com.vntrinc.qel.pages.testrun.WindowControl").info(line);
    }

private:
    void restoreNow(const char* why) {
        if (why) log(std::string("The main window is restored: ") + why + ".");
        phase = Phase::Restoring;
        restoreOwed = false;
        ++restores;
        confirmWait.stop();
        shell->setWindowState(shell->windowState() & ~Qt::WindowMinimized);
        shell->raise();
        shell->activateWindow();
        guard.start(GUARD_MS);
    }

    QMainWindow* shell;
    QPointer<QWindow> handle;
    Phase phase = Phase::Idle;
    bool restoreOwed = false;  // restore asked before the window manager confirmed the minimise
    bool confirmed = false;    // the window manager has iconified the window since the minimise
    bool awaitingBack = false;  // minimised, and not shown again since
    int restores = 0;
    QTimer confirmWait, guard;
};

class MainWindowControl : public WindowControl {
public:
    void minimize() override {
        if (QMainWindow* shell = PageHost::get().getShell()) WindowKeeper::of(shell).minimize();
    }
    void restore() override {
        if (QMainWindow* shell = PageHost::get().getShell()) {
            // Said before the keeper decides when: a test that ends while the window manager has yet
            // to iconify the window for the last one finds it still minimised, and the one restore
            // then brings it back for both.
            WindowKeeper::log("The main window is asked back.");
            WindowKeeper::of(shell).restore();
        }
    }
    void bringBack() override {
        if (QMainWindow* shell = PageHost::get().getShell()) WindowKeeper::of(shell).bringBack();
    }
};

std::shared_ptr<WindowControl>& installedControl() {
    static std::shared_ptr<WindowControl> control;
    return control;
}

}  // namespace

WindowControl& WindowControl::get() {
    static MainWindowControl mainWindow;
    auto& installed = installedControl();
    return installed ? *installed : mainWindow;
}

void WindowControl::install(std::shared_ptr<WindowControl> control) { installedControl() = std::move(control); }

CancelFilter::CancelFilter(QAbstractButton* button, std::function<void()> action)
    : QObject(button), action(std::move(action)) {
    button->installEventFilter(this);
}

bool CancelFilter::eventFilter(QObject* watched, QEvent* event) {
    auto* button = static_cast<QAbstractButton*>(watched);
    if (event->type() == QEvent::Enter) {
        // A disabled Cancel neither takes the focus nor lights up.
        if (!button->isEnabled()) return false;
        button->setFocus();
        WidgetFactory::setForegroundColor(button, WidgetFactory::ColorType::CANCEL_BUTTON.getColor());
        return false;
    }
    bool activate = event->type() == QEvent::MouseButtonPress;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        activate = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    }
    if (!activate) return false;
    if (button->isEnabled()) Ui::guard("cancel", action);
    return true;
}

}  // namespace vntrinc
