// A test run on the desktop, in-process and offscreen, on the sample machine: the start from the
// confirmation page, the advanced running page and its rows, the engine's message boxes, cancel,
// a failing run, the motherboard script's two passes, and the end of the run.

#include "ResultsTestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <map>
#include <regex>
#include <set>

#include "AdvTestRunningPage.h"
#include "Device.h"
#include "LinkPanel.h"
#include "Module.h"
#include "Test.h"
#include "TestRun.h"
#include "engine/SorvexTypeMaps.h"
#include "runtime/StringUtil.h"
#include "widgets/GradientLabel.h"
#include "widgets/ImageManager.h"
#include "widgets/WidgetFactory.h"
#include "AdvancedTestRows.h"
#include "LogFileWindow.h"
#include "SaveDialogDriver.h"
#include "SoundRunLog.h"
#include "MessageBox.h"
#include "MessageBoxMonitor.h"
#include "OmrelTestSupport.h"
#include "RunningPageSupport.h"
#include "Script.h"
#include "StartTestRun.h"
#include "TestConfirmationPage.h"
#include "TestResultsPage.h"
#include "TestResult.h"
#include "TestState.h"
#include "engine/IDevice.h"
#include "engine/MessageEventGroupParser.h"
#include "engine/TestScript.h"
#include "scripts/DeviceScriptType.h"
#include "scripts/FileScriptType.h"
#include "scripts/ScriptFactory.h"

using namespace pagestest;
using omrelbind::MessageBox;

namespace {

const std::string SOUND = "{D3E5A0C1-7B2F-4C8A-9E11-000000000012}";
const std::string DISK_1 = "{D3E5A0C1-7B2F-4C8A-9E11-000000000020}";

void stepMode(bool on) { bindings::invoke(VNTR_OMREL_ENTRY("__script_stepMode"), {bindings::B(on)}); }

QString resultText(const std::shared_ptr<omrelbind::TestResult>& result) {
    return QString::fromStdString(Msg::getLocalizedTestValue(std::to_string(result->value())));
}

QDialog* openBox() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return nullptr;
    if (w->objectName() == MessageDialogFactory::DIALOG_NAME || w->objectName() == "vntrInputDialog")
        return static_cast<QDialog*>(w);
    return nullptr;
}

void pressButton(QDialog* dialog, int index) {
    auto* button = dialog->findChild<QPushButton*>(QString("button%1").arg(index));
    ASSERT_NE(button, nullptr) << index;
    button->click();
}

// Answers the boxes of a run: the box titled noFor with its second button (No), every other with
// its first; until the run has been redirected.
class RunningPage : public DesktopPages {
protected:
    void SetUp() override {
        DesktopPages::SetUp();
        StartTestRun::closerInterval = std::chrono::milliseconds(200);
    }

    std::shared_ptr<IDevice> tested(const std::string& guid) {
        for (const auto& d : Machine::getInstance().getHardwareDevices())
            if (d->getNativeDevice()->guid() == guid) return d;
        ADD_FAILURE() << "no tested device " << guid;
        return nullptr;
    }

    std::shared_ptr<TestConfirmationPage> confirm(QELWindow& window, const std::shared_ptr<IScriptType>& scenario) {
        // Built anew: until then the page may still name the controls of its last build, gone.
        const std::string builtLine = "The page is shown: " + PageType::CONFIRMATION_PAGE.toString();
        const size_t built = logged(builtLine);
        ControlListenerHelper::testConfirmationImplementation(window.getShell(), scenario);
        auto page = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return logged(builtLine) > built && page && page->getYesButton() && page->getYesButton()->isVisible(); },
            5000));
        return page;
    }

    // Presses Yes and waits for the running page.
    std::shared_ptr<AdvTestRunningPage> start(QELWindow& window, TestConfirmationPage& confirmation) {
        // The rows of an earlier run (kept, so that no new row takes its place in memory): their
        // widgets may be gone.
        auto earlier = std::dynamic_pointer_cast<AdvTestRunningPage>(window.getPage(PageType::TEST_RUNNING_PAGE));
        const auto earlierRows = earlier ? earlier->getRows() : std::vector<std::shared_ptr<DiagnosticTestGUIContainer>>{};
        QTest::mousePress(confirmation.getYesButton(), Qt::LeftButton);
        std::shared_ptr<AdvTestRunningPage> page;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                page = std::dynamic_pointer_cast<AdvTestRunningPage>(window.getPage(PageType::TEST_RUNNING_PAGE));
                return page && !page->getRows().empty() &&
                       (earlierRows.empty() || page->getRows()[0] != earlierRows[0]) &&
                       page->getRows()[0]->getTestStatus()->isVisible();
            },
            10000));
        return page;
    }

    void TearDown() override {
        if (HasFailure()) std::cerr << readText(staged.logFile()).substr(0) << std::endl;
        if (LogFileWindow* w = LogFileWindow::current()) w->close();
        AbstractTestMessageEvent::setClock(nullptr);
        DesktopPages::TearDown();
        AbstractTestRunningPage::beforeScriptRun = nullptr;
    }

    size_t redirects() const { return logged("About to redirect to results to due completion of tests"); }

    // Answers the boxes as they open (from a timer: a dialog's loop runs inside whatever waits),
    // the box titled noFor with its second button (No), every other with its first; input boxes
    // get a text.
    void answerBoxes(const std::string& noFor = "") {
        answerer = std::make_unique<QTimer>();
        answerer->setInterval(20);
        QObject::connect(answerer.get(), &QTimer::timeout, [this, noFor] {
            QDialog* box = openBox();
            if (!box) return;
            answered.push_back(box->windowTitle().toStdString());
            if (auto* message = box->findChild<QLabel*>("message")) answeredMessages.push_back(message->text().toStdString());
            if (auto* input = qobject_cast<QInputDialog*>(box)) answeredMessages.push_back(input->labelText().toStdString());
            if (auto* input = qobject_cast<QInputDialog*>(box)) {
                input->setTextValue("typed");
                input->accept();
            } else {
                // The first yes-no question of the run is answered No when noFor is "yes-no".
                auto* second = box->findChild<QPushButton*>("button1");
                const bool yesNo = second && second->text() == text("MessageBox.NO") && !box->findChild<QPushButton*>("button2");
                const bool no = box->windowTitle().toStdString() == noFor || (noFor == "yes-no" && yesNo && answeredNo.empty());
                if (no) answeredNo = box->windowTitle().toStdString();
                pressButton(box, no ? 1 : 0);
            }
        });
        answerer->start();
    }
    // Waits until the run has led to the results page.
    void finish(const std::string& noFor = "", int timeoutMs = 20000) {
        if (!answerer) answerBoxes(noFor);
        EXPECT_TRUE(QTest::qWaitFor([&] { return redirects() > 0; }, timeoutMs));
        QTest::qWait(50);
        EXPECT_EQ(redirects(), 1u);
    }
    std::unique_ptr<QTimer> answerer;
    std::vector<std::string> answered, answeredMessages;
    std::string answeredNo;

    // Waits until the engine has ended the script and the rows show it (the results page replaces
    // them 1.5 s later).
    void waitForEnd(AdvTestRunningPage& page) {
        if (!answerer) answerBoxes();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.getScript()->state()->operatorEquals(omrelbind::TestState::EXITED()); }, 20000));
        QTest::qWait(100);
    }

    static QStringList states(const AdvTestRunningPage& page) {
        QStringList s;
        for (const auto& row : page.getRows()) s << row->getTestStatus()->text();
        return s;
    }
};

}  // namespace

