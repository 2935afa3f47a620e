/*
 * Builds one row per test on the running page and the monitors that keep each row current. A
 * DiagnosticTestGUIContainer checks its widgets, then registers state, percent, progress-message
 * and message-box listeners on its test, and the engine calls these listeners on its own threads.
 * Each monitor logs the event on that thread and posts the widget change to the UI thread, where
 * the posted code first checks through a QPointer that the widget still exists. The state monitor
 * keeps two UI-thread flags across a test's runs so that a new pass restarts the row. Progress
 * messages from rows that share a label go through one pending text stored on that label.
 */
#include "AdvancedTestRows.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

#include "MessageBoxMonitor.h"
#include "Module.h"
#include "RunningPageSupport.h"
#include "Test.h"
#include "TestResult.h"
#include "TestRun.h"
#include "TestState.h"
#include "engine/DiagnosticTest.h"
#include "engine/SorvexTypeMaps.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"
#include "widgets/ImageManager.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc {

namespace {

using F = WidgetFactory;
using omrelbind::TestResult;
using omrelbind::TestState;

Logger& stateLog() { return VntrCategory::getInstance("com.vntrinc.qel.pages.vantrel.utility.StateMonitor"); }
Logger& percentLog() { return VntrCategory::getInstance("com.vntrinc.qel.pages.vantrel.utility.PercentMonitor"); }
Logger& messageLog() {
    return VntrCategory::getInstance("com.vntrinc.qel.pages.vantrel.utility.TestMessageChangeMonitor");
}

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }
// Percent text as every row shows it, e.g. 42 gives "42 %"; StateMonitor::update compares against
// this exact form ("0 %") to spot a row that no percent event has touched yet.
QString percentText(int n) { return QString::number(n) + " %"; }

void setImage(QLabel* label, const std::string& name) {
    label->setPixmap(ImageManager::getImage(name, true));
}

}  // namespace

TestStatusGUIContainer::TestStatusGUIContainer(QLabel* testStatus, QLabel* image)
    : testStatusLabel(testStatus), imageLabel(image) {
    NullChecker::check("testStatus", testStatus);
    NullChecker::check("imageLabel", image);
}

PercentGUIContainer::PercentGUIContainer(QLabel* label, QProgressBar* bar) : percentLabel(label), pBar(bar) {
    NullChecker::check("percentLabel", label);
    NullChecker::check("pBar", bar);
}

DiagnosticTestGUIContainer::DiagnosticTestGUIContainer(const std::shared_ptr<DiagnosticTest>& diagTest,
                                                       const std::shared_ptr<TestStatusGUIContainer>& testStatusContainer,
                                                       const std::shared_ptr<PercentGUIContainer>& percentContainer,
                                                       QLabel* progressLabel) {
    NullChecker::check("diagTest", diagTest);
    NullChecker::check("testStatusContainer", testStatusContainer);
    NullChecker::check("percentContainer", percentContainer);
    NullChecker::check("currentTestMsgProgressLabel", progressLabel);
    // Fields are stored only after all four checks pass, so a failing argument leaves no listener
    // registered on the test.
    diagnosticTest = diagTest;
    currentTestStatusContainer = testStatusContainer;
    currentPercentContainer = percentContainer;
    currentTestMsgProgressLabel = progressLabel;
    // The StateMonitor also gets the test's native run, which it later asks for the result, the
    // test key and the module; rows given the same progress label end up sharing one pending text
    // (see TestMessageChangeMonitor's constructor).
    diagTest->addStateChangeListener(std::make_shared<StateMonitor>(diagTest->getNativeTestRun(), testStatusContainer,
                                                                    percentContainer, progressLabel));
    diagTest->addPercentChangeListener(std::make_shared<PercentMonitor>(percentContainer));
    diagTest->addProgressMessageEventListener(std::make_shared<TestMessageChangeMonitor>(progressLabel));
    diagTest->addMessageBoxListener(std::make_shared<MessageBoxMonitor>());
}

