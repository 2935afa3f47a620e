#include "RunningPageSupport.h"
#include "PageHost.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QMainWindow>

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

class MainWindowControl : public WindowControl {
public:
    void minimize() override {
        QMainWindow* shell = PageHost::get().getShell();
        if (shell && shell->isVisible() && !shell->isMinimized()) shell->showMinimized();
    }
    void restore() override {
        QMainWindow* shell = PageHost::get().getShell();
        if (shell && shell->isVisible() && shell->isMinimized())
            shell->setWindowState(shell->windowState() & ~Qt::WindowMinimized);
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
