/*
 * Builds the page that shows a scenario's tests while they run and keeps it current from the
 * engine's events. The page is a single process-wide instance that each hand-over reloads. The
 * build lays out an overall block with a percent, a progress line and a cancel button. It then
 * adds a table with one row per diagnostic test (result, description, percent with bar, and a loop
 * count when looping is on). createComposite must build the widgets before it attaches listeners,
 * because each test's monitors are handed the widgets of the row at the same index. The monitors
 * get engine callbacks, run every widget change on the UI thread, and hold the widgets through
 * QPointer so that a deleted row is skipped.
 */
#include "TestRunningPage.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <typeinfo>

#include "AdvancedTestRows.h"
#include "MessageBoxMonitor.h"
#include "Module.h"
#include "RunningPageSupport.h"
#include "Script.h"
#include "Test.h"
#include "TestResult.h"
#include "TestRun.h"
#include "TestState.h"
#include "engine/DiagnosticTest.h"
#include "engine/ITestMessageEvent.h"
#include "engine/MessageEventTypeEnum.h"
#include "engine/SorvexTypeMaps.h"
#include "engine/TestScript.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"
#include "scripts/IScriptType.h"
#include "widgets/CursorManager.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/GuiEnumConstants.h"
#include "widgets/Style.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.testrun.TestRunningPage")
constexpr const char* LOGGER_NAME = "com.vntrinc.qel.pages.testrun.TestRunningPage";

using F = WidgetFactory;
using omrelbind::TestResult;
using omrelbind::TestState;

// Looks up the localized message for the key and converts it to a QString.
QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }
// Gives the percent format the rows use, for example 42 gives "42 %"; StateMonitor compares a
// label against "0 %" in this same form.
QString percentText(int n) { return QString::number(n) + " %"; }

// An empty label whose height hint sets a fixed vertical gap of the given size in a grid.
QLabel* spacer(QWidget* parent, int height) {
    QLabel* s = F::getSpaceLabel(parent);
    GridData d;
    d.heightHint = height;
    setLayoutData(s, d);
    return s;
}


}  // namespace

// ---- Monitors ----

class TestRunningPage::StateMonitor : public StateChangeListener, public std::enable_shared_from_this<TestRunningPage::StateMonitor> {
public:
    // Rejects a null widget or run before storing anything. The background is read from the state
    // label now, so that an exited row can later return to it after RUNNING has painted over it.
    StateMonitor(bool interactive, GradientLabel* stateLabel, GradientLabel* description, GradientLabel* percent,
                 QProgressBar* bar, QLabel* progressLabel, std::shared_ptr<omrelbind::TestRun> run)
        : interactive(interactive), testRun(std::move(run)) {
        NullChecker::check("stateLabel", stateLabel);
        NullChecker::check("testDescriptionLabel", description);
        NullChecker::check("progressValueLabel", percent);
        NullChecker::check("pBar", bar);
        NullChecker::check("testProgressLabel", progressLabel);
        NullChecker::check("testRun", testRun);
        this->stateLabel = stateLabel;
        testDescriptionLabel = description;
        progressValueLabel = percent;
        pBar = bar;
        testProgressLabel = progressLabel;
        originalBackground = F::getBackground(stateLabel);
    }

