/*
 * Connects the window's widgets and pages to the engine's work. Clickable widgets get an event
 * filter that runs an action on a mouse or key event, and page requests go through showPageHelper,
 * which shows some pages behind a progress shell. Each background job pairs a worker thread, which
 * records its end and any failure in a shared EnumerationRun, with a watcher thread that waits on
 * it and then posts the shell's closing and any warning to the UI thread. During the hardware
 * enumeration, engine listeners post status lines to the shell's label through a QPointer, since
 * the shell may already be gone.
 */
#include "ControlListenerHelper.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "QELWindow.h"
#include "engine/EnumerationEvents.h"
#include "engine/Machine.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"
#include "runtime/Exceptions.h"
#include "widgets/CursorManager.h"
#include "widgets/LinkLabel.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/ProgressDialog.h"
#include "widgets/UiThread.h"

namespace vntrinc::ControlListenerHelper {

// How long the enumeration's watcher sleeps before it waits for the worker, so the progress shell
// stands at least this long even when the enumeration ends at once; it is not const and can be set
// before a run.
std::chrono::milliseconds SLEEP_TIMEOUT{1000};

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.ControlListenerHelper")

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }

// What the worker tells the watcher: it has ended, and how.
struct EnumerationRun {
    std::mutex mutex;
    std::condition_variable ended;
    // Set together with failure under the mutex; the watcher waits with a predicate on it, so a
    // worker that ends before the watcher starts waiting is still seen.
    bool done = false;
    // The workers replace an empty exception description with "unknown failure", so a failed run
    // never leaves this empty and empty reliably means success.
    std::string failure;  // empty when the enumeration succeeded
};

// Posts a status line to the progress shell's label; the label is checked on the UI thread, since
// the shell may be gone by the time the line arrives.
void postLine(QPointer<QLabel> label, QString line, bool relayout) {
    // Skips posting when the label is already destroyed; the check is repeated inside the posted
    // call because the label can go away while the call waits to run.
    if (!label) return;
    Ui::asyncExec(
        [label, line, relayout] {
            if (!label) return;
            label->setText(line);
            // Engine messages pass true, so the shell's window is resized to its new line;
            // enumeration lines leave the size alone.
            if (relayout && label->window()) label->window()->adjustSize();
        },
        label.data());
}

// Joins a message text and a value with one blank, as "<text of key> 42".
QString part(const char* key, const QString& value) { return text(key) + " " + value; }

// "Module: m, <what> <value>, Time (s): t": the line every enumeration event shows.
template <class Event>
void postEnumerationLine(const QPointer<QLabel>& label, const Event& e, const char* key, const QString& value) {
    // The time is the event's enumeration time rendered by formatEnumTime, so 1.5 shows as "1.5"
    // and 2 as "2.0".
    postLine(label,
             part("ProgressWindow.module", QString::fromStdString(e.getModuleName())) + ", " + part(key, value) + ", " +
                 part("ProgressWindow.totalTime", QString::fromStdString(formatEnumTime(e.getEnumTime()))),
             false);
}

// Each enumeration handler turns one engine event into a status line; postLine makes every touch
// of the label happen on the UI thread, whatever thread fires the event.
class DeviceCompleteHandler : public DeviceEnumerationCompleteEventListener {
public:
    explicit DeviceCompleteHandler(QPointer<QLabel> l) : label(std::move(l)) {}
    void handleEvent(const DeviceEnumerationCompleteEvent& e) override {
        postEnumerationLine(label, e, "ProgressWindow.totalEnumeratedDevices", QString::number(e.getNumEnumDevices()));
    }
    QPointer<QLabel> label;
};

class DeviceFailedHandler : public DeviceEnumerationFailedEventListener {
public:
    explicit DeviceFailedHandler(QPointer<QLabel> l) : label(std::move(l)) {}
    void handleEvent(const DeviceEnumerationFailedEvent& e) override {
        postEnumerationLine(label, e, "ProgressWindow.failureDetails", QString::fromStdString(e.getFailedDetailString()));
    }
    QPointer<QLabel> label;
};