QLabel* DiagnosticTestGUIContainer::getTestStatus() const { return currentTestStatusContainer->getTestStatus(); }
QLabel* DiagnosticTestGUIContainer::getImageTestStatus() const { return currentTestStatusContainer->getImageTestStatus(); }
QLabel* DiagnosticTestGUIContainer::getTestPercent() const { return currentPercentContainer->getPercentLabel(); }
QProgressBar* DiagnosticTestGUIContainer::getProgressBar() const { return currentPercentContainer->getProgressBar(); }

// Compares run guids, not pointers, so rows built separately for the same run count as equal;
// guids that differ only in letter case also match.
bool DiagnosticTestGUIContainer::isEqual(const DiagnosticTestGUIContainer* other) const {
    NullChecker::check("other", other);
    return StringUtil::equalsIgnoreCase(diagnosticTest->getNativeTestRun()->guid(),
                                        other->diagnosticTest->getNativeTestRun()->guid());
}

void DiagnosticTestGUIContainer::showQueued() {
    if (QLabel* state = getTestStatus()) {
        state->setText(text("TestRunningPage.queued"));
        // Font and colour go back to the defaults because an earlier RUNNING update left the label
        // bold and in the link colour.
        state->setFont(F::FontType::DEFAULT.getFont());
        F::setForegroundColor(state, F::ColorType::DEFAULT_TEXT.getColor());
    }
    if (QLabel* image = getImageTestStatus()) setImage(image, "na-small.gif");
    if (QLabel* percent = getTestPercent()) percent->setText(percentText(0));
    if (QProgressBar* bar = getProgressBar()) bar->setValue(0);
}

// ---- State ----

StateMonitor::StateMonitor(const std::shared_ptr<omrelbind::TestRun>& run,
                           const std::shared_ptr<TestStatusGUIContainer>& testStatusContainer,
                           const std::shared_ptr<PercentGUIContainer>& container, QLabel* progressLabel) {
    NullChecker::check("testRun", run);
    NullChecker::check("testStatusContainer", testStatusContainer);
    NullChecker::check("container", container);
    NullChecker::check("currentTestMsgProgressLabel", progressLabel);
    testRun = run;
    stateLabel = testStatusContainer->getTestStatus();
    imageLabel = testStatusContainer->getImageTestStatus();
    progressValueLabel = container->getPercentLabel();
    pBar = container->getProgressBar();
    currentTestMsgProgressLabel = progressLabel;
}

void StateMonitor::stateChanged(const StateChangeEvent& event) {
    stateLog().info("  -*Current Test State*-: " + event.getTestState()->toString());
    // The event is copied: the engine's reference ends with this call.
    Ui::asyncExec([monitor = shared_from_this(), event] {
        // shared_from_this keeps the monitor alive until the post runs; the stateLabel check
        // matters because update uses stateLabel without checking it.
        if (monitor->stateLabel) monitor->update(event);
    }, stateLabel.data());
}

