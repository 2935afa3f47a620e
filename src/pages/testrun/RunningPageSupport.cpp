#include "RunningPageSupport.h"
#include "PageHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/VntrCategory.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"
#include "widgets/WindowSystem.h"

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

// The main window's minimise and restore go through the window manager, which acts on them some
// time after it was asked, and other windows (a test's question) may open in between: a restore
// asked before the iconify is lost (the window is still mapped, its map request does nothing), and
// one that another window interrupted leaves Qt believing the window is shown while the window
// system keeps it iconic; a question shown while the window is iconic takes the window manager's
// activation in the window's place, so each request also names the window's own state
// (WindowSystem::askShown). So the keeper judges the window by what the window system shows
// (WindowSystem), never by what was asked or what Qt believes. From a restore on it looks every
// LOOK_MS and asks again while the window is not shown, at growing intervals; a window that was
// never seen iconified counts as back once CONFIRM_WAIT has passed (a window manager that did not
// take the minimise, or none), and a window back is watched for GUARD in case a late iconify
// comes. UI thread. A child of the window, so it goes with it.
class WindowKeeper : public QObject {
public:
    static constexpr auto LOOK = std::chrono::milliseconds(100);
    static constexpr auto CONFIRM_WAIT = std::chrono::milliseconds(1000);
    static constexpr auto GUARD = std::chrono::milliseconds(3000);
    static constexpr auto FIRST_ASK_AGAIN = std::chrono::milliseconds(1000);
    static constexpr auto LONGEST_ASK_AGAIN = std::chrono::milliseconds(30000);

    explicit WindowKeeper(QMainWindow* shell) : QObject(shell), shell(shell) {
        setObjectName("vntrWindowKeeper");
        looker.setInterval(static_cast<int>(LOOK.count()));
        connect(&looker, &QTimer::timeout, this, [this] { look(); });
    }

    static WindowKeeper& of(QMainWindow* shell) {
        if (auto* keeper = dynamic_cast<WindowKeeper*>(shell->findChild<QObject*>("vntrWindowKeeper", Qt::FindDirectChildrenOnly)))
            return *keeper;
        return *new WindowKeeper(shell);
    }

    void minimize() {
        if (!shell->isVisible() || (phase == Phase::Idle && !shownNow())) return;
        log("The main window is minimised.");
        phase = Phase::Minimized;
        seenIconified = false;
        awaitingBack = true;
        shell->showMinimized();
        looker.start();
    }

    void restore() {
        if (phase == Phase::Minimized) {
            startRestoring(MINIMISE_TAKEN);
        } else if (phase == Phase::Idle && shell->isVisible() && !shownNow()) {
            // Iconified by someone else (the person, by hand): the program made no minimise.
            startRestoring("the window was iconified, not by the program");
        }
    }

    void bringBack() {
        if (!shell->isVisible()) return;
        if (phase == Phase::Minimized) {
            restore();
        } else if (phase == Phase::Idle && !shownNow()) {
            startRestoring("the results follow and the window was iconified, not by the program");
        }
        activate();
    }

private:
    enum class Phase { Idle, Minimized, Restoring };
    using Clock = std::chrono::steady_clock;

    // Shown as the window system holds it; off X, as Qt holds it.
    bool shownNow() const {
        switch (WindowSystem::shown(shell)) {
            case WindowSystem::Shown::Yes: return true;
            case WindowSystem::Shown::No: return false;
            case WindowSystem::Shown::Unknown: break;
        }
        const QWindow* handle = shell->windowHandle();
        return !shell->isMinimized() && handle && handle->isExposed();
    }

    static constexpr const char* MINIMISE_TAKEN = "the minimise has taken effect";

    // firstWhy: what the log says of the first request, once the window is seen not shown.
    void startRestoring(const char* firstWhy) {
        phase = Phase::Restoring;
        firstAsk = firstWhy;
        restoreAsked = Clock::now();
        lastAsk.reset();
        backSince.reset();
        askAgain = FIRST_ASK_AGAIN;
        looker.start();
        look();
    }

    void look() {
        const bool shown = shownNow();
        if (!shown) seenIconified = true;
        if (phase == Phase::Minimized) {
            // Only whether the iconify has come is of interest until the restore is asked.
            if (seenIconified) looker.stop();
            return;
        }
        if (phase != Phase::Restoring) {
            looker.stop();
            return;
        }
        const auto now = Clock::now();
        if (shown) {
            // Shown before the window manager has taken the minimise: it may still come.
            if (!seenIconified && now - restoreAsked < CONFIRM_WAIT) return;
            if (!backSince) {
                backSince = now;
                if (awaitingBack) {
                    awaitingBack = false;
                    // A window manager may leave the minimise out (or there is none): the window was
                    // never hidden, and the log says so rather than that it came back.
                    log(seenIconified ? "The main window is shown again."
                                      : "The main window stayed shown: the window manager did not take the minimise.");
                }
                // Qt learns the window system's state from its events; one it asked for itself and
                // the window manager never took (no window manager) is put right here.
                if (shell->isMinimized()) shell->setWindowState(shell->windowState() & ~Qt::WindowMinimized);
            }
            if (now - *backSince >= GUARD) {
                phase = Phase::Idle;
                looker.stop();
            }
            return;
        }
        if (backSince) {
            // Iconified again after it was back: a late iconify.
            backSince.reset();
            awaitingBack = true;
            lastAsk.reset();
            askAgain = FIRST_ASK_AGAIN;
            ask("the window was iconified again");
        } else if (!lastAsk) {
            ask(firstAsk);
        } else if (now - *lastAsk >= askAgain) {
            askAgain = std::min(askAgain * 2, LONGEST_ASK_AGAIN);
            ask("the window system does not show it yet");
        }
    }

    void ask(const char* why) {
        log(std::string("The main window is restored: ") + why + ".");
        lastAsk = Clock::now();
        // Qt's own road first, so that its idea of the window follows; then the window system's,
        // which also reaches a window Qt already believes shown.
        shell->setWindowState(shell->windowState() & ~Qt::WindowMinimized);
        WindowSystem::askShown(shell);
        activate();
    }

    // Raised and active; a question open over the window keeps the keys, or the person's answer
    // would go to the window the question blocks.
    void activate() {
        shell->raise();
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != shell && modal->isVisible()) {
            modal->raise();
            modal->activateWindow();
        } else {
            shell->activateWindow();
        }
    }

public:
    static void log(const std::string& line) {
        VntrCategory::getInstance("com.vntrinc.qel.pages.testrun.WindowControl").info(line);
    }

private:
    QMainWindow* shell;
    Phase phase = Phase::Idle;
    bool seenIconified = false;  // the window system has not shown the window since the minimise
    bool awaitingBack = false;   // minimised, and not shown again since
    const char* firstAsk = MINIMISE_TAKEN;
    Clock::time_point restoreAsked;
    std::optional<Clock::time_point> lastAsk, backSince;
    std::chrono::milliseconds askAgain = FIRST_ASK_AGAIN;
    QTimer looker;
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