// The main road: the audio page's run link of the sound card, Yes, each row queued and then running,
// a question answered No fails its test, the end of the run leads to the results once, and the
// results' event log saves as text and HTML (a fixed clock: the files compare byte for byte).
TEST_F(RunningPage, TheSoundCardRunsFromItsLinkToTheResults) {
    resultstest::tick = 0;
    AbstractTestMessageEvent::setClock(&resultstest::fixedClock);
    QELWindow& window = openWindow();
    show(window, PageType::AUDIO_PAGE, text("audioDevices"));
    // The run link of the sound card's cell.
    std::shared_ptr<TestConfirmationPage> confirmation;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) show(window, PageType::AUDIO_PAGE, text("audioDevices"));
        auto links = named("runTestLink");
        if (i >= static_cast<int>(links.size())) break;
        click(links[i]);
        confirmation = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
        ASSERT_TRUE(QTest::qWaitFor([&] { return &window.getCurrentPage() == &PageType::CONFIRMATION_PAGE; }, 5000));
        if (confirmation->currentScriptType()->getAllHardwareDevices().at(0)->guid() == SOUND) break;
    }
    ASSERT_NE(confirmation, nullptr);
    ASSERT_EQ(confirmation->currentScriptType()->getAllHardwareDevices().at(0)->guid(), SOUND);
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirmation->getYesButton() && confirmation->getYesButton()->isVisible(); }, 5000));

    stepMode(true);
    auto page = start(window, *confirmation);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(confirmation->getYesButton() && confirmation->getYesButton()->isEnabled());
    EXPECT_EQ(window.getPageHeading(), QString::fromStdString(page->getScriptType()->getTestRunningTitle()));
    const auto& rows = page->getRows();
    ASSERT_EQ(rows.size(), page->getScriptType()->getDiagnosticTestRuns().size());
    ASSERT_GE(rows.size(), 2u);
    // The first test runs and waits for its first step; the others are queued.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows[0]->getTestStatus()->text() == text("TestRunningPage.running"); }, 10000));
    EXPECT_EQ(rows[0]->getTestPercent()->text(), "1 %");
    EXPECT_EQ(page->getCurrentTestProgressLabel()->text(), text("TestRunningPage.testRunning"));
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->getTestStatus()->text(), text("TestRunningPage.queued")) << i;
        EXPECT_EQ(rows[i]->getTestPercent()->text(), "0 %");
    }
    // Interactive tests: nothing to cancel; the links are off but Exit and Help.
    EXPECT_FALSE(page->getCancelButton()->isEnabled());
    LinkPanel* links = window.getLinkPanel();
    EXPECT_TRUE(links->getLink("exit")->isEnabled());
    if (LinkLabel* help = links->getLink("help")) {
        EXPECT_TRUE(help->isEnabled());
    }
    EXPECT_FALSE(links->getLink("results")->isEnabled());
    stepMode(false);

    answerBoxes("yes-no");
    waitForEnd(*page);
    ASSERT_FALSE(answeredNo.empty());
    const auto runs = page->getScriptType()->getDiagnosticTestRuns();
    ASSERT_EQ(runs.size(), rows.size());
    size_t failed = 0;
    for (const auto& run : runs)
        if (run->test()->localizedName() == answeredNo) {
            EXPECT_TRUE(run->result()->operatorEquals(omrelbind::TestResult::FAIL()));
            ++failed;
        }
    EXPECT_EQ(failed, 1u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->getTestStatus()->text(), resultText(runs[i]->result())) << i;
        EXPECT_EQ(rows[i]->getTestPercent()->text(), "100 %") << i;
        EXPECT_EQ(rows[i]->getProgressBar()->value(), 100) << i;
    }
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->getTestStatus()->palette().color(QPalette::WindowText),
                  WidgetFactory::ColorType::getColorFromType(SorvexTypeMaps::getColorTypeFromTestResult(runs[i]->result())));
    EXPECT_EQ(logged("MessageBox event message: "), answered.size());
    EXPECT_FALSE(page->getEvents().empty());
    finish();

    // The results page with the run's events; the Results link is lit; back leads to the audio page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return &window.getCurrentPage() == &PageType::RESULTS_PAGE; }, 5000));
    auto results = std::dynamic_pointer_cast<TestResultsPage>(window.getPage(PageType::RESULTS_PAGE));
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->getEventList().size(), page->getEvents().size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->getBackLabel() != nullptr && links->getLink("results")->isEnabled(); }, 5000));
    // The test failed by the answer shows the code and the hint its failure reported.
    {
        const auto names = named<GradientLabel>("testName");
        const auto codes = named<GradientLabel>("errorCode");
        ASSERT_EQ(names.size(), codes.size());
        size_t shown = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i]->text().toStdString() != answeredNo) continue;
            ++shown;
            EXPECT_TRUE(QRegularExpression("^[A-Z]{3}-\\d{4}$").match(codes[i]->text()).hasMatch()) << codes[i]->text().toStdString();
        }
        EXPECT_EQ(shown, 1u);
        const auto failedRuns = std::count_if(runs.begin(), runs.end(), [](const auto& r) {
            return r->result()->operatorEquals(omrelbind::TestResult::FAIL());
        });
        size_t hinted = 0;
        for (QWidget* area : named("hintArea")) hinted += area->findChildren<QLabel*>("hintText").isEmpty() ? 0 : 1;
        EXPECT_GE(hinted, static_cast<size_t>(failedRuns));
    }

    // The event log of the run, opened by keyboard and saved both ways.
    resultstest::expectSoundRunLogsEqualGolden(results->getLogLink());
    click(results->getBackLabel());
    EXPECT_TRUE(QTest::qWaitFor([&] { return &window.getCurrentPage() == &PageType::AUDIO_PAGE; }, 5000));
}