    // Checks the event on the calling thread and hands the widget work to the UI thread. The
    // lambda holds shared_from_this(), so the monitor lives until the work runs; this needs the
    // monitor to be owned by a shared_ptr, as addGuiUpdateListners does.
    void stateChanged(const StateChangeEvent& event) override {
        NullChecker::check("testState", event.getTestState());
        // An EXITED event must carry a result, because update reads it without a further check.
        if (event.getTestState()->operatorEquals(TestState::EXITED())) NullChecker::check("testResult", event.getTestResult());
        LOG().info("  -*Current Test State*-: " + event.getTestState()->toString());
        Ui::asyncExec([monitor = shared_from_this(), event] {
            // The QPointer is null once the row's label has been deleted, for example by a
            // rebuild, and then the event is dropped.
            if (monitor->stateLabel) monitor->update(event);
        }, stateLabel.data());
    }

private:
    void update(const StateChangeEvent& event) {
        const auto& state = event.getTestState();
        const QColor stateColour =
            F::ColorType::getColorFromType(SorvexTypeMaps::getColorTypeFromDiagnosticActionStateEnum(state));
        const QColor primary = F::ColorType::PRIMARY.getColor();
        if (state->operatorEquals(TestState::UNDEFINED())) {
            stateLabel->setText(text("TestRunningPage.queued"));
            F::setForegroundColor(stateLabel, stateColour);
        } else if (state->operatorEquals(TestState::RUNNING())) {
            stateLabel->setText(text("TestRunningPage.running"));
            stateLabel->setFont(F::FontType::TABLE_BOLD.getFont());
            F::setForegroundColor(stateLabel, primary);
            stateLabel->setPlainBackground(stateColour);
            if (testDescriptionLabel) {
                testDescriptionLabel->setFont(F::FontType::TABLE_BOLD.getFont());
                F::setForegroundColor(testDescriptionLabel, primary);
                testDescriptionLabel->setGradient({stateColour, F::ColorType::DEFAULT_TEXT.getColor(), primary},
                                                  {GuiEnumConstants::GRADIENT, 100}, false);
            }
            // Moves an untouched row from "0 %" to "1 %" so that a test that has started but not
            // yet reported a percent looks started; a later percent event overwrites this.
            if (progressValueLabel && progressValueLabel->text().compare("0 %", Qt::CaseInsensitive) == 0)
                progressValueLabel->setText("1 %");
            // The flag belongs to each monitor, so in a non-interactive scenario each test's first
            // RUNNING sets the shared progress line once; interactive scenarios leave that line
            // alone.
            if (!isTestRunning && !interactive) {
                if (testProgressLabel) testProgressLabel->setText(text("TestRunningPage.testRunning"));
                isTestRunning = true;
            }
        } else if (state->operatorEquals(TestState::EXITED())) {
            refreshUI();
            const auto& result = event.getTestResult();
            QString label = qs(Msg::getLocalizedTestValue(std::to_string(result->value())));
            QColor colour = F::ColorType::getColorFromType(SorvexTypeMaps::getColorTypeFromTestResult(result));
            // A failed dial-tone run shows the modem-busy text in link colour in place of the
            // localized result.
            if (isFailedDialtoneTest()) {
                label = text("TestResultPage.modemBusy");
                colour = F::ColorType::LINK.getColor();
            }
            stateLabel->setText(label);
            F::setForegroundColor(stateLabel, colour);
            stateLabel->setPlainBackground(originalBackground);
            if (testDescriptionLabel) {
                F::setForegroundColor(testDescriptionLabel, F::ColorType::DEFAULT_TEXT.getColor());
                testDescriptionLabel->setPlainBackground(originalBackground);
            }
            // On an abnormal exit the row is filled to 100 %, so it does not stay part-filled.
            if (result->operatorEquals(TestResult::EXITEDABNORMALLY())) {
                LOG().info("TestState is: " + state->toString() + ", forcing progressValueLabel to 100%");
                if (progressValueLabel) progressValueLabel->setText("100 %");
                if (pBar) pBar->setValue(100);
            }
        } else if (state->operatorEquals(TestState::ABORTING())) {
            refreshUI();
            if (progressValueLabel) progressValueLabel->setText(text("TestRunningPage.testAborting"));
        } else {
            LOG().info("=================== Unhandled State: " + state->toString() + " ===============");
        }
    }

    // True only when the run has a test, its result is FAIL and the test's module key is
    // "dialtonetest", with case ignored.
    bool isFailedDialtoneTest() const {
        auto test = testRun->test();
        if (!test || !testRun->result()->operatorEquals(TestResult::FAIL())) return false;
        return StringUtil::equalsIgnoreCase(test->keyInModule(), "dialtonetest");
    }

    // The row's own test, not whichever runs by the time this runs on the UI thread.
    void refreshUI() const {
        // Minimizes and then restores the main window when the test's module GUID matches a name
        // in the resizing-video list, with case ignored. It stops at the first match and does
        // nothing when the test or module is missing.
        auto test = testRun->test();
        auto module = test ? test->module() : nullptr;
        if (!module) return;
        const std::string guid = module->guid();
        for (const auto& name : SorvexTypeMaps::getModuleResizingVideoTestNames())
            if (StringUtil::equalsIgnoreCase(guid, name)) {
                WindowControl::get().minimize();
                WindowControl::get().restore();
                return;
            }
    }