class TestCompleteHandler : public TestEnumeratedCompleteListener {
public:
    explicit TestCompleteHandler(QPointer<QLabel> l) : label(std::move(l)) {}
    void handleEvent(const TestEnumeratedCompleteEvent& e) override {
        postEnumerationLine(label, e, "ProgressWindow.totalEnumeratedTests", QString::number(e.getNumEnumTests()));
    }
    QPointer<QLabel> label;
};

class TestFailedHandler : public TestEnumerationFailedEventListener {
public:
    explicit TestFailedHandler(QPointer<QLabel> l) : label(std::move(l)) {}
    void handleEvent(const TestEnumerationFailedEvent& e) override {
        postEnumerationLine(label, e, "ProgressWindow.failureDetails", QString::fromStdString(e.getFailedDetailString()));
    }
    QPointer<QLabel> label;
};

class EngineMessageHandler : public EngineMsgEventListener {
public:
    explicit EngineMessageHandler(QPointer<QLabel> l) : label(std::move(l)) {}
    void handleEvent(const EngineMsgEvent& e) override {
        // The engine's message text is shown as it is, and this is the only handler that asks for
        // the shell to be resized.
        postLine(label, QString::fromStdString(e.getEngineMsg()), true);
    }
    QPointer<QLabel> label;
};

// The five handlers of one enumeration, registered before it starts and removed when it ends.
struct Handlers {
    // All five hold the same label, so every event overwrites the one status line and the latest
    // event wins.
    explicit Handlers(const QPointer<QLabel>& label)
        : deviceComplete(std::make_shared<DeviceCompleteHandler>(label)),
          deviceFailed(std::make_shared<DeviceFailedHandler>(label)),
          testComplete(std::make_shared<TestCompleteHandler>(label)),
          testFailed(std::make_shared<TestFailedHandler>(label)),
          messages(std::make_shared<EngineMessageHandler>(label)) {}
    // Called before the worker starts, so no event of the enumeration can come before the handlers
    // are in place.
    void addTo(Machine& machine) const {
        machine.addDeviceEnumerationCompletedListeners(deviceComplete);
        machine.addDeviceEnumerationFailedListeners(deviceFailed);
        machine.addTestEnumerationCompletedListeners(testComplete);
        machine.addTestEnumerationFailedEventListener(testFailed);
        machine.addEngineMsgEventListener(messages);
    }
    // Called by the watcher only after the worker has ended, so the listeners see the whole
    // enumeration; a later enumeration registers its own set with its own label.
    void removeFrom(Machine& machine) const {
        machine.removeDeviceEnumerationCompletedListener(deviceComplete);
        machine.removeDeviceEnumerationFailedListener(deviceFailed);
        machine.removeTestEnumerationCompletedListener(testComplete);
        machine.removeTestEnumerationFailedEventListener(testFailed);
        machine.removeEngineMsgEventListener(messages);
    }
    // Held through shared_ptr so removeFrom hands the engine the same objects that addTo
    // registered; the watcher's copy of the Handlers pointer keeps them alive until then.
    std::shared_ptr<DeviceCompleteHandler> deviceComplete;
    std::shared_ptr<DeviceFailedHandler> deviceFailed;
    std::shared_ptr<TestCompleteHandler> testComplete;
    std::shared_ptr<TestFailedHandler> testFailed;
    std::shared_ptr<EngineMessageHandler> messages;
};

// UI thread, after the progress shell is gone: a failed enumeration is said, not passed off as an
// empty machine.
void reportFailure(QWidget* parent, const std::string& failure) {
    // One text, the failure-details caption and the failure, goes both to the window's status and
    // into a warning, and the window then returns to the main page.
    const QString message = text("ProgressWindow.failureDetails") + " " + QString::fromStdString(failure);
    QELWindow& window = QELWindow::getInstance();
    window.setStatus(message);
    MessageDialogFactory::createWarningDiaglog(parent, text("title"), message, {text("MessageBox.OK")});
    window.showPage(PageType::MAIN_PAGE);
}