namespace {
// A bundle file's entries, key to text (\\uXXXX escapes decoded).
std::map<std::string, std::string> bundleEntries(const fs::path& file) {
    std::map<std::string, std::string> entries;
    std::istringstream in(readText(file));
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        std::string value;
        const std::string raw = line.substr(equals + 1);
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw.compare(i, 2, "\\u") == 0 && i + 6 <= raw.size()) {
                value += QString(QChar(static_cast<char16_t>(std::stoi(raw.substr(i + 2, 4), nullptr, 16)))).toStdString();
                i += 5;
            } else {
                value += raw[i];
            }
        }
        entries[line.substr(0, equals)] = value;
    }
    return entries;
}

// The English sentences a German user must not meet: the sample machine's English texts of its
// tests and devices (names of products aside), and the English bundle texts the German bundle
// says otherwise; only texts of two words or more.
std::set<std::string> englishSentences() {
    std::set<std::string> english;
    auto keep = [&](const std::string& t) {
        if (t.find(' ') != std::string::npos) english.insert(t);
    };
    const std::string xml = readText(machinetest::sampleMachine());
    static const std::regex tag("<(step|event|box|test|device)\\b[^>]*>");
    static const std::regex attribute("\\b(progress|message|tip|title|description|name)=\"([^\"]*)\"");
    for (auto t = std::sregex_iterator(xml.begin(), xml.end(), tag); t != std::sregex_iterator(); ++t) {
        const std::string element = t->str();
        const bool device = (*t)[1] == "device";
        for (auto a = std::sregex_iterator(element.begin(), element.end(), attribute); a != std::sregex_iterator(); ++a)
            if (!(device && (*a)[1] == "name")) keep(StringUtil::replaceAll(StringUtil::replaceAll((*a)[2], "&amp;", "&"), "&apos;", "'"));
    }
    const auto en = bundleEntries(vntrtest::installTree() / "Resources/qel.properties");
    const auto de = bundleEntries(vntrtest::installTree() / "Resources/qel_de.properties");
    for (const auto& [key, value] : en)
        if (auto g = de.find(key); g != de.end() && g->second != value) keep(value);
    return english;
}
}  // namespace

// The German road: a device test that asks a question, its rows, the results and the event log,
// with the program set to German: no English sentence of the sample machine or of the bundles
// reaches the user.
TEST_F(RunningPage, TheGermanRoadMeetsNoEnglishSentence) {
    // The program's start: the configuration read, then the engine told the language.
    staged.writeConfig({{"vntrinc.customer", "linux"}, {"vntrinc.language", "de"}});
    Msg::initialise();
    DiagnosticAgent::getInstance().setLanguage("de");
    QELWindow& window = openWindow("linux", "de");
    auto confirmation = confirm(window, std::make_shared<DeviceScriptType>(tested(SOUND), &DiagnosticAgent::getInstance()));
    auto page = start(window, *confirmation);
    ASSERT_NE(page, nullptr);
    std::vector<std::string> seen;
    answerBoxes("yes-no");
    waitForEnd(*page);
    for (const QString& state : states(*page)) seen.push_back(state.toStdString());
    seen.push_back(page->getCurrentTestProgressLabel()->text().toStdString());
    finish();
    ASSERT_FALSE(answeredNo.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return &window.getCurrentPage() == &PageType::RESULTS_PAGE; }, 5000));
    auto results = std::dynamic_pointer_cast<TestResultsPage>(window.getPage(PageType::RESULTS_PAGE));
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->getBackLabel() != nullptr; }, 5000));
    QTest::qWait(100);

    seen.insert(seen.end(), answered.begin(), answered.end());
    seen.insert(seen.end(), answeredMessages.begin(), answeredMessages.end());
    for (const auto& line : machinetest::logLines(staged.logFile(), "Progress Event: ")) seen.push_back(line);
    // Not findChildren<GradientLabel*>: a class without a meta-object of its own matches every widget.
    for (QWidget* w : window.getShell()->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w)) seen.push_back(label->text().toStdString());
        if (auto* label = dynamic_cast<GradientLabel*>(w)) seen.push_back(label->text().toStdString());
    }
    auto events = results->getEventList();
    seen.push_back(MessageEventGroupParser::getInstance().getMessageEventGroupsTextLog(events, false));
    EXPECT_GT(answered.size(), 0u);

    const auto english = englishSentences();
    ASSERT_GT(english.size(), 100u);
    for (const std::string& text : seen)
        for (const std::string& sentence : english)
            EXPECT_EQ(text.find(sentence), std::string::npos) << "English \"" << sentence << "\" in: " << text;
    // And the road went through German texts: the question of the failed test, its hint.
    const std::string all = [&] {
        std::string joined;
        for (const auto& t : seen) joined += t + "\n";
        return joined;
    }();
    EXPECT_NE(all.find("Haben Sie"), std::string::npos);
    EXPECT_NE(all.find("Prüfen Sie"), std::string::npos);
    // A row's state and a running page's heading read as German: the verb differs between them.
    EXPECT_EQ(text("TestRunningPage.running").toStdString(), "Läuft");
    EXPECT_EQ(FileScriptType(ScriptFactory::MOTHERBOARD_SCRIPT(), &DiagnosticAgent::getInstance()).getTestRunningTitle(),
              "Es laufen die Hauptplatinentests");
}

