/*
 * Runs a test script and keeps its page widgets in step with it. run takes a fresh run number from
 * beginRun and starts the script on a RunWorkers thread; when the script returns or throws, that
 * thread hands the number to redirectToResults. redirectToResults lets a run reach the results
 * page at most once and shows it after REDIRECT_DELAY_MS with the events collected so far. The
 * state and percent monitors call engineRunBegun on every engine callback, and that method,
 * requestAbort and abortMutex together send an abort asked for before the engine began exactly
 * once. Events come in off the UI thread and are kept under eventMutex; the add* methods build the
 * labels and cancel button that the monitors and showRunEnded later update.
 */
#include "AbstractTestRunningPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <sstream>
#include <typeinfo>

#include "PageFactory.h"
#include "PageHost.h"
#include "PageType.h"
#include "RunningPageSupport.h"
#include "Script.h"
#include "TestState.h"
#include "engine/EngineListeners.h"
#include "engine/ITestMessageEvent.h"
#include "engine/MessageEventTypeEnum.h"
#include "engine/TestScript.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/ReflectionHelper.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"
#include "scripts/IScriptType.h"
#include "widgets/CursorManager.h"
#include "widgets/GradientLabel.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/UiThread.h"
#include "widgets/GridLayout.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.testrun.AbstractTestRunningPage")

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }

// Wall-clock milliseconds since the epoch; a startTime of 0 means no run has stored a start yet.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The message text with every "{0}" replaced by the argument; with no argument, the text as it is.
std::string pattern(const char* key, const std::optional<std::string>& argument = std::nullopt) {
    std::string p = Msg::getString(key);
    return argument ? StringUtil::replaceAll(p, "{0}", *argument) : p;
}

}  // namespace

// The script's state: its EXITED leads to the results page.
class OverallTestStateMonitor : public StateChangeListener {
public:
    explicit OverallTestStateMonitor(AbstractTestRunningPage& page) : page(page) {}
    void stateChanged(const StateChangeEvent& event) override {
        // Called before the EXITED check, so a pending abort is sent even on the callback that
        // ends the run.
        page.engineRunBegun();
        if (!event.getTestState()->operatorEquals(omrelbind::TestState::EXITED())) return;
        // Keyed by run number: if the worker thread has already redirected this run, this call
        // does nothing, and the reverse holds too.
        page.redirectToResults(page.currentRun(), std::nullopt);
    }

private:
    AbstractTestRunningPage& page;
};

// The script's percentage, and for KVO_RSS without interactive tests the estimated time left.
class OverallTestPercentMonitor : public PercentChangeListener {
public:
    OverallTestPercentMonitor(AbstractTestRunningPage& page, QLabel* percentLabel, QLabel* timeLabel, bool estimate)
        : page(page), overallPercentLabel(percentLabel), estTimeLabel(timeLabel), estimate(estimate) {
        // Only the percent label must exist; the time label may be null for customers without that
        // line, and the lambda's QPointer test covers it.
        NullChecker::check("overallPercentLabel", percentLabel);
    }
    void percentChanged(const PercentChangeEvent& event) override {
        page.engineRunBegun();
        const int n = event.getNewPercent();
        // The QPointer and the number are captured by value, so a label deleted before the lambda
        // runs is skipped.
        Ui::asyncExec([label = overallPercentLabel, n] {
            LOG().debug("The overall percent is now: " + std::to_string(n) + " %");
            if (label) label->setText(QString::number(n) + " %");
        }, overallPercentLabel.data());
        if (!estimate) return;
        const int64_t start = page.startTime.load();
        // For example, a start 10000 ms ago and n = 25 give total 40000 and remaining 30000 ms,
        // which reads as 30 seconds. With no start stored, elapsed is passed as 0.
        const std::string left = AbstractTestRunningPage::timeLeftText(start == 0 ? 0 : nowMs() - start, n);
        Ui::asyncExec([label = estTimeLabel, left] {
            if (label) label->setText(QString::fromStdString(left));
        }, estTimeLabel.data());
    }

private:
    AbstractTestRunningPage& page;
    QPointer<QLabel> overallPercentLabel, estTimeLabel;
    bool estimate;
};