void StateMonitor::update(const StateChangeEvent& event) {
    const auto& state = event.getTestState();
    if (state->operatorEquals(TestState::UNDEFINED())) {
        stateLabel->setText(text("TestRunningPage.queued"));
        F::setForegroundColor(stateLabel, F::ColorType::getColorFromType(SorvexTypeMaps::getColorTypeFromDiagnosticActionStateEnum(state)));
        if (imageLabel) setImage(imageLabel, "na-small.gif");
    } else if (state->operatorEquals(TestState::RUNNING())) {
        stateLabel->setText(text("TestRunningPage.running"));
        stateLabel->setFont(F::FontType::TABLE_BOLD.getFont());
        F::setForegroundColor(stateLabel, F::ColorType::LINK.getColor());
        // An untouched "0 %" becomes "1 %" as soon as the test runs, before its first percent
        // event; any other text, e.g. "37 %", is kept.
        if (progressValueLabel && progressValueLabel->text().compare("0 %", Qt::CaseInsensitive) == 0)
            progressValueLabel->setText("1 %");
        // The test's run in the next pass starts from the beginning, not at the last pass's 100 %.
        if (hasExited) {
            if (progressValueLabel) progressValueLabel->setText("1 %");
            if (pBar) pBar->setValue(0);
            hasExited = false;
        }
        // The progress label switches to the running text once per run, not on every repeated
        // RUNNING event; EXITED clears the flag again.
        if (!isTestRunning) {
            if (currentTestMsgProgressLabel) currentTestMsgProgressLabel->setText(text("TestRunningPage.testRunning"));
            isTestRunning = true;
        }
        if (imageLabel) setImage(imageLabel, "running.gif");
    } else if (state->operatorEquals(TestState::EXITED())) {
        refreshUI();
        isTestRunning = false;
        hasExited = true;
        const auto& result = event.getTestResult();
        // The default label and colour come from the event's result, but the two checks below read
        // the result stored on testRun; for a failed dialtone or cable test they replace both with
        // a hint in the link colour, the cable text winning if both held.
        QString label = QString::fromStdString(Msg::getLocalizedTestValue(std::to_string(result->value())));
        QColor colour = F::ColorType::getColorFromType(SorvexTypeMaps::getColorTypeFromTestResult(result));
        if (isFailedDialtoneTest()) {
            label = text("TestResultPage.modemBusy");
            colour = F::ColorType::LINK.getColor();
        }
        if (isFailedCableTest()) {
            label = text("TestResultPage.noCable");
            colour = F::ColorType::LINK.getColor();
        }
        stateLabel->setText(label);
        F::setForegroundColor(stateLabel, colour);
        // Only an abnormal exit forces the row to 100; a normal exit keeps whatever the last
        // percent event set.
        if (result->operatorEquals(TestResult::EXITEDABNORMALLY())) {
            stateLog().info("TestState is: " + state->toString() + ", forcing progressValueLabel to 100%");
            if (progressValueLabel) progressValueLabel->setText("100 %");
            if (pBar) pBar->setValue(100);
        }
        if (imageLabel) setImage(imageLabel, getTestImageName());
    } else if (state->operatorEquals(TestState::ABORTING())) {
        refreshUI();
        // The percent cell shows a text instead of a number here, so a later RUNNING does not hit
        // the "0 %" bump.
        if (progressValueLabel) progressValueLabel->setText(text("TestRunningPage.testAborting"));
    } else {
        stateLog().info("=================== Unhandled State: " + state->toString() + " ===============");
    }
}

namespace {
std::string keyOf(const omrelbind::TestRun& run) {
    auto test = run.test();
    return test ? test->keyInModule() : std::string();
}
}  // namespace

bool StateMonitor::isFailedDialtoneTest() const {
    // A run without a test, or any result other than FAIL, gets no override; the key compare
    // ignores case, e.g. "DialToneTest" matches.
    if (!testRun->test() || !testRun->result()->operatorEquals(TestResult::FAIL())) return false;
    return StringUtil::equalsIgnoreCase(keyOf(*testRun), "dialtonetest");
}

bool StateMonitor::isFailedCableTest() const {
    if (!testRun->test() || !testRun->result()->operatorEquals(TestResult::FAIL())) return false;
    const std::string key = keyOf(*testRun);
    // Both keys count as cable tests, e.g. a failed "tvsignaltest" gets the no-cable text and the
    // help image.
    return StringUtil::equalsIgnoreCase(key, "NetworkCableTest") || StringUtil::equalsIgnoreCase(key, "TVSignalTest");
}

std::string StateMonitor::getTestImageName() const {
    if (isFailedDialtoneTest() || isFailedCableTest()) return "help-small.gif";
    return SorvexTypeMaps::getTestResultImageName(testRun->result());
}

