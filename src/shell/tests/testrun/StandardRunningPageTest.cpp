// The standard running page (adv.test.running.page "false"), in-process and offscreen on the
// sample machine: its table, rows and monitors, the motherboard script's two passes with the loop
// column, the header clicks, and the sound card's run to the same results and event log as on the
// advanced page.

#include "ResultsTestSupport.h"

#include <QHeaderView>
#include <QInputDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <map>

#include "Device.h"
#include "OmrelTestSupport.h"
#include "TestState.h"
#include <regex>

#include "LogFileWindow.h"
#include "Module.h"
#include "RunningPageSupport.h"
#include "SoundRunLog.h"
#include "TestResultsPage.h"
#include "engine/DiagnosticTest.h"
#include "engine/EngineEvents.h"
#include "engine/SorvexTypeMaps.h"
#include "widgets/WidgetFactory.h"
#include "Script.h"
#include "TestConfirmationPage.h"
#include "Test.h"
#include "TestResult.h"
#include "TestRun.h"
#include "TestRunningPage.h"
#include "engine/IDevice.h"
#include "engine/ITestMessageEvent.h"
#include "engine/MessageEventTypeEnum.h"
#include "engine/TestScript.h"
#include "scripts/DeviceScriptType.h"
#include "scripts/FileScriptType.h"
#include "scripts/ScriptFactory.h"
#include "widgets/GradientLabel.h"

using namespace pagestest;

namespace {

const std::string SOUND = "{D3E5A0C1-7B2F-4C8A-9E11-000000000012}";
const std::string DISK_1 = "{D3E5A0C1-7B2F-4C8A-9E11-000000000020}";

void stepMode(bool on) { bindings::invoke(VNTR_OMREL_ENTRY("__script_stepMode"), {bindings::B(on)}); }

class Event : public ITestMessageEvent {
public:
    Event(int64_t ms, const MessageEventTypeEnum& type, std::string description)
        : stamp(std::chrono::milliseconds(ms)), type(type), description(std::move(description)) {}
    TimeStamp getTimeStamp() const override { return stamp; }
    std::string getTestName() const override { return "Test"; }
    std::string getModuleName() const override { return "Module"; }
    const MessageEventTypeEnum& getEventType() const override { return type; }
    std::string getEngineExitCode() const override { return "0"; }
    std::string getDeviceName() const override { return "Device"; }
    std::string getDescription() const override { return description; }
    int64_t getCurrentPassCount() const override { return 1; }

private:
    TimeStamp stamp;
    const MessageEventTypeEnum& type;
    std::string description;
};

int percentOf(const QString& s) { return s.endsWith(" %") ? s.chopped(2).toInt() : -1; }

class StandardRunningPage : public DesktopPages {
protected:
    QELWindow& openStandard(const std::string& customer = "linux") {
        QELWindow& window = openWindow(customer);
        Settings::set("adv.test.running.page", "FALSE");
        return window;
    }

    std::shared_ptr<IDevice> tested(const std::string& guid) {
        for (const auto& d : Machine::getInstance().getHardwareDevices())
            if (d->getNativeDevice()->guid() == guid) return d;
        ADD_FAILURE() << "no tested device " << guid;
        return nullptr;
    }

    std::shared_ptr<TestRunningPage> start(QELWindow& window, const std::shared_ptr<IScriptType>& scenario) {
        ControlListenerHelper::testConfirmationImplementation(window.getShell(), scenario);
        auto confirmation = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return confirmation && confirmation->getYesButton() && confirmation->getYesButton()->isVisible(); }, 5000));
        if (!confirmation) return nullptr;
        QTest::mousePress(confirmation->getYesButton(), Qt::LeftButton);
        std::shared_ptr<TestRunningPage> page;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                page = std::dynamic_pointer_cast<TestRunningPage>(window.getPage(PageType::TEST_RUNNING_PAGE));
                return page && page->getTable() && page->getTable()->isVisible();
            },
            10000));
        return page;
    }

    // Answers every box with its first button, an input box with a text; with firstYesNoNo the
    // first yes-no question of the run is answered No (its title kept in answeredNo).
    void answerBoxes(bool firstYesNoNo = false) {
        answerer = std::make_unique<QTimer>();
        answerer->setInterval(20);
        QObject::connect(answerer.get(), &QTimer::timeout, [this, firstYesNoNo] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w) return;
            if (auto* input = qobject_cast<QInputDialog*>(w)) {
                ++answered;
                input->setTextValue("typed");
                input->accept();
                return;
            }
            auto* first = w->findChild<QPushButton*>("button0");
            if (!first) return;
            ++answered;
            auto* second = w->findChild<QPushButton*>("button1");
            const bool yesNo = second && second->text() == text("MessageBox.NO") && !w->findChild<QPushButton*>("button2");
            if (firstYesNoNo && yesNo && answeredNo.empty()) {
                answeredNo = w->windowTitle().toStdString();
                second->click();
            } else {
                first->click();
            }
        });
        answerer->start();
    }

    size_t redirects() const { return logged("About to redirect to results to due completion of tests"); }

    void TearDown() override {
        if (HasFailure()) std::cerr << readText(staged.logFile()) << std::endl;
        if (LogFileWindow* w = LogFileWindow::current()) w->close();
        AbstractTestMessageEvent::setClock(nullptr);
        WindowControl::install(nullptr);
        DesktopPages::TearDown();
    }

    std::unique_ptr<QTimer> answerer;
    size_t answered = 0;
    std::string answeredNo;
};