AbstractTestRunningPage::EventArray AbstractTestRunningPage::getEvents() const {
    // Returns a copy under the lock, so the caller can iterate it while the engine keeps adding
    // events.
    std::lock_guard lock(eventMutex);
    return eventList;
}

void AbstractTestRunningPage::addEvent(const std::shared_ptr<ITestMessageEvent>& event) {
    std::lock_guard lock(eventMutex);
    // Compares pointers, so only the very same event object is dropped here; equal content is
    // handled by MessageMonitor.
    for (const auto& e : eventList)
        if (e == event) return;
    eventList.push_back(event);
}

void AbstractTestRunningPage::reloadScenario(const std::shared_ptr<IScriptType>& s) {
    NullChecker::check("scriptType", s);
    // Events are cleared before the script type changes, so a new script's results never show the
    // old script's events.
    clearEvents();
    scriptType = s;
    LOG().debug(std::string("Reloading the test running page with script type: class ") + typeid(*s).name());
}

void AbstractTestRunningPage::clearEvents() {
    std::lock_guard lock(eventMutex);
    eventList.clear();
}

void AbstractTestRunningPage::addOverallScriptListeners() {
    auto scenario = getScriptType();
    auto testScript = scenario ? scenario->getTestScript() : nullptr;
    // Fails when no script type or test script is set. The percent label must already be built,
    // because the monitor's constructor checks it.
    NullChecker::check("testScript", testScript);
    testScript->addStateChangeListener(std::make_shared<OverallTestStateMonitor>(*this));
    // Whether to estimate is decided once here, when the listeners are added, not on each
    // callback.
    const bool estimate = VMArgumentsManager::Customer::isCustomerKVORSS() && !scenario->containsInteractiveTests();
    testScript->addPercentChangeListener(std::make_shared<OverallTestPercentMonitor>(
        *this, overallProgressPercentLabel.data(), overallEstimatedTimeLeft.data(), estimate));
}

QString AbstractTestRunningPage::stopDescription() const {
    // With no script type, the non-interactive text is used.
    const bool interactive = scriptType && scriptType->containsInteractiveTests();
    return text(interactive ? "TestRunningPage.stopDescriptionInteractive" : "TestRunningPage.stopDescription");
}

bool AbstractTestRunningPage::isTestLoopEnabled() {
    // The loop is offered only for NORVANE and only when the native script runs more than one
    // pass.
    if (!(VMArgumentsManager::getCustomer() == VMArgumentsManager::Customer::NORVANE)) return false;
    auto scenario = getScriptType();
    auto testScript = scenario ? scenario->getTestScript() : nullptr;
    return testScript && testScript->getNativeScript() && testScript->getNativeScript()->passes() > 1;
}

uint64_t AbstractTestRunningPage::beginRun() {
    // Stored before the flags reset, so the previous run's elapsed time is gone before any
    // callback of this run reads it.
    startTime.store(nowMs());
    {
        std::lock_guard lock(abortMutex);
        abortRequested = engineBegun = abortSent = false;
    }
    // Pre-increment: each call returns a number higher than every earlier one, which is what
    // redirectToResults relies on.
    return ++runNumber;
}