namespace {

// Times from the moment a widget is disabled (setEnabled sends it the change at once), not from
// when a test gets to see it.
class SinceDisabled : public QObject {
public:
    explicit SinceDisabled(QWidget* widget) : widget(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange && !widget->isEnabled()) timer.start();
        return false;
    }
    QWidget* widget;
    QElapsedTimer timer;
};

}  // namespace

// The pause before the results: the window keeps working, and the switch comes no earlier than
// 1.5 s after the end. The end disables Cancel just before the pause begins, so the time is taken
// from there, however late the test gets to look.
TEST_F(RunningPage, TheResultsFollowTheEndAfterThePause) {
    QELWindow& window = openWindow();
    auto confirmation = confirm(window, std::make_shared<DeviceScriptType>(tested(DISK_1), &DiagnosticAgent::getInstance()));
    auto page = start(window, *confirmation);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->getCancelButton(), nullptr);
    SinceDisabled sinceEnd(page->getCancelButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->getCancelButton()->isEnabled(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return redirects() == 1; }, 10000));
    ASSERT_TRUE(sinceEnd.timer.isValid());
    EXPECT_GE(sinceEnd.timer.elapsed(), AbstractTestRunningPage::REDIRECT_DELAY_MS - 100);
    QTest::qWait(300);
    EXPECT_EQ(redirects(), 1u);  // EXITED and the end of Script::run: one redirect
}

TEST_F(RunningPage, CancelAbortsOnceAndTheRunEnds) {
    QELWindow& window = openWindow();
    auto confirmation = confirm(window, std::make_shared<DeviceScriptType>(tested(DISK_1), &DiagnosticAgent::getInstance()));
    stepMode(true);
    auto page = start(window, *confirmation);
    ASSERT_NE(page, nullptr);
    QAbstractButton* cancel = page->getCancelButton();
    ASSERT_TRUE(cancel->isEnabled());
    // The engine takes an abort only while its script runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->getScript()->state()->operatorEquals(omrelbind::TestState::RUNNING()); }, 10000));
    omreltest::startCallLog();
    QTest::keyClick(cancel, Qt::Key_Space);
    EXPECT_FALSE(cancel->isEnabled());
    QTest::mousePress(cancel, Qt::RightButton);  // disabled: nothing more
    EXPECT_EQ(cancel->parentWidget()->parentWidget()->cursor().shape(), Qt::WaitCursor);
    waitForEnd(*page);
    stepMode(false);
    EXPECT_EQ(omreltest::callsOf(omreltest::takeCallLog(), "Script_abort").size(), 1u);
    EXPECT_EQ(logged("The script has been cancelled by the user.  Script: omrelbind::Script@"), 1u);
    // Stopped before any step: the script ends aborted, no test has passed.
    EXPECT_TRUE(page->getScript()->result()->operatorEquals(omrelbind::TestResult::USERABORTED()));
    const QString aborted = resultText(omrelbind::TestResult::USERABORTED());
    for (const QString& state : states(*page))
        EXPECT_TRUE(state == aborted || state == text("TestRunningPage.queued")) << state.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return redirects() == 1; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return &QELWindow::getInstance().getCurrentPage() == &PageType::RESULTS_PAGE; }, 5000));
}

// Holds the run thread just before Script::run until released.
struct RunGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;

    void hold() {
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool isHeld() {
        std::lock_guard lock(mutex);
        return held;
    }
};

// Cancel pressed while the engine has not yet begun the script (it ignores an abort then): the
// cancel is kept and sent once the script begins, before its first step (the step mode would
// hold that step for ever); the rows end aborted and the results follow.
TEST_F(RunningPage, ACancelBeforeTheScriptBeginsIsNotLost) {
    auto gate = std::make_shared<RunGate>();
    AbstractTestRunningPage::beforeScriptRun = [gate] { gate->hold(); };
    struct Release {
        std::shared_ptr<RunGate> gate;
        ~Release() { gate->release(); }
    } releaseAtEnd{gate};
    QELWindow& window = openWindow();
    auto confirmation = confirm(window, std::make_shared<DeviceScriptType>(tested(DISK_1), &DiagnosticAgent::getInstance()));
    stepMode(true);
    auto page = start(window, *confirmation);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->isHeld(); }, 10000));
    omreltest::startCallLog();
    QAbstractButton* cancel = page->getCancelButton();
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(page->getScript()->state()->operatorEquals(omrelbind::TestState::RUNNING()));
    EXPECT_EQ(logged("The script has been cancelled by the user.  Script: omrelbind::Script@"), 1u);
    // Only the held run thread is left: an abort sent now would have reached the idle engine.
    EXPECT_TRUE(QTest::qWaitFor([] { return RunWorkers::running() == 1; }, 5000));
    gate->release();
    waitForEnd(*page);
    stepMode(false);
    EXPECT_EQ(omreltest::callsOf(omreltest::takeCallLog(), "Script_abort").size(), 1u);
    EXPECT_TRUE(page->getScript()->result()->operatorEquals(omrelbind::TestResult::USERABORTED()));
    const QString aborted = resultText(omrelbind::TestResult::USERABORTED());
    QStringList rows = states(*page);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0], aborted);  // begun, stopped before its first step
    for (const QString& state : rows)
        EXPECT_TRUE(state == aborted || state == text("TestRunningPage.queued")) << state.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return redirects() == 1; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return &QELWindow::getInstance().getCurrentPage() == &PageType::RESULTS_PAGE; }, 5000));
}