// Records the window's minimise and restore instead of doing them.
class RecordingWindow : public WindowControl {
public:
    void minimize() override { calls.push_back("minimize"); }
    void restore() override { calls.push_back("restore"); }
    std::vector<std::string> calls;
};

}  // namespace

// One row per test run in run order, queued at the start; RUNNING turns the first row; the run
// ends with each row's result and one redirect.
TEST_F(StandardRunningPage, RowsFollowTheirTestsToTheResults) {
    QELWindow& window = openStandard();
    auto scenario = std::make_shared<DeviceScriptType>(tested(DISK_1), &DiagnosticAgent::getInstance());
    stepMode(true);
    auto page = start(window, scenario);
    ASSERT_NE(page, nullptr);
    auto testScript = page->getScriptType()->getTestScript();
    const int n = page->rowCount();
    ASSERT_EQ(n, static_cast<int>(testScript->getDiagnosticTests().size()));
    ASSERT_GE(n, 2);
    EXPECT_EQ(n, TestRunningPage::getSubTestLength(page->getScript()));
    QTableWidget* table = page->getTable();
    EXPECT_EQ(table->columnCount(), 3);
    EXPECT_FALSE(page->hasLoopColumn());
    for (int i = 0; i < n; ++i) {
        // Row i of the table is test i.
        EXPECT_EQ(table->cellWidget(i, TestRunningPage::RESULT_COLUMN), page->getResultLabel(i)) << i;
        EXPECT_EQ(page->getDescriptionLabel(i)->text(), QString::fromStdString(testScript->getTestDescriptionWithIndex(i)));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->getResultLabel(0)->text() == text("TestRunningPage.running"); }, 10000));
    EXPECT_EQ(page->getPercentLabel(0)->text(), "1 %");
    EXPECT_EQ(WidgetFactory::getBackground(page->getResultLabel(0)),
              WidgetFactory::ColorType::getColorFromType(
                  SorvexTypeMaps::getColorTypeFromDiagnosticActionStateEnum(omrelbind::TestState::RUNNING())));
    EXPECT_EQ(page->getCurrentTestProgressLabel()->text(), text("TestRunningPage.testRunning"));
    // The running test's description fades from the state's colour late, near its right end.
    EXPECT_EQ(page->getDescriptionLabel(0)->getGradientPercents(), (std::vector<int>{90, 100}));
    for (int i = 1; i < n; ++i) {
        EXPECT_EQ(page->getResultLabel(i)->text(), text("TestRunningPage.queued")) << i;
        EXPECT_EQ(page->getPercentLabel(i)->text(), "0 %");
        EXPECT_EQ(page->getProgressBar(i)->value(), 0);
    }
    EXPECT_TRUE(page->getCancelButton()->isEnabled());

    // Header clicks: result 100, description the widest + 60, progress the measured width.
    int widest = 0;
    for (int i = 0; i < n; ++i) widest = std::max(widest, page->getDescriptionLabel(i)->sizeHint().width());
    const int progressWidth = table->columnWidth(TestRunningPage::PROGRESS_COLUMN);
    EXPECT_EQ(table->columnWidth(TestRunningPage::RESULT_COLUMN), 100);
    EXPECT_EQ(table->columnWidth(TestRunningPage::DESCRIPTION_COLUMN), 200);
    table->setColumnWidth(TestRunningPage::RESULT_COLUMN, 33);
    table->setColumnWidth(TestRunningPage::PROGRESS_COLUMN, 33);
    for (int c : {0, 1, 2}) emit table->horizontalHeader()->sectionClicked(c);
    EXPECT_EQ(table->columnWidth(TestRunningPage::RESULT_COLUMN), 100);
    EXPECT_EQ(table->columnWidth(TestRunningPage::DESCRIPTION_COLUMN), std::max(100, widest + 60));
    EXPECT_EQ(table->columnWidth(TestRunningPage::PROGRESS_COLUMN), progressWidth);

    stepMode(false);
    answerBoxes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return redirects() > 0; }, 20000));
    QTest::qWait(50);
    EXPECT_EQ(redirects(), 1u);
    const auto& tests = testScript->getDiagnosticTests();
    for (int i = 0; i < n; ++i) {
        auto result = tests[i]->getNativeTestRun()->result();
        if (!page->getResultLabel(i)) continue;  // the results page replaced the page
        EXPECT_EQ(page->getResultLabel(i)->text(),
                  QString::fromStdString(Msg::getLocalizedTestValue(std::to_string(result->value()))))
            << i;
    }
}