// Event filter that runs an action on one mouse event type (a press unless told otherwise) or on
// Return, Enter or Space, and then consumes the event; any other event passes on. As a QObject
// child of its parent it is deleted with that widget.
class LinkActivation : public QObject {
public:
    LinkActivation(QObject* parent, std::function<void()> run, QEvent::Type mouse = QEvent::MouseButtonPress)
        : QObject(parent), action(std::move(run)), mouseEvent(mouse) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        bool activate = event->type() == mouseEvent;
        // For a key press the mouse check is replaced: only the three activation keys count, and
        // any other key passes through.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            activate = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
        }
        if (!activate) return false;
        Ui::guard("link", action);
        // Returning true stops the event here, so the widget does not also handle the activating
        // click or key itself.
        return true;
    }

private:
    std::function<void()> action;
    QEvent::Type mouseEvent;
};

constexpr const char* NOT_IMPLEMENTED = "Sorry, this feature hasn't been implemented!";

}  // namespace

void setLinkAction(QWidget* link, std::function<void()> action) {
    NullChecker::check("guiControl", link);
    if (auto* l = dynamic_cast<LinkLabel*>(link)) l->setCursor(CursorManager::HAND.getCursor()); else link->setCursor(CursorManager::HAND.getCursor());
    // Parented to the link, so the filter lives exactly as long as the link; for a LinkLabel the
    // same filter object also watches the inner label.
    auto* filter = new LinkActivation(link, std::move(action));
    link->installEventFilter(filter);
    // A link's inner label receives the mouse.
    if (auto* linkLabel = dynamic_cast<LinkLabel*>(link)) linkLabel->getLabel()->installEventFilter(filter);
}

// A null control gives a warning with no parent; otherwise the warning belongs to the control's
// window.
void showNotImplementedWarning(QWidget* control) {
    MessageDialogFactory::createWarningDiaglog(control ? control->window() : nullptr, text("title"), NOT_IMPLEMENTED,
                                               {text("MessageBox.OK")});
}

void setNotImplementedListeners(QWidget* control) {
    NullChecker::check("control", control);
    control->setCursor(CursorManager::HAND.getCursor());
    // Acts on the release of the button, not on its press.
    QPointer<QWidget> guard(control);
    auto* filter = new LinkActivation(
        control, [guard] { showNotImplementedWarning(guard); }, QEvent::MouseButtonRelease);
    control->installEventFilter(filter);
    // Unlike setLinkAction, the inner label of a LinkLabel also gets the hand cursor here.
    if (auto* linkLabel = dynamic_cast<LinkLabel*>(control)) {
        linkLabel->getLabel()->setCursor(CursorManager::HAND.getCursor());
        linkLabel->getLabel()->installEventFilter(filter);
    }
}

// The address of pageType is kept and showPageHelper tells pages apart by address, so the argument
// must be one of the long-lived PageType objects, not a copy or a temporary.
void setShowPageListener(QWidget* link, const PageType& pageType) {
    setLinkAction(link, [type = &pageType] { showPageHelper(*type); });
}

void showMainPage() {
    QELWindow& window = QELWindow::getInstance();
    // Compared by address; nothing is done when the main page is already current.
    if (&window.getCurrentPage() != &PageType::MAIN_PAGE) window.showPage(PageType::MAIN_PAGE);
}