void AbstractTestRunningPage::redirectToResults(uint64_t run, const std::optional<std::string>& failure) {
    uint64_t done = redirectedRun.load();
    // redirectedRun only grows. compare_exchange_weak reloads done when it fails, so a racing
    // caller sees the newer value. For example, with redirectedRun at 2, the worker and the state
    // monitor both pass 3: one stores 3 and goes on, and the other finds 3 >= 3 and returns.
    do {
        if (done >= run) return;  // this run (or a later one) has been redirected
    } while (!redirectedRun.compare_exchange_weak(done, run));
    // Runs on the UI thread: cancel is disabled, the end text is shown, and a failure first gets
    // an error dialog.
    Ui::asyncExec([this, failure] {
        if (cancelButton) cancelButton->setEnabled(false);
        showRunEnded();
        if (failure) {
            LOG().error("The test script failed: " + *failure);
            MessageDialogFactory::createErrorDialog(PageHost::get().getShell(), text("title"),
                                                    QString::fromStdString(*failure), {text("MessageBox.OK")});
        }
        // A timer instead of a sleep: the window keeps painting, and what the engine posted
        // meanwhile runs first.
        QTimer::singleShot(REDIRECT_DELAY_MS, qApp, [this] { Ui::guard("results redirect", [this] { showResults(); }); });
    });
}

void AbstractTestRunningPage::showRunEnded() {
    // Cancel is off now: the title band and the status line no longer offer it.
    const QString ended = text("TestRunningPage.runEndedDescription");
    // Without the master composite, neither the title band nor the status line is changed.
    if (!masterComposite) return;
    if (auto* band = masterComposite->findChild<GradientLabel*>("pageDescription")) band->setText(ended);
    PageHost::get().setStatus(ended);
}

void AbstractTestRunningPage::showResults() {
    // An exit during the run ends the engine, and with it the objects the results would read.
    if (RunWorkers::stopped()) {
        LOG().info("The program is ending: the results page is not shown.");
        return;
    }
    LOG().info("About to redirect to results to due completion of tests");
    // The results come on a window that is there: not one left minimised by a screen-changing test.
    WindowControl::get().bringBack();
    // The events are copied before the results page is built, so later engine events cannot change
    // what it receives.
    const EventArray events = getEvents();
    try {
        std::shared_ptr<Page> results = PageHost::get().getPageFactory().getTestResultsPage(getScriptType(), events);
        PageHost::get().addPage(results, &PageType::RESULTS_PAGE);
        PageHost::get().showPage(PageType::RESULTS_PAGE);
    } catch (const std::exception& e) {
        LOG().error("Couldn't show the results page: " + describeException(e));
    }
}

std::string AbstractTestRunningPage::timeLeftText(int64_t elapsed, int32_t p) {
    if (elapsed < 0) elapsed = 0;
    int64_t remaining;
    if (p > 0) {
        // Dividing before multiplying truncates: elapsed 10050 and p = 3 give 3350 × 100 = 335000
        // total, so 324950 ms remain, which is 5 minutes 24 seconds and reads "5 minutes".
        const int64_t total = (elapsed / p) * 100;
        remaining = total - elapsed;
    } else {
        // A percentage of zero or less: for the first 20 s the text is "calculating".
        const int32_t s = static_cast<int32_t>(elapsed) / 1000;
        if (s < 20) {
            remaining = 0;
        } else {
            // An assumed progress of 0.01 % a second, in single precision.
            const float assumed = static_cast<float>(s * 0.2 / 20.0);
            const float total = static_cast<float>(elapsed) / assumed * 100.0f;
            remaining = static_cast<int32_t>(total) - elapsed;
        }
    }
    // Only an exact zero gives the "calculating" text.
    if (remaining == 0) return Msg::getString("TestRunningPage.calculating");
    const double secs = remaining / 1000.0;
    const int hours = static_cast<int>(secs / 3600);
    // The part under an hour, in whole seconds, is split into minutes and seconds.
    const int rest = static_cast<int>(std::fmod(secs, 3600.0));
    return createTimeRemainingString(hours, rest / 60, rest % 60);
}