    bool interactive;
    std::shared_ptr<omrelbind::TestRun> testRun;
    // Each of these pointers turns null when its widget is destroyed, and every later use checks
    // it.
    QPointer<GradientLabel> stateLabel, testDescriptionLabel, progressValueLabel;
    QPointer<QProgressBar> pBar;
    QPointer<QLabel> testProgressLabel;
    QColor originalBackground;
    bool isTestRunning = false;  // UI thread only
};

TestRunningPage::PercentMonitor::PercentMonitor(GradientLabel* label, QProgressBar* bar, int64_t passes,
                                                std::shared_ptr<omrelbind::TestRun> run)
    : numPasses(passes > 1 ? passes : 1), testRun(std::move(run)) {
    NullChecker::check("percentLabel", label);
    NullChecker::check("pBar", bar);
    percentLabel = label;
    pBar = bar;
}

// Spreads the test's percent over all passes. With 3 passes, pass 2 at 50 % gives ((2-1)*100+50)/3
// = 50; pass 3 at 0 % gives 66.
void TestRunningPage::PercentMonitor::percentChanged(const PercentChangeEvent& event) {
    int64_t percent = std::clamp<int64_t>(event.getNewPercent(), 0, 100);
    // With a single pass or no run, pass is 1 and the result is the percent itself, clamped to
    // 0..100.
    int64_t pass = numPasses > 1 && testRun ? std::clamp<int64_t>(testRun->currentPass(), 1, numPasses) : 1;
    int v = static_cast<int>(((pass - 1) * 100 + percent) / numPasses);
    {
        // Under the mutex the value only ever rises, so a late or out-of-order event cannot move
        // the row backwards; shown is shared by every caller of this monitor.
        std::lock_guard lock(mutex);
        v = std::max(v, shown);
        shown = v;
    }
    LOG().info(" -*Current Percent*-: " + std::to_string(v) + "%");
    // Each widget gets its own UI-thread task that captures a copy of its QPointer, so a widget
    // deleted in between is skipped.
    Ui::asyncExec([label = percentLabel, v] {
        if (label) label->setText(percentText(v));
    }, percentLabel.data());
    Ui::asyncExec([bar = pBar, v] {
        if (bar) bar->setValue(v);
    }, pBar.data());
}

// Progress messages are passed to a TestMessageChangeMonitor on the shared progress label.
TestRunningPage::TestProgressChangeMonitor::TestProgressChangeMonitor(bool interactive, QLabel* progressLabel)
    : interactive(interactive), shown(std::make_shared<TestMessageChangeMonitor>(progressLabel)) {}

void TestRunningPage::TestProgressChangeMonitor::progressChanged(const ProgressMessageEvent& event) {
    // In interactive scenarios a progress message is only logged and the label stays unchanged.
    if (interactive) {
        LOG().info("Progress Event: " + event.getTestProgressMessage());
        return;
    }
    shown->progressChanged(event);
}

// ---- Page ----

std::shared_ptr<TestRunningPage> TestRunningPage::getInstance(const std::shared_ptr<IScriptType>& scriptType) {
    // Created on the first call only; every call, including the first, reloads the one instance
    // with the scenario it is given.
    static std::shared_ptr<TestRunningPage> instance(new TestRunningPage());
    instance->reload(scriptType);
    return instance;
}

void TestRunningPage::reload(const std::shared_ptr<IScriptType>& s) {
    // The rows of the last build go before the new scenario is taken.
    subTestResultLabels.clear();
    subTestDescriptions.clear();
    subTestProgressValue.clear();
    subTestProgressBars.clear();
    testLoopDescrition.clear();
    // Header clicks use these widths; they start at 100, and only the description and loop widths
    // grow during a build.
    maxTestDescriptionSize = maxTestResultSize = maxTestLoopDescriptionSize = 100;
    reloadScenario(s);
}