void showPageHelper(const PageType& pageType) {
    QELWindow& window = QELWindow::getInstance();
    try {
        // System information is added and then shown behind a progress shell without a bar;
        // version information is shown behind the shell without being added; confirmation, results
        // and about pages are only shown; any other page is added, then shown.
        if (&pageType == &PageType::SYSTEM_INFORMATION_PAGE) {
            window.addPageByPageType(pageType);
            showProgressDisplayPage(pageType, false);
        } else if (&pageType == &PageType::VERSION_INFORMATION_PAGE) {
            showProgressDisplayPage(pageType, false);
        } else if (&pageType == &PageType::CONFIRMATION_PAGE || &pageType == &PageType::RESULTS_PAGE ||
                   &pageType == &PageType::ABOUT_PAGE) {
            window.showPage(pageType);
        } else {
            window.addPageByPageType(pageType);
            window.showPage(pageType);
        }
    } catch (const FileNotFoundException& e) {
        // A missing file shows its own message text, any other failure the generic couldNotStart
        // text; both are logged and fall back to the main page. A switch failing on
        // showProgressDisplayPage's worker is reported there, not here.
        LOG().error(describeException(e));
        MessageDialogFactory::createWarningDiaglog(window.getShell(), text("title"), QString::fromUtf8(e.what()),
                                                  {text("MessageBox.OK")});
        showMainPage();
    } catch (const std::exception& e) {
        LOG().error(describeException(e));
        MessageDialogFactory::createWarningDiaglog(window.getShell(), text("title"), text("couldNotStart"),
                                                  {text("MessageBox.OK")});
        showMainPage();
    }
}

// The page switch runs on a worker thread while the shell is up; a watcher waits for the worker to
// end, then posts the shell's closing and, if the switch threw, a warning and a return to the main
// page. Unlike the hardware enumeration there is no minimum display time, and the call returns at
// once.
void showProgressDisplayPage(const PageType& pageType, bool showBar) {
    QELWindow& window = QELWindow::getInstance();
    auto progress = std::make_shared<ProgressDialog>();
    QPointer<QWidget> progressShell = progress->createProgressShell(
        window.getShell(), text("title"), text("CollectInformationPage.collectingInformation"), showBar);

    // The worker tells the watcher whether the switch was recorded, so a failed switch still
    // closes the shell instead of leaving it waiting for a page type that never comes.
    auto run = std::make_shared<EnumerationRun>();
    // The window is captured by reference, which holds because it is the QELWindow singleton; the
    // page type is captured by address for the same identity comparisons as elsewhere.
    std::thread([&window, type = &pageType, run] {
        std::string failure;
        try {
            window.showPage(*type);
        } catch (const std::exception& e) {
            failure = describeException(e);
            // An exception with an empty description must still count as a failure, since the
            // watcher treats an empty failure as success.
            if (failure.empty()) failure = "unknown failure";
            LOG().error(failure);
        }
        std::lock_guard lock(run->mutex);
        run->done = true;
        run->failure = failure;
        run->ended.notify_all();
    }).detach();

    // The shell closes as soon as the page is there: showPage has posted its build by the time the
    // worker ends, and this close is posted after it, so it runs right after the build.
    std::thread([run, progressShell] {
        bool failed;
        {
            std::unique_lock lock(run->mutex);
            // Blocks only the watcher thread, never the UI thread, until the worker has ended.
            run->ended.wait(lock, [&] { return run->done; });
            failed = !run->failure.empty();
        }
        // The program may be ending: nothing escapes this thread.
        try {
            Ui::asyncExec([progressShell, failed] {
                // The shell may already be gone, so it is disposed of only if the QPointer still
                // holds it.
                if (progressShell) ProgressDialog::dispose(progressShell);
                if (!failed) return;
                QELWindow& w = QELWindow::getInstance();
                MessageDialogFactory::createWarningDiaglog(w.getShell(), text("title"), text("scriptEnumerationFailed"),
                                                          {text("MessageBox.OK")});
                showMainPage();
            });
        } catch (const std::exception& e) {
            LOG().error("The progress window could not be closed: " + describeException(e));
        }
    }).detach();
}

