/*
 * Shows a modal progress window while the snapshot profiles on a worker thread. create builds the
 * window and registers it as the snapshot's progress listener; run starts the worker and spins a
 * local event loop until the shell is destroyed. The worker, whatever the outcome, posts the
 * shell's deletion to the UI thread, which ends that loop; run then joins, unregisters the
 * listener, rethrows only ExitRequested and logs any other failure as false. Progress texts reach
 * the label through the same posting, and QPointer fields let each posted task see whether its
 * widget still exists.
 */
#include "ProfilerProgressWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

#include <atomic>
#include <exception>
#include <thread>

#include "engine/ProfileMessageEvent.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/ProcessExit.h"
#include "runtime/VntrCategory.h"
#include "snapshot/SysInfoSnapShot.h"
#include "widgets/ImageManager.h"
#include "widgets/Style.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"
#include "widgets/WindowSize.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.snapshot.ProfilerProgressWindow")
}

// Holds a shared_ptr so the window object lives as long as the posted task; deleting the shell
// emits destroyed, which quits the loop in run.
class ProfilerProgressWindow::ProgressShellDisposer {
public:
    explicit ProgressShellDisposer(std::shared_ptr<ProfilerProgressWindow> w) : window(std::move(w)) {}
    void run() {
        if (window->progressShell) delete window->progressShell.data();
    }

private:
    std::shared_ptr<ProfilerProgressWindow> window;
};

// Keeps its own copy of the message; a null QPointer means the label went with the shell, and the
// text is dropped.
class ProfilerProgressWindow::MessageLabelUpdater {
public:
    MessageLabelUpdater(std::shared_ptr<ProfilerProgressWindow> w, std::string m) : window(std::move(w)), message(std::move(m)) {}
    void run() {
        if (window->progressLabel) window->progressLabel->setText(QString::fromStdString(message));
    }

private:
    std::shared_ptr<ProfilerProgressWindow> window;
    std::string message;
};

class ProfilerProgressWindow::ProfileWorker {
public:
    explicit ProfileWorker(std::shared_ptr<ProfilerProgressWindow> w) : window(std::move(w)) {}
    // Profiles; the disposal is posted whenever the worker ends, also after a failure.
    void run(std::atomic<bool>& succeeded, std::exception_ptr& failure) {
        try {
            succeeded = window->snapShotInstance->profileSystem();
        } catch (...) {
            // Captured rather than let escape: an exception leaving a std::thread's function calls
            // std::terminate.
            failure = std::current_exception();
        }
        // Posted on success and on failure alike, since the loop in run ends only when the shell
        // is destroyed.
        auto w = window;
        Ui::asyncExec([w] { ProgressShellDisposer(w).run(); });
    }

private:
    std::shared_ptr<ProfilerProgressWindow> window;
};

std::shared_ptr<ProfilerProgressWindow> ProfilerProgressWindow::create(QWidget* parentShell,
                                                                       SysInfoSnapShot* snapShotInstance) {
    NullChecker::check("snapShotInstance", snapShotInstance);
    // Built with new because the constructor is private; registered as listener only once the
    // shared_ptr exists, since the listener is passed as one.
    std::shared_ptr<ProfilerProgressWindow> window(new ProfilerProgressWindow(parentShell, snapShotInstance));
    snapShotInstance->addProfileMessageEventListener(window);
    return window;
}

ProfilerProgressWindow::ProfilerProgressWindow(QWidget* parentShell, SysInfoSnapShot* snapshot)
    : snapShotInstance(snapshot) {
    // Without a parent shell, a hidden QWidget owned by this object is the parent, and the shell
    // is centred on the screen instead.
    if (parentShell == nullptr) hiddenParent = std::make_unique<QWidget>();
    QWidget* parent = parentShell ? parentShell : hiddenParent.get();
    auto* shell = new QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    shell->setObjectName("profilerProgressWindow");
    shell->setWindowModality(Qt::ApplicationModal);
    auto* grid = new QGridLayout(shell);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(5);
    WidgetFactory::setBackgroundColor(shell, QApplication::palette().color(QPalette::Window));
    shell->setWindowTitle(QString::fromStdString(Msg::getString("SysInfoProfiler.progressInformation")));
    shell->setWindowIcon(QIcon(ImageManager::ICON.getImage(true)));

    QProgressBar* bar = WidgetFactory::getProgressBar(shell, Style::HORIZONTAL | Style::INDETERMINATE, 100);
    bar->setEnabled(true);
    grid->addWidget(bar, 0, 0);
    QLabel* label = WidgetFactory::getLabel(shell, Style::WRAP, QString(), &WidgetFactory::FontType::DEFAULT,
                                            &WidgetFactory::ColorType::DEFAULT_TEXT, QString());
    label->setObjectName("progressLabel");
    label->setFont(QApplication::font());
    grid->addWidget(label, 1, 0);
    progressLabel = label;

    shell->resize(WIDTH, HEIGHT);
    if (parentShell != nullptr) {
        QRect p = parentShell->geometry();
        // Centres over the parent: with a 1000x600 parent at (100,50), the 400x100 shell goes to
        // (400,300).
        shell->move(p.x() + (p.width() - WIDTH) / 2, p.y() + (p.height() - HEIGHT) / 2);
    } else {
        WindowSize::centerGUI(shell);
    }
    // Disabled, so the user cannot act on it; with application modality the rest of the UI is
    // blocked while profiling runs.
    shell->setEnabled(false);
    shell->show();
    progressShell = shell;
}

ProfilerProgressWindow::~ProfilerProgressWindow() = default;

bool ProfilerProgressWindow::run() {
    std::atomic<bool> succeeded{false};
    std::exception_ptr failure;
    auto self = shared_from_this();
    // succeeded and failure are captured by reference; they stay valid because run joins the
    // worker before returning.
    std::thread worker([self, &succeeded, &failure] { ProfileWorker(self).run(succeeded, failure); });
    // If the shell is already gone, no destroyed signal can come, so the loop is skipped and join
    // waits for the worker.
    if (progressShell) {
        QEventLoop loop;
        QObject::connect(progressShell.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    worker.join();
    // The window is done with: the snapshot, which outlives it, must not keep it for later runs.
    snapShotInstance->removeProfileMessageEventListener(self);
    // ExitRequested passes through so a requested process end still happens; any other failure is
    // logged and reported as false.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ExitRequested&) {
            throw;
        } catch (const std::exception& e) {
            LOG().error("Profiling failed: " + describeException(e));
        } catch (...) {
            LOG().error("Profiling failed.");
        }
        return false;
    }
    return succeeded;
}

void ProfilerProgressWindow::progressChanged(const ProfileMessageEvent& event) {
    // An empty message leaves the previous text shown.
    if (event.getMessage().empty()) return;
    auto self = shared_from_this();
    std::string message = event.getMessage();
    // The label is looked at on the UI thread: it may be gone by then.
    Ui::asyncExec([self, message] { MessageLabelUpdater(self, message).run(); });
}

}  // namespace vntrinc