std::string AbstractTestRunningPage::createTimeRemainingString(int h, int m, int s) {
    // Rounds down to a multiple of 5: 7 → 5, 3 → 0, 12 → 10.
    const auto roundTo5 = [](int x) { return x - x % 5; };
    if (h >= 2) return pattern("TestRunningPage.hours", std::to_string(h));
    // With one hour, 1 h 7 min reads as one hour and 5 minutes, while 1 h 3 min rounds its minutes
    // to 0 and reads as one hour.
    if (h == 1)
        return roundTo5(m) > 0 ? pattern("TestRunningPage.hoursAndMinutes", std::to_string(roundTo5(m)))
                               : pattern("TestRunningPage.oneHour");
    // Above 10 minutes the count is rounded down to fives (12 → 10); from 2 to 10 it is exact.
    if (m > 10) return pattern("TestRunningPage.minutes", std::to_string(roundTo5(m)));
    if (m >= 2) return pattern("TestRunningPage.minutes", std::to_string(m));
    if (m == 1)
        return roundTo5(s) > 0 ? pattern("TestRunningPage.minutesAndSeconds", std::to_string(roundTo5(s)))
                               : pattern("TestRunningPage.oneMinute");
    // Seconds follow the same rule; 0 or 1 second reads as one second.
    if (s > 10) return pattern("TestRunningPage.seconds", std::to_string(roundTo5(s)));
    if (s >= 2) return pattern("TestRunningPage.seconds", std::to_string(s));
    return pattern("TestRunningPage.oneSecond");
}

void AbstractTestRunningPage::run() {
    // The shell focuses its page view after the build; the cancel button takes the keys.
    if (cancelButton) cancelButton->setFocus();
    // The run number and the thread start come after the focus is set.
    startScriptThread(scriptType, masterComposite);
}

void AbstractTestRunningPage::exit() { requestAbort(); }

std::shared_ptr<IScriptType> AbstractTestRunningPage::getScriptType() { return scriptType; }
std::shared_ptr<omrelbind::Script> AbstractTestRunningPage::getScript() { return nativeScriptOf(scriptType); }

std::shared_ptr<omrelbind::Script> AbstractTestRunningPage::nativeScriptOf(const std::shared_ptr<IScriptType>& scenario) {
    // Fails through NullChecker when there is no scenario or no native script; on the worker
    // thread this failure becomes the run's failure text.
    NullChecker::check("scriptType", scenario);
    auto testScript = scenario->getTestScript();
    std::shared_ptr<omrelbind::Script> native = testScript ? testScript->getNativeScript() : nullptr;
    NullChecker::check("nativeScript", native);
    return native;
}

void AbstractTestRunningPage::startScriptThread(const std::shared_ptr<IScriptType>& scenario, QPointer<QWidget> pageArea) {
    // Taken on the calling thread, before the worker starts, so the redirect is keyed to this run
    // even if another run begins meanwhile.
    const uint64_t run = beginRun();
    RunWorkers::start("ScriptRunThread", [this, run, scenario, pageArea] {
        std::optional<std::string> failure;
        try {
            // Stored again as the script starts, replacing the time beginRun stored, so the
            // estimate leaves out the thread's start-up.
            startTime.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
            auto native = nativeScriptOf(scenario);
            if (beforeScriptRun) beforeScriptRun();
            native->run();
        } catch (const std::exception& e) {
            failure = describeException(e);
        }
        // The layout is activated on the UI thread after the run, since tests may have changed the
        // page's widgets while it ran.
        Ui::asyncExec([pageArea] {
            if (pageArea && pageArea->layout()) pageArea->layout()->activate();
        });
        redirectToResults(run, failure);
    });
}

void AbstractTestRunningPage::abortScript(std::shared_ptr<omrelbind::Script> native) {
    // The native abort runs on its own worker, so the calling thread does not wait for it.
    RunWorkers::start("ScriptAborter", [native] { native->abort(); });
}

void AbstractTestRunningPage::requestAbort() {
    {
        std::lock_guard lock(abortMutex);
        // Only the first request counts. Before the engine has begun, this only sets the flag, and
        // engineRunBegun sends it.
        if (abortRequested) return;
        abortRequested = true;
        if (!engineBegun) return;  // the first callback of the run sends it
        abortSent = true;
    }
    // Called outside the lock, so the abort does not hold abortMutex while getScript runs.
    abortScript(getScript());
}