// Renders seconds with at least one decimal digit: magnitudes from 0.001 up to below 10,000,000 in
// plain notation, others as mantissa, "E" and exponent. Without a precision, to_chars gives the
// shortest digits that read back to the same value. NaN, the infinities and both zeros have fixed
// texts.
std::string formatEnumTime(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    const double magnitude = std::fabs(value);
    char buffer[64];
    // Plain range: 0.5 gives "0.5", and 3 gives "3", which becomes "3.0".
    if (magnitude >= 1e-3 && magnitude < 1e7) {
        auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        std::string s(buffer, r.ptr);
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
    // Scientific path: 12500000 gives "1.25e+07", split into "1.25" and "+07"; the plus sign and
    // leading zero go, giving "1.25E7". 0.0001 gives "1e-04", so the mantissa becomes "1.0" and
    // the result "1.0E-4".
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string s(buffer, r.ptr);
    const auto e = s.find('e');
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e + 1);
    if (mantissa.find('.') == std::string::npos) mantissa += ".0";
    if (exponent[0] == '+') exponent.erase(0, 1);
    // The minus sign is set aside so the zero stripping below reaches the digits, then put back
    // after the "E"; at least one exponent digit always stays.
    const bool negative = exponent[0] == '-';
    if (negative) exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    return mantissa + "E" + (negative ? "-" : "") + exponent;
}

// For the KVO_RSS customer the enumeration runs right here on the calling thread, with no shell
// and no listeners, and a failure is reported at once. Otherwise the call returns after starting a
// worker that enumerates and a watcher that closes the shell. The Machine is captured by
// reference, so it must outlive both threads.
void guiEnumerateHardware(QWidget* shell, Machine& machine) {
    if (VMArgumentsManager::getCustomer() == VMArgumentsManager::Customer::KVO_RSS) {
        try {
            machine.enumerateHardware();
            LOG().info("The page is shown: " + PageType::MAIN_PAGE.toString());
        } catch (const std::exception& e) {
            LOG().error(describeException(e));
            reportFailure(shell, describeException(e));
        }
        return;
    }

    auto progress = std::make_shared<ProgressDialog>();
    QPointer<QWidget> progressShell =
        progress->createProgressShell(shell, text("title"), text("CollectInformationPage.collectingInformation"), true);
    // The label every handler writes to; held as a QPointer so events arriving after the shell has
    // closed post nothing.
    QPointer<QLabel> label = progress->getUpdateLabel();

    auto handlers = std::make_shared<Handlers>(label);
    handlers->addTo(machine);

    auto run = std::make_shared<EnumerationRun>();
    std::thread([&machine, run] {
        std::string failure;
        try {
            machine.enumerateHardware();
            LOG().info("The hardware enumeration has ended.");
        } catch (const std::exception& e) {
            failure = describeException(e);
            if (failure.empty()) failure = "unknown failure";
            LOG().error(failure);
        }
        std::lock_guard lock(run->mutex);
        run->done = true;
        run->failure = failure;
        run->ended.notify_all();
    }).detach();

    // Kept as a QPointer so a failure reported after the parent shell has gone gets a null parent
    // instead of a dangling one.
    QPointer<QWidget> parent = shell;
    std::thread([&machine, run, handlers, progressShell, parent] {
        // The shell stands at least one interval, then closes as soon as the worker has ended.
        std::this_thread::sleep_for(SLEEP_TIMEOUT);
        std::string failure;
        {
            std::unique_lock lock(run->mutex);
            run->ended.wait(lock, [&] { return run->done; });
            failure = run->failure;
        }
        // This enumeration's lines end here: a later one has its own shell.
        handlers->removeFrom(machine);
        // The program may be ending: nothing escapes this thread.
        try {
            // Closing and any failure report run on the UI thread; a failure goes through
            // reportFailure, which warns and then shows the main page, while success only logs.
            Ui::asyncExec([progressShell, parent, failure] {
                if (progressShell) ProgressDialog::dispose(progressShell);
                LOG().info("The enumeration's progress window has closed.");
                // The home page is there to use, with nothing focused yet (a failure shows it after
                // its warning, as any page is shown).
                if (failure.empty())
                    LOG().info("The page is shown: " + PageType::MAIN_PAGE.toString());
                else
                    reportFailure(parent, failure);
            });
        } catch (const std::exception& e) {
            LOG().error("The progress window could not be closed: " + describeException(e));
        }
    }).detach();
}

}  // namespace vntrinc::ControlListenerHelper