// Exit while the script waits mid-run, answered Yes: the engine and the run's threads stop and the
// program ends with 0 inside the time the shutdown gives the engine; the written scripts are gone.
TEST_F(RunningPage, ExitDuringARunEndsWithinTheShutdownBound) {
    QELWindow& window = openWindow();
    auto confirmation = confirm(window, std::make_shared<DeviceScriptType>(tested(DISK_1), &DiagnosticAgent::getInstance()));
    stepMode(true);
    auto page = start(window, *confirmation);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->getScript()->state()->operatorEquals(omrelbind::TestState::RUNNING()); }, 10000));
    EXPECT_GT(RunWorkers::running(), 0u);
    QString question;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QDialog* d = openBox();
        if (!d || !question.isEmpty()) return;
        question = d->findChild<QLabel*>("message") ? d->findChild<QLabel*>("message")->text() : d->windowTitle();
        QTest::keyClick(d, Qt::Key_Return);
    });
    answer.start(20);
    QElapsedTimer elapsed;
    elapsed.start();
    QTest::keyClick(window.getLinkPanel()->getLink("exit"), Qt::Key_Return);
    std::optional<int> code;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (code = Ui::takeExitRequest()).has_value(); }, 40000));
    EXPECT_EQ(question, text("QELWindow.exitConfirmation"));
    EXPECT_EQ(code, std::optional<int>(0));
    EXPECT_LT(elapsed.elapsed(), QELWindow::engineStopTimeout.count());
    EXPECT_EQ(logged("The engine did not stop in time; closing anyway."), 0u);
    // A clean exit: the run ended before the engine released its objects, so nothing asked the
    // engine through a released one, and nothing went wrong.
    EXPECT_EQ(logged("stale handle"), 0u);
    {
        std::istringstream log(readText(staged.logFile()));
        for (std::string line; std::getline(log, line);) EXPECT_FALSE(line.starts_with("ERROR")) << line;
    }
    EXPECT_EQ(RunWorkers::running(), 0u);
    EXPECT_TRUE(QELWindow::isExited());
    std::set<std::string> scripts;
    for (const auto& e : fs::directory_iterator(staged / "scripts")) scripts.insert(e.path().filename());
    EXPECT_EQ(scripts, (std::set<std::string>{"motherboard.xml", "system.xml", "test.xml"}));
}

// Script::run failing: an error dialog with the failure, then the results.
TEST_F(RunningPage, AFailingRunShowsItsFailureThenTheResults) {
    QELWindow& window = openWindow();
    auto confirmation = confirm(window, std::make_shared<DeviceScriptType>(tested(DISK_1), &DiagnosticAgent::getInstance()));
    omreltest::injectFailure("Script_run", -5);
    size_t redirectsBefore = 99;
    QString message;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QDialog* d = openBox()) {
            redirectsBefore = redirects();
            message = d->findChild<QLabel*>("message")->text();
            pressButton(d, 0);
        }
    });
    answer.start();
    QTest::mousePress(confirmation->getYesButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return redirects() == 1; }, 10000));
    EXPECT_EQ(redirectsBefore, 0u);
    EXPECT_TRUE(message.contains("Script_run")) << message.toStdString();
    EXPECT_EQ(logged("The test script failed: "), 1u);
}

// The motherboard script: the progress window while the page is built, two passes whose rows
// restart, and no refused percentage in the log.
TEST_F(RunningPage, TheMotherboardScriptRunsTwoPassesBehindTheProgressWindow) {
    QELWindow& window = openWindow();
    auto motherboard = std::make_shared<FileScriptType>(ScriptFactory::MOTHERBOARD_SCRIPT(), &DiagnosticAgent::getInstance());
    auto confirmation = confirm(window, motherboard);
    stepMode(true);
    QTest::mousePress(confirmation->getYesButton(), Qt::LeftButton);
    EXPECT_NE(findProgressShell(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return findProgressShell() == nullptr; }, 10000));
    auto page = std::dynamic_pointer_cast<AdvTestRunningPage>(window.getPage(PageType::TEST_RUNNING_PAGE));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->getScript()->passes(), 2);
    stepMode(false);
    waitForEnd(*page);
    for (const auto& row : page->getRows()) EXPECT_EQ(row->getTestPercent()->text(), "100 %");
    const size_t rows = page->getRows().size();
    // A row's shading ends in its closing cell over the row's whole height, never in a thin band.
    const auto closings = window.getShell()->findChildren<QWidget*>("closingCell");
    EXPECT_EQ(closings.size(), static_cast<qsizetype>(rows));
    for (QWidget* closing : closings) {
        int matched = 0;
        for (QLabel* name : window.getShell()->findChildren<QLabel*>("testDescription")) {
            QWidget* cell = name->parentWidget();
            if (cell->parentWidget() != closing->parentWidget() || cell->y() != closing->y()) continue;
            ++matched;
            EXPECT_EQ(closing->height(), cell->height());
        }
        EXPECT_EQ(matched, 1);
    }
    finish();
    // Each pass's percentages were shown: a row went from 100 back to 0 or 1 once per later pass.
    EXPECT_EQ(logged("Runtime Exception occured during the PercentChangeEvent"), 0u);
    EXPECT_EQ(logged(" -*Current Percent*-: 0%"), rows);
}