void AbstractTestRunningPage::engineRunBegun() {
    {
        std::lock_guard lock(abortMutex);
        if (engineBegun) return;
        engineBegun = true;
        // Sends only when an abort was asked for and has not been sent yet; both requestAbort and
        // this method set abortSent under the lock, so exactly one of them sends.
        if (!abortRequested || abortSent) return;
        abortSent = true;
    }
    // On the engine's own thread, before the run's next step: the engine only sets a flag. A
    // failure here must not keep the calling monitor from its own work.
    try {
        LOG().info("The script has begun; aborting it as requested.");
        getScript()->abort();
    } catch (const std::exception& e) {
        LOG().error("The requested abort failed: " + describeException(e));
    }
}

void AbstractTestRunningPage::cancelScript(QWidget* pageArea, const std::function<void(const std::string&)>& logInfo) {
    if (pageArea) pageArea->setCursor(CursorManager::WAIT.getCursor());
    if (cancelButton) cancelButton->setEnabled(false);
    // getScript fails through NullChecker when there is no native script; the cursor has already
    // changed by then, but nothing is logged or aborted.
    auto native = getScript();
    std::ostringstream object;
    // The script's address in hex identifies it in the log.
    object << "omrelbind::Script@" << std::hex << reinterpret_cast<uintptr_t>(native.get());
    logInfo("The script has been cancelled by the user.  Script: " + object.str());
    requestAbort();
}

AbstractTestRunningPage::MessageMonitor::MessageMonitor(AbstractTestRunningPage& page) : page(page) {}

void AbstractTestRunningPage::MessageMonitor::handleMessageEvent(const std::shared_ptr<ITestMessageEvent>& event) {
    if (!event) return;
    {
        std::lock_guard lock(mutex);
        // Only an event equal to the one just before it is dropped; the check and the store happen
        // under one lock, while addEvent runs outside it.
        if (lastEvent && isEqual(*lastEvent, *event)) return;
        lastEvent = event;
    }
    page.addEvent(event);
}

bool AbstractTestRunningPage::MessageMonitor::isEqual(const ITestMessageEvent& a, const ITestMessageEvent& b) {
    // Equal when the time stamps, the event type's field names and the descriptions, ignoring
    // case, all match.
    return a.getTimeStamp() == b.getTimeStamp() &&
           ReflectionHelper::getFieldName(a.getEventType()) == ReflectionHelper::getFieldName(b.getEventType()) &&
           StringUtil::equalsIgnoreCase(a.getDescription(), b.getDescription());
}

GradientLabel* AbstractTestRunningPage::gradientLine(QWidget* parent, int span) {
    using F = WidgetFactory;
    const QColor background = F::getBackground(parent);
    // A line running from the heading colour through the default text colour into the parent's own
    // background, with 60 and 100 as the colour stops.
    GradientLabel* line = F::getCLabel(parent, 0, "", nullptr,
                                       {F::ColorType::HEADING.getColor(), F::ColorType::DEFAULT_TEXT.getColor(), background},
                                       {60, 100}, false);
    GridData d(GridData::FILL_HORIZONTAL);
    // Two pixels high across span columns, as a rule between blocks.
    d.heightHint = 2;
    d.horizontalSpan = span;
    setLayoutData(line, d);
    return line;
}

void AbstractTestRunningPage::addOverallPercent(QWidget* block) {
    using F = WidgetFactory;
    QLabel* percent = F::getLabel(block, 0, "", &F::FontType::WELCOME, &F::ColorType::HEADING);
    percent->setObjectName("overallPercent");
    GridData pd(GridData::HORIZONTAL_ALIGN_END);
    // Wide enough for "100 %" plus 5, so the label keeps its width as the percentage grows.
    pd.widthHint = percent->fontMetrics().horizontalAdvance("100 %") + 5;
    setLayoutData(percent, pd);
    percent->setText("0 %");
    // Must be kept before addOverallScriptListeners runs, which hands this label to the percent
    // monitor.
    overallProgressPercentLabel = percent;
}