// NORVANE and the motherboard script's two passes: the loop column with the pass count, and each
// row's percentage rises through both passes without going back.
TEST_F(StandardRunningPage, TwoPassesShowTheLoopColumnAndOverallProgress) {
    QELWindow& window = openStandard("norvane");
    auto motherboard = std::make_shared<FileScriptType>(ScriptFactory::MOTHERBOARD_SCRIPT(), &DiagnosticAgent::getInstance());
    stepMode(true);
    auto page = start(window, motherboard);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->getScript()->passes(), 2);
    QTableWidget* table = page->getTable();
    ASSERT_EQ(table->columnCount(), 4);
    EXPECT_EQ(table->columnWidth(TestRunningPage::LOOP_COLUMN), 150);
    ASSERT_TRUE(page->hasLoopColumn());
    for (int i = 0; i < page->rowCount(); ++i) EXPECT_EQ(page->getLoopLabel(i)->text(), "2") << i;

    std::map<int, std::vector<int>> seen;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (int i = 0; i < page->rowCount(); ++i) {
            if (!page->getPercentLabel(i)) return;
            int p = percentOf(page->getPercentLabel(i)->text());
            if (p >= 0 && (seen[i].empty() || seen[i].back() != p)) seen[i].push_back(p);
        }
    });
    watch.start();
    stepMode(false);
    answerBoxes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return redirects() > 0; }, 30000));
    watch.stop();
    // The second pass carries rows beyond the half (the engine's percentage restarts at each pass).
    int throughBoth = 0;
    for (const auto& [row, values] : seen) {
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << row;
        EXPECT_LE(values.back(), 100);
        if (std::any_of(values.begin(), values.end(), [](int v) { return v > 50; })) ++throughBoth;
    }
    EXPECT_GT(throughBoth, 0);
    EXPECT_TRUE(logged(" -*Current Percent*-: 100%") > 0);
}

// One test's message events against the events the page records: only an exact repeat of the last
// recorded event (time stamp, type, description ignoring case) or the same object is dropped.
TEST_F(StandardRunningPage, MessageEventsOfOneTestAreRecordedUnlessRepeated) {
    openStandard();
    auto page = TestRunningPage::getInstance(
        std::make_shared<DeviceScriptType>(tested(DISK_1), &DiagnosticAgent::getInstance()));
    using T = MessageEventTypeEnum;
    auto start = std::make_shared<Event>(1, T::TESTSTART, "start");
    auto info2 = std::make_shared<Event>(2, T::INFORMATIVEMSG, "step");
    auto info3 = std::make_shared<Event>(3, T::INFORMATIVEMSG, "step");
    auto warn3 = std::make_shared<Event>(3, T::WARNINGMSG, "hot");
    auto err4 = std::make_shared<Event>(4, T::ERRORMSG, "first failure");
    auto err4b = std::make_shared<Event>(4, T::ERRORMSG, "second failure");
    auto err4c = std::make_shared<Event>(4, T::ERRORMSG, "SECOND failure");
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<ITestMessageEvent>> delivered;
        std::vector<std::shared_ptr<ITestMessageEvent>> recorded;
    };
    const Case cases[] = {
        {"the sequence of a test", {start, info2, info3, warn3}, {start, info2, info3, warn3}},
        {"a second error with other text", {err4, err4b}, {err4, err4b}},
        {"an exact repeat (case aside)", {err4b, err4c}, {err4b}},
        {"the same object twice", {info2, info2}, {info2}},
        {"the same object after another", {info2, warn3, info2}, {info2, warn3}},
        {"no event", {nullptr, start}, {start}},
    };
    for (const Case& c : cases) {
        TestRunningPage::getInstance(page->getScriptType());  // events emptied
        TestRunningPage::MessageMonitor monitor(*page);
        for (const auto& e : c.delivered) monitor.handleMessageEvent(e);
        EXPECT_EQ(page->getEvents(), c.recorded) << c.name;
    }
}