// The NORVANE loop-count box opens on the passes the run then does: the motherboard script's own
// two, one where a script names none, and a count that is not among the box's items. The text the
// box opens with leaves the scenario as it is.
TEST_F(RunningPage, TheLoopCountBoxOpensOnThePassesTheRunDoes) {
    const fs::path file = staged / "scripts/motherboard.xml";
    const std::string shipped = readText(file), two = "passes=\"2\"";
    ASSERT_NE(shipped.find(two), std::string::npos);
    QELWindow& window = openWindow("norvane");
    answerBoxes();
    const std::pair<std::string, int> cases[] = {{two, 2}, {"", 1}, {"passes=\"3\"", 3}};
    for (const auto& [attribute, passes] : cases) {
        SCOPED_TRACE(passes);
        std::string script = shipped;
        vntrtest::writeFile(file, script.replace(script.find(two), two.size(), attribute));
        auto motherboard = std::make_shared<FileScriptType>(ScriptFactory::MOTHERBOARD_SCRIPT(), &DiagnosticAgent::getInstance());
        auto confirmation = confirm(window, motherboard);
        ASSERT_NE(confirmation, nullptr);
        QComboBox* box = confirmation->getLoopCountBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->currentText().toStdString(), std::to_string(passes));
        EXPECT_EQ(motherboard->getLoopCount(), 1);
        const size_t started = logged("  -*Current Test State*-: RUNNING"), ended = redirects();
        auto page = start(window, *confirmation);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->getScript()->passes(), passes);
        waitForEnd(*page);
        // Each test starts once a pass.
        EXPECT_EQ(logged("  -*Current Test State*-: RUNNING") - started, page->getRows().size() * passes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return redirects() > ended; }, 20000));
    }
}

// The two-pass run names the pass that runs, on one line beside the percent; a test's row in the
// second pass starts again, running from the beginning with the activity of a running test, not at
// the first pass's 100 % and last message, and the rows it has not reached are queued again. At the
// end, with Cancel off, the title band and the status line say that the run has ended. In English
// and in German.
class SecondPass : public RunningPage, public ::testing::WithParamInterface<const char*> {};

TEST_P(SecondPass, TheSecondPassIsNamedAndItsRowsStartAgain) {
    QELWindow& window = openWindow("linux", GetParam());
    auto motherboard = std::make_shared<FileScriptType>(ScriptFactory::MOTHERBOARD_SCRIPT(), &DiagnosticAgent::getInstance());
    auto confirmation = confirm(window, motherboard);
    stepMode(true);
    QTest::mousePress(confirmation->getYesButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return findProgressShell() == nullptr; }, 10000));
    auto page = std::dynamic_pointer_cast<AdvTestRunningPage>(window.getPage(PageType::TEST_RUNNING_PAGE));
    ASSERT_NE(page, nullptr);
    auto caption = [&] {
        auto* label = window.getShell()->findChild<QLabel*>("overallCaption");
        return label ? label->text() : QString();
    };
    auto passOf = [](int pass) {
        return text("TestRunningPage.overallProgressPass").replace("{0}", QString::number(pass)).replace("{1}", "2");
    };
    auto parked = [] { return bindings::invoke(VNTR_OMREL_ENTRY("__script_awaitParked"), {bindings::I(0)}).str(); };
    EXPECT_EQ(caption(), passOf(1));
    // One line beside the percent.
    const auto oneLine = [&](const char* when) {
        auto* label = window.getShell()->findChild<QLabel*>("overallCaption");
        ASSERT_NE(label, nullptr);
        QCoreApplication::processEvents();
        EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing()) << when << ": " << label->text().toStdString();
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << when;
        EXPECT_LE(label->geometry().right(), page->getOverallPercentLabel()->geometry().left()) << when;
    };
    oneLine("first pass");
    bool second = false;
    for (int step = 0; step < 500 && !second; ++step) {
        // Parked before an action: what the engine said so far has been posted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !parked().empty(); }, 10000));
        QCoreApplication::processEvents();
        second = caption() == passOf(2);
        if (!second) bindings::invoke(VNTR_OMREL_ENTRY("__script_advance"), {bindings::I(1)});
    }
    ASSERT_TRUE(second);
    int running = 0;
    for (const auto& row : page->getRows()) {
        if (row->getTestStatus()->text() != text("TestRunningPage.running")) continue;
        ++running;
        EXPECT_NE(row->getTestPercent()->text(), "100 %");
        EXPECT_LT(row->getProgressBar()->value(), 100);
    }
    EXPECT_EQ(running, 1);
    for (const auto& row : page->getRows()) {
        if (row->getTestStatus()->text() == text("TestRunningPage.running")) continue;
        EXPECT_EQ(row->getTestStatus()->text(), text("TestRunningPage.queued"));
        EXPECT_EQ(row->getTestPercent()->text(), "0 %");
        EXPECT_EQ(row->getProgressBar()->value(), 0);
        EXPECT_EQ(row->getImageTestStatus()->pixmap().cacheKey(), ImageManager::getImage("na-small.gif", true).cacheKey());
    }
    EXPECT_EQ(page->getCurrentTestProgressLabel()->text(), text("TestRunningPage.testRunning"));
    oneLine("second pass");
    auto* band = window.getShell()->findChild<GradientLabel*>("pageDescription");
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->text(), text("TestRunningPage.stopDescription"));
    stepMode(false);
    waitForEnd(*page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->getCancelButton()->isEnabled(); }, 5000));
    EXPECT_EQ(band->text(), text("TestRunningPage.runEndedDescription"));
    EXPECT_EQ(window.getStatus(), text("TestRunningPage.runEndedDescription"));
    finish();
}

INSTANTIATE_TEST_SUITE_P(Languages, SecondPass, ::testing::Values("en", "de"));