QLabel* AbstractTestRunningPage::addProgressLine(QWidget* block, int columns, bool topAligned) {
    using F = WidgetFactory;
    NullChecker::check("parentComp", block);
    const QColor background = F::getBackground(block);
    QWidget* line = F::getComposite(block, 0, &background);
    GridLayout::install(line, columns, false)->setMargins(0, 5);
    GridData ld(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING);
    ld.horizontalSpan = columns;
    setLayoutData(line, ld);
    // scriptType is dereferenced, so it must be set before the line is built.
    const bool interactive = scriptType->containsInteractiveTests();

    // For KVO_RSS, the time-left caption and value go into the line's grid first, ahead of the
    // progress caption.
    if (VMArgumentsManager::Customer::isCustomerKVORSS()) addTimeLeftLine(line, interactive);

    QLabel* caption = F::getLabel(line, Style::WRAP, text("TestRunningPage.progressMessage"), &F::FontType::DEFAULT,
                                  &F::ColorType::DEFAULT_TEXT);
    GridData c(topAligned ? GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_BEGINNING
                          : GridData::FILL_HORIZONTAL);
    c.horizontalIndent = 25;
    setLayoutData(caption, c);
    QLabel* message = F::getLabel(line, Style::WRAP, interactive ? QString() : text("TestRunningPage.initializingTest"),
                                  &F::FontType::DEFAULT, &F::ColorType::LINK);
    message->setObjectName("currentTestProgress");
    GridData m(GridData::FILL_HORIZONTAL | (topAligned ? GridData::VERTICAL_ALIGN_BEGINNING : 0));
    // Top-aligned, the message takes the master composite's width minus the caption's text width
    // and 60, but at least 50; masterComposite must be set in this case.
    if (topAligned)
        m.widthHint = std::max(50, masterComposite->sizeHint().width() -
                                       caption->fontMetrics().horizontalAdvance(caption->text()) - 60);
    setLayoutData(message, m);
    return message;
}

void AbstractTestRunningPage::addTimeLeftLine(QWidget* line, bool interactive) {
    using F = WidgetFactory;
    QLabel* caption = F::getLabel(line, Style::WRAP,
                                  text(interactive ? "TestRunningPage.descriptionInteractive" : "TestRunningPage.timeLeft"),
                                  &F::FontType::DEFAULT_BOLD, &F::ColorType::DEFAULT_TEXT);
    GridData c(GridData::HORIZONTAL_ALIGN_BEGINNING);
    c.horizontalIndent = 25;
    setLayoutData(caption, c);
    // Interactive scripts get an empty value, and the percent monitor does not estimate for them,
    // so it stays empty; otherwise it starts as "calculating".
    QLabel* value = F::getLabel(line, Style::WRAP, interactive ? QString() : text("TestRunningPage.calculating"),
                                &F::FontType::DEFAULT_BOLD, &F::ColorType::DEFAULT_TEXT);
    value->setObjectName("timeLeft");
    setLayoutData(value, GridData(GridData::FILL_HORIZONTAL));
    // Kept for addOverallScriptListeners; for other customers it stays null.
    overallEstimatedTimeLeft = value;
}

void AbstractTestRunningPage::addCancelButton(QWidget* block, bool interactive, std::function<void()> onCancel) {
    using F = WidgetFactory;
    QAbstractButton* button = F::getButton(block, Style::PUSH, &F::FontType::BUTTON, text("TestRunningPage.cancelButton"));
    button->setObjectName("cancelButton");
    F::addPushButtonColor(button);
    GridData cd(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_BEGINNING);
    cd.horizontalIndent = 25;
    cd.horizontalSpan = 2;
    setLayoutData(button, cd);
    button->setFocus();
    new CancelFilter(button, std::move(onCancel));
    // A test that asks the user cannot be stopped halfway.
    if (interactive) button->setEnabled(false);
    // Kept so that run focuses it and that redirectToResults and cancelScript can disable it.
    cancelButton = button;
}

}  // namespace vntrinc