// Empty until a scenario has been handed over.
QString TestRunningPage::getPageTitle() { return scriptType ? qs(scriptType->getTestRunningTitle()) : QString(); }
QString TestRunningPage::getPageDescription() { return stopDescription(); }

// Counts the runs by walking firstTestRun and then nextTestRun until it gets null. A script with
// three runs gives 3, and a script with no first run gives 0.
int TestRunningPage::getSubTestLength(const std::shared_ptr<omrelbind::Script>& script) {
    NullChecker::check("script", script);
    if (!script->firstTestRun()) return 0;
    int n = 1;
    while (script->nextTestRun()) ++n;
    return n;
}

// Needs a scenario from getInstance, because it reads scriptType without a check. The two label
// pointers are cleared first so that none from an earlier build is used.
void TestRunningPage::createComposite(QWidget* parent) {
    NullChecker::check("parent", parent);
    masterComposite = parent;
    currentTestProgressLabel = nullptr;
    overallEstimatedTimeLeft = nullptr;
    GridLayout::install(parent, 1, false);
    createTitleComposite(parent);
    constructTableProgressComposite(parent);
    // The layout is activated before the listeners are attached, once every row widget exists.
    parent->layout()->activate();
    addGuiUpdateListners(scriptType->getTestScript());
}

// Places a spacer, the overall block and a detail block (heading, line, table), then an empty
// composite that fills the remaining space so that the content stays at the top.
void TestRunningPage::constructTableProgressComposite(QWidget* parent) {
    spacer(parent, 5);
    addOverallGUI(parent);
    const QColor background = F::getBackground(parent);
    QWidget* detail = F::getComposite(parent, 0, &background);
    GridLayout::install(detail, 1, false);
    setLayoutData(detail, GridData(GridData::FILL_HORIZONTAL));
    QLabel* heading = F::getLabel(detail, Style::WRAP, text("TestRunningPage.detailedProgress"), &F::FontType::WELCOME,
                                  &F::ColorType::DEFAULT_TEXT);
    setLayoutData(heading, GridData(GridData::FILL_HORIZONTAL));
    gradientLine(detail, 1);
    spacer(detail, 10);
    createSubTestTable(detail);
    F::getSpaceLabel(detail);
    QWidget* rest = F::getComposite(parent, 0, &background);
    setLayoutData(rest, GridData(GridData::FILL_BOTH));
}