// A scenario with interactive tests: nothing to cancel, and neither progress texts nor
// "TestRunningPage.testRunning" are shown.
TEST_F(StandardRunningPage, InteractiveTestsShowNoProgressTextsAndCannotBeCancelled) {
    QELWindow& window = openStandard();
    auto scenario = std::make_shared<DeviceScriptType>(tested(SOUND), &DiagnosticAgent::getInstance());
    ASSERT_TRUE(scenario->containsInteractiveTests());
    auto page = start(window, scenario);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->getCancelButton()->isEnabled());
    QStringList shown;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QLabel* label = page->getCurrentTestProgressLabel(); label && !label->text().isEmpty()) shown << label->text();
    });
    watch.start();
    answerBoxes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return redirects() > 0; }, 20000));
    EXPECT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();
}

// A script without test runs builds: no rows, the progress column as wide as its header, at least
// 100 pixels.
TEST_F(StandardRunningPage, AScriptWithoutTestRunsBuildsAnEmptyTable) {
    vntrtest::writeFile(staged / "scripts/motherboard.xml",
                        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"motherboard.xml\">\n</script>\n");
    openStandard();
    auto empty = std::make_shared<FileScriptType>(ScriptFactory::MOTHERBOARD_SCRIPT(), &DiagnosticAgent::getInstance());
    auto page = TestRunningPage::getInstance(empty);
    QWidget host;
    page->createComposite(&host);
    EXPECT_EQ(page->rowCount(), 0);
    ASSERT_NE(page->getTable(), nullptr);
    EXPECT_EQ(page->getTable()->rowCount(), 0);
    const int progress = page->getTable()->columnWidth(TestRunningPage::PROGRESS_COLUMN);
    EXPECT_GE(progress, 100);
    EXPECT_GE(progress, page->getTable()->horizontalHeader()->sectionSizeHint(TestRunningPage::PROGRESS_COLUMN));
}

// The modem's tests end in ways of their own: a failed dial-tone test (its key in another case)
// reads "TestResultPage.modemBusy" in LINK; a test that ends abnormally at 40 % jumps to 100 %.
TEST_F(StandardRunningPage, AFailedDialToneTestAndAnAbnormalEndShowTheirOwnTexts) {
    changedMachine({
        {"key=\"dialtonetest\"", "key=\"DialToneTest\""},
        {"<box type=\"CONFIRM\" option=\"OK_CANCEL\" look=\"LF_WARNING\" title=\"Dial Tone Test\"",
         "<box type=\"CONFIRM\" option=\"OK_CANCEL\" look=\"LF_WARNING\" title=\"Dial Tone\""},
    });
    // The behaviours' results.
    std::string xml = readText(staged / "machine.xml");
    const auto dial = xml.find("key=\"DialToneTest\"");
    const auto dialBehaviour = xml.find("<behaviour>", dial);
    xml.replace(dialBehaviour, 11, "<behaviour result=\"FAIL\">");
    const auto reg = xml.find("key=\"ModemRegisterTest\"");
    const auto regBehaviour = xml.find("<behaviour>", reg);
    const auto regEnd = xml.find("</behaviour>", regBehaviour);
    xml.replace(regBehaviour, regEnd - regBehaviour,
                "<behaviour result=\"EXITEDABNORMALLY\">\n      <step percent=\"40\" progress=\"Reading\" delay=\"10\"/>\n    ");
    vntrtest::writeFile(staged / "machine.xml", xml);
    machinetest::useMachine(staged / "machine.xml");

    QELWindow& window = openStandard();
    const std::string MODEM = "{D3E5A0C1-7B2F-4C8A-9E11-000000000016}";
    auto page = start(window, std::make_shared<DeviceScriptType>(tested(MODEM), &DiagnosticAgent::getInstance()));
    ASSERT_NE(page, nullptr);
    auto testScript = page->getScriptType()->getTestScript();
    const auto& tests = testScript->getDiagnosticTests();
    int dialRow = -1, regRow = -1;
    for (size_t i = 0; i < tests.size(); ++i) {
        const std::string key = tests[i]->getNativeTestRun()->test()->keyInModule();
        if (key == "DialToneTest") dialRow = static_cast<int>(i);
        if (key == "ModemRegisterTest") regRow = static_cast<int>(i);
    }
    ASSERT_GE(dialRow, 0);
    ASSERT_GE(regRow, 0);
    QString dialText, regPercent;
    QColor dialColour;
    int regBar = -1;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (GradientLabel* l = page->getResultLabel(dialRow)) {
            dialText = l->text();
            dialColour = l->palette().color(QPalette::WindowText);
        }
        if (GradientLabel* l = page->getPercentLabel(regRow)) regPercent = l->text();
        if (QProgressBar* b = page->getProgressBar(regRow)) regBar = b->value();
    });
    watch.start();
    answerBoxes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return redirects() > 0; }, 20000));
    EXPECT_EQ(dialText, text("TestResultPage.modemBusy"));
    EXPECT_EQ(dialColour, WidgetFactory::ColorType::LINK.getColor());
    EXPECT_EQ(regPercent, "100 %");
    EXPECT_EQ(regBar, 100);
    EXPECT_EQ(logged("forcing progressValueLabel to 100%"), 1u);
}