// Every option against each button, the close box and Escape.
TEST_F(RunningPage, BoxAnswersFollowTheButtons) {
    openWindow();
    struct Case {
        int32_t option;
        int press;  // a button; -1 close box, -2 Escape
        int32_t answer;
    };
    const Case cases[] = {
        {MessageBox::OK(), 0, MessageBox::RET_OK()},           {MessageBox::OK(), -1, MessageBox::RET_OK()},
        {MessageBox::OK(), -2, MessageBox::RET_OK()},          {MessageBox::OK_CANCEL(), 0, MessageBox::RET_OK()},
        {MessageBox::OK_CANCEL(), 1, MessageBox::RET_CANCEL()}, {MessageBox::OK_CANCEL(), -1, MessageBox::RET_CANCEL()},
        {MessageBox::YES_NO(), 0, MessageBox::RET_YES()},      {MessageBox::YES_NO(), 1, MessageBox::RET_NO()},
        {MessageBox::YES_NO(), -1, MessageBox::RET_NO()},      {MessageBox::YES_NO(), -2, MessageBox::RET_NO()},
        {MessageBox::YES_NO_CANCEL(), 0, MessageBox::RET_YES()}, {MessageBox::YES_NO_CANCEL(), 1, MessageBox::RET_NO()},
        {MessageBox::YES_NO_CANCEL(), 2, MessageBox::RET_CANCEL()}, {MessageBox::YES_NO_CANCEL(), -1, MessageBox::RET_CANCEL()},
        {MessageBox::YES_NO_RETRY(), 0, MessageBox::RET_YES()}, {MessageBox::YES_NO_RETRY(), 1, MessageBox::RET_NO()},
        {MessageBox::YES_NO_RETRY(), 2, MessageBox::RET_RETRY()}, {MessageBox::YES_NO_RETRY(), -1, MessageBox::RET_RETRY()},
        {MessageBox::YES_NO_RETRY(), -2, MessageBox::RET_RETRY()}, {77, 0, MessageBox::RET_CANCEL()},
    };
    MessageBoxMonitor monitor;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + " " + std::to_string(c.press));
        std::vector<int32_t> sent;
        MessageBoxMonitor::Box box;
        box.type = MessageBox::CONFIRM();
        box.option = c.option;
        box.lookAndFeel = MessageBox::LF_PLAIN();
        box.title = "Question";
        box.message = "Well?";
        box.sendReturn = [&](int32_t code) { sent.push_back(code); };
        size_t buttons = 0;
        vntrtest::whenLoopRuns([&] {
            QDialog* d = openBox();
            if (!d) return;
            buttons = d->findChildren<QPushButton*>().size();
            if (c.press >= 0)
                pressButton(d, c.press);
            else if (c.press == -1)
                d->close();
            else
                QTest::keyClick(d, Qt::Key_Escape);
        }, 50);
        monitor.runDialog(box);
        EXPECT_EQ(sent, std::vector<int32_t>{c.answer});
        EXPECT_EQ(buttons, MessageBoxMonitor::getButtonOptions(c.option).size());
    }
    EXPECT_EQ(logged("Unknown message box option: 77"), 1u);
}

TEST_F(RunningPage, AnInputBoxSendsTheTextOrNothingWithItsAnswer) {
    openWindow();
    MessageBoxMonitor monitor;
    for (bool ok : {true, false}) {
        std::vector<std::string> calls;
        MessageBoxMonitor::Box box;
        box.type = MessageBox::INPUT();
        box.title = "Name";
        box.message = "Your name?";
        box.setInput = [&](const std::string& t) { calls.push_back("input " + t); };
        box.sendReturn = [&](int32_t code) { calls.push_back("return " + std::to_string(code)); };
        vntrtest::whenLoopRuns([&] {
            auto* d = qobject_cast<QInputDialog*>(openBox());
            if (!d) return;
            d->setTextValue("Vantrel");
            if (ok)
                d->accept();
            else
                d->reject();
        }, 50);
        monitor.runDialog(box);
        const std::vector<std::string> expected =
            ok ? std::vector<std::string>{"input Vantrel", "return " + std::to_string(MessageBox::RET_OK())}
               : std::vector<std::string>{"input ", "return " + std::to_string(MessageBox::RET_CANCEL())};
        EXPECT_EQ(calls, expected) << ok;
    }
}

// A box the engine withdraws closes; two boxes of two threads: the later opens over the first and
// is answered first; a box raised on the UI thread opens at once.
TEST_F(RunningPage, WithdrawnAndNestedBoxes) {
    openWindow();
    auto first = std::make_shared<MessageBoxMonitor>();
    auto second = std::make_shared<MessageBoxMonitor>();
    std::mutex mutex;
    std::vector<std::string> sent;
    auto boxOf = [&](const std::string& title) {
        MessageBoxMonitor::Box box;
        box.type = MessageBox::CONFIRM();
        box.option = MessageBox::YES_NO();
        box.title = title;
        box.sendReturn = [&sent, &mutex, title](int32_t code) {
            std::lock_guard lock(mutex);
            sent.push_back(title + " " + std::to_string(code));
        };
        return box;
    };
    // The steps run from a timer: an open dialog's loop runs inside whatever the test waits in.
    int step = 0;
    std::vector<std::string> seen;
    std::thread engine, a, b;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QDialog* open = openBox();
        const std::string title = open ? open->windowTitle().toStdString() : "";
        if (step == 0 && title == "withdrawn") {  // withdrawn: the dialog closes, nothing is sent
            seen.push_back(title);
            std::thread([&] { first->abortMessageBox(); }).join();
            step = 1;
        } else if (step == 2 && title == "A") {  // B opens over A
            seen.push_back(title);
            b = std::thread([&] { second->showBox(boxOf("B")); });
            step = 3;
        } else if (step == 3 && title == "B") {
            seen.push_back(title);
            pressButton(open, 1);
            step = 4;
        } else if (step == 4 && title == "A") {
            seen.push_back(title);
            pressButton(open, 0);
            step = 5;
        }
    });
    driver.start();
    std::atomic<bool> withdrawnDone{false};
    engine = std::thread([&] {
        first->showBox(boxOf("withdrawn"));
        withdrawnDone = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return withdrawnDone.load(); }, 5000));
    engine.join();
    EXPECT_TRUE(sent.empty());
    step = 2;
    std::atomic<bool> aDone{false};
    a = std::thread([&] {
        first->showBox(boxOf("A"));
        aDone = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return aDone.load(); }, 5000));
    a.join();
    b.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"withdrawn", "A", "B", "A"}));
    EXPECT_EQ(sent, (std::vector<std::string>{"B " + std::to_string(MessageBox::RET_NO()), "A " + std::to_string(MessageBox::RET_YES())}));
}