void TestRunningPage::addOverallGUI(QWidget* parent) {
    const QColor background = F::getBackground(parent);
    QWidget* block = F::getComposite(parent, 0, &background);
    block->setObjectName("overallBlock");
    // Two columns: the caption sits on the left with the overall percent beside it, and the
    // gradient line and progress line each span both columns.
    GridLayout::install(block, 2, false)->setSpacings(0, 5);
    setLayoutData(block, GridData(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING));

    QLabel* caption = F::getLabel(block, Style::WRAP, text("TestRunningPage.overallProgress"), &F::FontType::WELCOME,
                                  &F::ColorType::DEFAULT_TEXT);
    setLayoutData(caption, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
    addOverallPercent(block);
    gradientLine(block, 2);

    // This 1-pixel label goes into the parent, below the whole block, not into the block.
    QLabel* thin = F::getLabel(parent, 0);
    GridData td;
    td.heightHint = 1;
    setLayoutData(thin, td);

    // This label is given to every StateMonitor and TestProgressChangeMonitor built in
    // addGuiUpdateListners.
    currentTestProgressLabel = addProgressLine(block, 2, false);

    addCancelButton(block, scriptType->containsInteractiveTests(), [this] { cancelAction(); });
}

void TestRunningPage::createSubTestTable(QWidget* parent) {
    std::vector<QString> titles = {text("TestRunningPage.results"), text("TestRunningPage.description"),
                                   text("TestRunningPage.progress")};
    const bool loop = isTestLoopEnabled();
    // The loop-count column is added only when looping is enabled, and LOOP_COLUMN cells exist
    // only then.
    if (loop) titles.push_back(text("TestRunningPage.loopCountTitle"));
    QTableWidget* t = F::getTable(parent, Style::FULL_SELECTION | Style::BORDER | Style::SINGLE);
    t->setObjectName("subTestTable");
    F::setTableColumn(t, Style::LEFT, &titles);
    t->setFont(F::FontType::TABLE_BOLD.getFont());
    t->setShowGrid(false);
    t->setSortingEnabled(false);
    t->horizontalHeader()->setSectionsClickable(true);
    GridData td(GridData::FILL_HORIZONTAL);
    td.horizontalIndent = GuiEnumConstants::MARGIN_WIDTH_INDENT;
    setLayoutData(t, td);
    table = t;

    auto testScript = scriptType->getTestScript();
    NullChecker::check("testScript", testScript);
    // The monitors go by the list of tests; the rows are sized from the same list.
    const int n = static_cast<int>(testScript->getDiagnosticTests().size());
    const int engineCount = getSubTestLength(getScript());
    if (engineCount != n)
        LOG().error("The script has " + std::to_string(engineCount) + " test runs but " + std::to_string(n) +
                    " tests; the table shows the tests");
    subTestResultLabels.assign(n, nullptr);
    subTestDescriptions.assign(n, nullptr);
    subTestProgressValue.assign(n, nullptr);
    subTestProgressBars.assign(n, nullptr);
    // Stays empty when looping is off, so no loop cell is ever indexed.
    testLoopDescrition.assign(loop ? n : 0, nullptr);
    const QString passes = QString::number(getScript()->passes());
    // A cell widget would take the viewport's role (Base); the cells paint and change Window.
    const QColor tableBackground = F::getBackground(t->viewport());
    auto cell = [&tableBackground](QWidget* w) {
        w->setBackgroundRole(QPalette::Window);
        F::setBackgroundColor(w, tableBackground);
    };

    // Rows are built from last to first and each is inserted at row 0, so they end in test order.
    // For three tests, test 2 goes in first and is pushed down by tests 1 and 0. The vectors are
    // filled by test index.
    for (int i = n - 1; i >= 0; --i) {
        t->insertRow(0);
        GradientLabel* result = F::getCLabel(t, Style::LEFT, text("TestRunningPage.queued"), &F::FontType::DETAILS_BOLD, {}, {}, false);
        result->setObjectName("testResult");
        cell(result);
        t->setCellWidget(0, RESULT_COLUMN, result);
        subTestResultLabels[i] = result;

        GradientLabel* description = F::getCLabel(t, Style::LEFT, qs(testScript->getTestDescriptionWithIndex(i)),
                                                  &F::FontType::DETAILS_BOLD, {}, {}, false);
        description->setObjectName("testDescription");
        cell(description);
        t->setCellWidget(0, DESCRIPTION_COLUMN, description);
        // Each description's width plus 60 is kept as the widest, for use when the description
        // header is clicked.
        maxTestDescriptionSize = std::max(maxTestDescriptionSize, description->sizeHint().width() + 60);
        subTestDescriptions[i] = description;

        QWidget* progress = F::getComposite(t, 0, &tableBackground);
        cell(progress);
        GridLayout::install(progress, 2, false)->setMargins(5, 0);
        // The label is made with "100 %" so the width hint fits the widest text, then it is set
        // back to "0 %".
        GradientLabel* percent = F::getCLabel(progress, Style::LEFT, "100 %", &F::FontType::TABLE_BOLD, {}, {}, false);
        percent->setObjectName("testPercent");
        F::setForegroundColor(percent, F::ColorType::HEADING.getColor());
        GridData pd(GridData::HORIZONTAL_ALIGN_END);
        pd.widthHint = F::getLabelTextSize(percent).width() + 10;
        setLayoutData(percent, pd);
        percent->setText("0 %");
        QProgressBar* bar = F::getProgressBar(progress, Style::NONE, 100);
        bar->setObjectName("testBar");
        bar->setValue(0);
        t->setCellWidget(0, PROGRESS_COLUMN, progress);
        subTestProgressValue[i] = percent;
        subTestProgressBars[i] = bar;

        if (loop) {
            GradientLabel* loopLabel = F::getCLabel(t, Style::LEFT, passes, &F::FontType::DETAILS_BOLD, {}, {}, false);
            loopLabel->setObjectName("loopCell");
            cell(loopLabel);
            t->setCellWidget(0, LOOP_COLUMN, loopLabel);
            maxTestLoopDescriptionSize = std::max(maxTestLoopDescriptionSize, loopLabel->sizeHint().width() + 20);
            testLoopDescrition[i] = loopLabel;
        }
    }
    t->setColumnWidth(RESULT_COLUMN, 100);
    t->setColumnWidth(DESCRIPTION_COLUMN, 200);
    t->setColumnWidth(PROGRESS_COLUMN, getMaxProgressColumnSize());
    if (loop) t->setColumnWidth(LOOP_COLUMN, 150);
    // Clicking a header sets that column to its measured width.
    QObject::connect(t->horizontalHeader(), &QHeaderView::sectionClicked, t, [this, t](int column) {
        switch (column) {
            case RESULT_COLUMN: t->setColumnWidth(column, maxTestResultSize); break;
            case DESCRIPTION_COLUMN: t->setColumnWidth(column, maxTestDescriptionSize); break;
            case PROGRESS_COLUMN: t->setColumnWidth(column, getMaxProgressColumnSize()); break;
            case LOOP_COLUMN: t->setColumnWidth(column, maxTestLoopDescriptionSize); break;
            default: break;
        }
    });
    // Tall enough for every row without a scroll bar of its own.
    int height = t->horizontalHeader()->sizeHint().height() + 2 * t->frameWidth();
    for (int r = 0; r < t->rowCount(); ++r) height += t->rowHeight(r);
    // Starts from the layout data already set on the table, so the fill and indent stay and only
    // the height hint changes; the parent's GridLayout was installed in
    // constructTableProgressComposite.
    GridData fixed = *static_cast<GridLayout*>(parent->layout())->dataOf(t);
    fixed.heightHint = height;
    setLayoutData(t, fixed);
}

int TestRunningPage::getMaxProgressColumnSize() const {
    // Without built rows, the width is the larger of 100 and the progress header's hint.
    if (subTestProgressBars.empty() || !subTestProgressBars[0] || !subTestProgressValue[0]) {
        // No rows: the header's width, at least 100.
        const int header = table ? table->horizontalHeader()->sectionSizeHint(PROGRESS_COLUMN) : 0;
        return std::max(100, header);
    }
    // Every row's progress cell has the same widgets, so the first row's bar and percent sizes
    // plus 60 give the column width.
    return subTestProgressBars[0]->sizeHint().width() + subTestProgressValue[0]->sizeHint().width() + 60;
}

void TestRunningPage::addGuiUpdateListners(const std::shared_ptr<TestScript>& script) {
    NullChecker::check("script", script);
    addOverallScriptListeners();
    const bool interactive = scriptType->containsInteractiveTests();
    const auto& tests = script->getDiagnosticTests();
    // Stops at the shorter of the test list and the row list, so a test without a row gets no
    // listeners. The monitors for test i drive row i.
    for (size_t i = 0; i < tests.size() && i < subTestResultLabels.size(); ++i) {
        const auto& test = tests[i];
        auto run = test->getNativeTestRun();
        NullChecker::check("nativeTestRun", run);
        // The overall pass count comes from the native script, so each row's percent covers all
        // passes.
        test->addPercentChangeListener(std::make_shared<PercentMonitor>(
            subTestProgressValue[i], subTestProgressBars[i], nativeScriptOf(scriptType)->passes(), run));
        test->addStateChangeListener(std::make_shared<StateMonitor>(interactive, subTestResultLabels[i],
                                                                    subTestDescriptions[i], subTestProgressValue[i],
                                                                    subTestProgressBars[i], currentTestProgressLabel, run));
        // The message monitor is given this page itself, not one row's widgets.
        test->addMessageEventListener(std::make_shared<MessageMonitor>(*this));
        test->addMessageBoxListener(std::make_shared<MessageBoxMonitor>(LOGGER_NAME));
        test->addProgressMessageEventListener(std::make_shared<TestProgressChangeMonitor>(interactive, currentTestProgressLabel));
    }
}

void TestRunningPage::cancelAction() {
    // Every line that cancelScript reports is written to this page's log.
    cancelScript(masterComposite, [](const std::string& line) { LOG().info(line); });
}

}  // namespace vntrinc