// The sound card's run on this page ends as on the advanced page: its yes-no question answered No
// through this page's box monitor fails its test, the results page follows once, and the event log
// saved as text and HTML equals the advanced road's golden files (a fixed clock).
TEST_F(StandardRunningPage, TheSoundCardRunsToTheSameResultsAndEventLogAsTheAdvancedPage) {
    resultstest::tick = 0;
    AbstractTestMessageEvent::setClock(&resultstest::fixedClock);
    QELWindow& window = openStandard();
    // The run link of the sound card's cell on the audio page, as on the advanced road.
    std::shared_ptr<TestConfirmationPage> confirmation;
    for (int i = 0; i < 6; ++i) {
        show(window, PageType::AUDIO_PAGE, text("audioDevices"));
        auto links = named("runTestLink");
        if (i >= static_cast<int>(links.size())) break;
        click(links[i]);
        ASSERT_TRUE(QTest::qWaitFor([&] { return &window.getCurrentPage() == &PageType::CONFIRMATION_PAGE; }, 5000));
        confirmation = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
        if (confirmation->currentScriptType()->getAllHardwareDevices().at(0)->guid() == SOUND) break;
    }
    ASSERT_NE(confirmation, nullptr);
    ASSERT_EQ(confirmation->currentScriptType()->getAllHardwareDevices().at(0)->guid(), SOUND);
    auto page = start(window, confirmation->currentScriptType());
    ASSERT_NE(page, nullptr);
    answerBoxes(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->getScript()->state()->operatorEquals(omrelbind::TestState::EXITED()); }, 20000));
    QTest::qWait(100);
    ASSERT_FALSE(answeredNo.empty());
    const auto& tests = page->getScriptType()->getTestScript()->getDiagnosticTests();
    ASSERT_EQ(static_cast<int>(tests.size()), page->rowCount());
    size_t failed = 0;
    for (size_t i = 0; i < tests.size(); ++i) {
        const auto run = tests[i]->getNativeTestRun();
        if (run->test()->localizedName() == answeredNo) {
            EXPECT_TRUE(run->result()->operatorEquals(omrelbind::TestResult::FAIL()));
            ++failed;
        }
        ASSERT_NE(page->getResultLabel(static_cast<int>(i)), nullptr) << "the results page came before its pause";
        EXPECT_EQ(page->getResultLabel(static_cast<int>(i))->text(),
                  QString::fromStdString(Msg::getLocalizedTestValue(std::to_string(run->result()->value()))))
            << i;
    }
    EXPECT_EQ(failed, 1u);
    // Every box went through this page's monitor, which logs under the page's logger.
    EXPECT_EQ(logged("MessageBox event message: "), answered);
    for (const auto& line : machinetest::logLines(staged.logFile(), "MessageBox event message: "))
        EXPECT_NE(line.find("pages.testrun.TestRunningPage"), std::string::npos) << line;

    ASSERT_TRUE(QTest::qWaitFor([&] { return redirects() > 0; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(redirects(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return &window.getCurrentPage() == &PageType::RESULTS_PAGE; }, 5000));
    auto results = std::dynamic_pointer_cast<TestResultsPage>(window.getPage(PageType::RESULTS_PAGE));
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->getEventList().size(), page->getEvents().size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->getLogLink() != nullptr; }, 5000));

    resultstest::expectSoundRunLogsEqualGolden(results->getLogLink());
}