// A test of a module that changes the screen: its end minimises and restores the window once.
TEST_F(RunningPage, AScreenChangingTestMinimisesAndRestoresOnce) {
    class Recording : public WindowControl {
    public:
        void minimize() override { calls.push_back("minimize"); }
        void restore() override { calls.push_back("restore"); }
        std::vector<std::string> calls;
    };
    auto recording = std::make_shared<Recording>();
    WindowControl::install(recording);
    std::string props = readText(staged / "Configuration/sorvex.properties");
    props = std::regex_replace(props, std::regex("minimizeUIModule=[^\n]*"), "");
    vntrtest::writeFile(staged / "Configuration/sorvex.properties", props + "\nminimizeUIModule=vntrsmart@other\n");
    QELWindow& window = openWindow();
    auto confirmation = confirm(window, std::make_shared<DeviceScriptType>(tested(DISK_1), &DiagnosticAgent::getInstance()));
    auto page = start(window, *confirmation);
    ASSERT_NE(page, nullptr);
    finish();
    size_t smart = 0;
    for (const auto& run : page->getScriptType()->getDiagnosticTestRuns())
        smart += run->test()->module() && run->test()->module()->guid() == "vntrsmart";
    std::vector<std::string> expected;
    for (size_t i = 0; i < smart; ++i) expected.insert(expected.end(), {"minimize", "restore"});
    EXPECT_EQ(recording->calls, expected);
    WindowControl::install(nullptr);
}

TEST_F(RunningPage, TimeLeftTexts) {
    openWindow("kvo_rss");
    auto key = [](const char* k, const std::string& n = "") {
        return StringUtil::replaceAll(Msg::getString(k), "{0}", n);
    };
    struct Case {
        int64_t elapsed;
        int percent;
        std::string text;
    };
    const Case cases[] = {
        {10000, 0, key("TestRunningPage.calculating")},
        {20000, 0, key("TestRunningPage.hours", "2")},  // 0.01 % a second: 9,980 s left
        {90000, 50, key("TestRunningPage.minutesAndSeconds", "30")},
        {1050, 100, key("TestRunningPage.oneSecond")},
        {100, 100, key("TestRunningPage.calculating")},
        {-5, 10, key("TestRunningPage.calculating")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AbstractTestRunningPage::timeLeftText(c.elapsed, c.percent), c.text) << c.elapsed << " " << c.percent;
    struct Split {
        int h, m, s;
        std::string text;
    };
    const Split splits[] = {
        {3, 10, 0, key("TestRunningPage.hours", "3")},        {1, 4, 0, key("TestRunningPage.oneHour")},
        {1, 7, 0, key("TestRunningPage.hoursAndMinutes", "5")}, {0, 13, 0, key("TestRunningPage.minutes", "10")},
        {0, 7, 59, key("TestRunningPage.minutes", "7")},      {0, 1, 33, key("TestRunningPage.minutesAndSeconds", "30")},
        {0, 1, 4, key("TestRunningPage.oneMinute")},          {0, 0, 14, key("TestRunningPage.seconds", "10")},
        {0, 0, 7, key("TestRunningPage.seconds", "7")},       {0, 0, 1, key("TestRunningPage.oneSecond")},
        {-1, -1, -1, key("TestRunningPage.oneSecond")},
    };
    for (const Split& s : splits)
        EXPECT_EQ(AbstractTestRunningPage::createTimeRemainingString(s.h, s.m, s.s), s.text) << s.h << ":" << s.m << ":" << s.s;
}

// The progress window of the start closes even when the window has moved on before the closer
// looked.
TEST_F(RunningPage, TheProgressWindowClosesWhenThePageMovesOn) {
    QELWindow& window = openWindow();
    auto motherboard = std::make_shared<FileScriptType>(ScriptFactory::MOTHERBOARD_SCRIPT(), &DiagnosticAgent::getInstance());
    auto confirmation = confirm(window, motherboard);
    stepMode(true);
    QTest::mousePress(confirmation->getYesButton(), Qt::LeftButton);
    ASSERT_NE(findProgressShell(), nullptr);
    window.showPage(PageType::MAIN_PAGE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return findProgressShell() == nullptr; }, 5000));
    stepMode(false);
}

// A row's bar shows the percentage within 0..100 whatever number reaches it: Qt would ignore a
// value outside its range and leave the bar where it stood. (The engine's percent events hold
// 0..100 already; this is the bar's own guard.)
TEST(AdvancedRowBar, APercentageOutsideTheRangeIsClamped) {
    QProgressBar bar;
    bar.setRange(0, 100);
    const struct {
        int given, shown;
    } cases[] = {{50, 50}, {150, 100}, {40, 40}, {-5, 0}, {100, 100}, {INT_MIN, 0}, {INT_MAX, 100}};
    for (const auto& c : cases) {
        PercentMonitor::setBar(&bar, c.given);
        EXPECT_EQ(bar.value(), c.shown) << c.given;
    }
}