// Matches the module guid, ignoring case, against every name in SorvexTypeMaps' resizing-video
// list; a run without a test or module never matches.
bool StateMonitor::isModuleResizingVideoTest() const {
    auto test = testRun->test();
    if (!test) return false;
    auto module = test->module();
    if (!module) return false;
    const std::string guid = module->guid();
    for (const auto& name : SorvexTypeMaps::getModuleResizingVideoTestNames())
        if (StringUtil::equalsIgnoreCase(guid, name)) return true;
    return false;
}

void StateMonitor::refreshUI() const {
    // Only for those modules is the window minimized and restored at once, on EXITED and ABORTING;
    // other tests leave the window alone.
    if (!isModuleResizingVideoTest()) return;
    WindowControl::get().minimize();
    WindowControl::get().restore();
}

// ---- Percent ----

PercentMonitor::PercentMonitor(const std::shared_ptr<PercentGUIContainer>& percentContainer) {
    NullChecker::check("percentContainer", percentContainer);
    percentLabel = percentContainer->getPercentLabel();
    pBar = percentContainer->getProgressBar();
}

// Example: 130 sets 100, -5 sets 0, 64 stays 64.
void PercentMonitor::setBar(QProgressBar* bar, int percent) { bar->setValue(std::clamp(percent, 0, 100)); }

void PercentMonitor::percentChanged(const PercentChangeEvent& event) {
    const int n = event.getNewPercent();
    percentLog().info(" -*Current Percent*-: " + std::to_string(n) + "%");
    // Two separate posts, label first, each with its own QPointer so either widget may be gone
    // when it runs; percent events are not merged, every one is posted.
    Ui::asyncExec([label = percentLabel, n] {
        if (label) label->setText(percentText(n));
    }, percentLabel.data());
    Ui::asyncExec([bar = pBar, n] {
        if (bar) setBar(bar, n);
    }, pBar.data());
}

// ---- Progress messages ----

namespace {
// Holds the pending text of a label for as long as the label lives.
class PendingHolder : public QObject {
public:
    // Parented to the label, so Qt deletes it together with the label.
    explicit PendingHolder(QLabel* label) : QObject(label) { setObjectName("vntrPendingProgressText"); }
    std::shared_ptr<TestMessageChangeMonitor::Pending> pending = std::make_shared<TestMessageChangeMonitor::Pending>();
};
}  // namespace

TestMessageChangeMonitor::TestMessageChangeMonitor(QLabel* label) {
    NullChecker::check("progressLabel", label);
    progressLabel = label;
    // Reuses a holder already on the label, so every monitor built for one label shares one
    // Pending; only the first monitor creates it.
    PendingHolder* holder = nullptr;
    for (QObject* child : label->children())
        if ((holder = dynamic_cast<PendingHolder*>(child))) break;
    if (!holder) holder = new PendingHolder(label);
    // The monitor keeps its own shared_ptr, so the Pending outlives the holder if the label is
    // deleted first.
    pending = holder->pending;
}

void TestMessageChangeMonitor::progressChanged(const ProgressMessageEvent& progressEvent) {
    const std::string& m = progressEvent.getTestProgressMessage();
    messageLog().info("Progress Event: " + m);
    {
        // The newest text always replaces the pending one, and only the first message since the
        // last display posts; e.g. A, B and C arriving before the UI thread runs: A posts, B and C
        // only overwrite, and the label shows C once.
        std::lock_guard lock(pending->mutex);
        pending->text = m;
        if (pending->posted) return;  // the post already queued shows the latest text
        pending->posted = true;
    }
    Ui::asyncExec([label = progressLabel, state = pending] {
        std::string latest;
        {
            std::lock_guard lock(state->mutex);
            latest = state->text;
            // Reading and clearing in one lock means a message arriving right after queues a fresh
            // post, so the last text is never left unshown.
            state->posted = false;
        }
        if (label) label->setText(QString::fromStdString(latest));
    }, progressLabel.data());
}

}  // namespace vntrinc