// ABORTING and the end of a test, delivered to each row's state monitor while the engine runs
// nothing: the row writes "TestRunningPage.testAborting", then its result; the window is minimised
// and restored for the rows of a screen-changing module ("minimizeUIModule") only, by the row's own
// test run, whatever the engine runs by then.
TEST_F(StandardRunningPage, AbortingAndTheRefreshFollowTheRowsOwnTestRun) {
    auto recording = std::make_shared<RecordingWindow>();
    WindowControl::install(recording);
    std::string props = readText(staged / "Configuration/sorvex.properties");
    props = std::regex_replace(props, std::regex("minimizeUIModule=[^\n]*"), "");
    vntrtest::writeFile(staged / "Configuration/sorvex.properties", props + "\nminimizeUIModule=vntrsmart@other\n");
    openStandard();
    auto page = TestRunningPage::getInstance(std::make_shared<DeviceScriptType>(tested(DISK_1), &DiagnosticAgent::getInstance()));
    QWidget host;
    page->createComposite(&host);
    const auto& tests = page->getScriptType()->getTestScript()->getDiagnosticTests();
    ASSERT_EQ(static_cast<int>(tests.size()), page->rowCount());
    size_t smart = 0;
    const QString aborted =
        QString::fromStdString(Msg::getLocalizedTestValue(std::to_string(omrelbind::TestResult::USERABORTED()->value())));
    for (size_t i = 0; i < tests.size(); ++i) {
        const int row = static_cast<int>(i);
        auto module = tests[i]->getNativeTestRun()->test()->module();
        const bool screen = module && module->guid() == "vntrsmart";
        smart += screen;
        recording->calls.clear();
        std::thread engine([&] {
            for (const auto& listener : tests[i]->getStateChangeListeners()) {
                listener->stateChanged(StateChangeEvent(omrelbind::TestState::ABORTING(), omrelbind::TestResult::TESTINGINPROGRESS()));
                listener->stateChanged(StateChangeEvent(omrelbind::TestState::EXITED(), omrelbind::TestResult::USERABORTED()));
            }
        });
        engine.join();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->getResultLabel(row)->text() == aborted; }, 3000)) << row;
        EXPECT_EQ(page->getPercentLabel(row)->text(), text("TestRunningPage.testAborting")) << row;
        const std::vector<std::string> refreshed = {"minimize", "restore", "minimize", "restore"};
        EXPECT_EQ(recording->calls, screen ? refreshed : std::vector<std::string>{}) << row;
    }
    EXPECT_GT(smart, 0u);
    EXPECT_LT(smart, tests.size());
}

// A row's percentage never goes back: the engine restarts its count (a new pass, a repeated step),
// and the row keeps what it showed until the count passes it again.
TEST(StandardRunningPagePercent, ARowsPercentageNeverDrops) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> events;  // old and new percentage, as the engine reports them
        int shown;
    };
    const Case cases[] = {
        {"rising", {{0, 10}, {10, 40}, {40, 80}}, 80},
        {"a restarted count", {{0, 80}, {0, 30}}, 80},
        {"a restart that passes it again", {{0, 60}, {0, 20}, {20, 90}}, 90},
        {"back to nothing", {{0, 55}, {0, 0}}, 55},
    };
    for (const Case& c : cases) {
        QWidget parent;
        auto* label = new GradientLabel(&parent);
        auto* bar = new QProgressBar(&parent);
        TestRunningPage::PercentMonitor monitor(label, bar, 1, nullptr);
        for (const auto& [from, to] : c.events) monitor.percentChanged(PercentChangeEvent(from, to));
        const QString expected = QString::number(c.shown) + " %";
        EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == expected && bar->value() == c.shown; }, 10000))
            << c.name << ": " << label->text().toStdString() << ", bar " << bar->value();
    }
}
