// The results page for finished runs of the results machine: the rows of every kind of outcome,
// error codes, hints, devices with and without properties or runs, the back links, a second
// run; and the cached scenario it shows.

#include "ResultsTestSupport.h"

#include "PageType.h"
#include "TestResult.h"
#include "runtime/PropertiesFile.h"
#include "scripts/CachedScriptType.h"
#include "widgets/GradientLabel.h"

using namespace resultstest;

namespace {

struct Row {
    std::string image, text, name, code;
    QColor color;
};

QColor colorOf(const char* type) { return WidgetFactory::ColorType::getColorFromType(type); }

class ResultsPage : public FinishedRuns {
protected:
    // The rows of the page, in order.
    std::vector<Row> rows() const {
        auto images = named<QLabel>("resultImage");
        auto texts = named<QLabel>("resultText");
        auto names = named<GradientLabel>("testName");
        auto codes = named<GradientLabel>("errorCode");
        EXPECT_EQ(images.size(), texts.size());
        EXPECT_EQ(names.size(), texts.size());
        EXPECT_EQ(codes.size(), texts.size());
        std::vector<Row> r;
        for (size_t i = 0; i < texts.size() && i < names.size() && i < codes.size() && i < images.size(); ++i)
            r.push_back({images[i]->property("imageName").toString().toStdString(), texts[i]->text().toStdString(),
                         names[i]->text().toStdString(), codes[i]->text().toStdString(),
                         texts[i]->palette().color(QPalette::WindowText)});
        return r;
    }
    // The hint texts of each hint area, in order.
    std::vector<std::vector<std::string>> hints() const {
        std::vector<std::vector<std::string>> all;
        for (QWidget* area : named("hintArea")) {
            all.emplace_back();
            for (QLabel* l : area->findChildren<QLabel*>("hintText")) all.back().push_back(l->text().toStdString());
        }
        return all;
    }
    static std::vector<std::string> suggestions() {
        std::vector<std::string> s;
        for (const QString& piece : text("TestResultPage.modemSuggestions").split('@', Qt::SkipEmptyParts))
            s.push_back(piece.toStdString());
        return s;
    }
};

}  // namespace

// One run with every kind of outcome: each row's image, text, colour, name and code, the hints of
// the failed rows (the modem suggestions first, then the run's own distinct tips in arrival order),
// and under a passed row its own account of what it tested (its last informative message).
TEST_F(ResultsPage, EveryOutcomeHasItsRow) {
    QELWindow& window = open();
    auto finished = run({{"disk1", "disk.read"}, {"disk1", "disk.scan"}, {"disk1", "disk.smart"},
                         {"modem", "comm.dialtone"}, {"tuner", "comm.tv"}, {"cd", "optical.read"},
                         {"mouse", "input.slow"}, {"mouse", "input.crash"}});
    hand(window, finished);
    EXPECT_EQ(window.getPageHeading(), text("results"));
    const QColor failed = colorOf("cancelButtonColor"), passed = colorOf("greenColor"), other = colorOf("yellowColor");
    const QColor link = WidgetFactory::ColorType::LINK.getColor();
    struct Expected {
        const char* image;
        std::string text;
        QColor color;
        const char* name;
        const char* code;
    };
    const Expected expected[] = {
        {"pass-small.gif", text("TestResult.3").toStdString(), passed, "Linear Read Test", "---"},
        {"error-2-small.gif", text("TestResult.5").toStdString(), failed, "Surface Scan Test", "E-5678"},
        {"error-2-small.gif", text("TestResult.5").toStdString(), failed, "SMART Status Test", "S-42"},
        {"help-small.gif", text("TestResultPage.modemBusy").toStdString(), link, "Dial Tone Test", "M-7"},
        {"help-small.gif", text("TestResultPage.noCable").toStdString(), failed, "TV Signal Test", "T-1"},
        // An optical test's name column shows its numbered description.
        {"na-small.gif", text("TestResult.6").toStdString(), failed, "Reads the disc in the drive.", "---"},
        {"na-small.gif", text("TestResult.19").toStdString(), failed, "Pointer Test", "---"},
        {"na-small.gif", text("TestResult.20").toStdString(), other, "Button Test", "---"},
    };
    const auto found = rows();
    ASSERT_EQ(found.size(), std::size(expected));
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].image, expected[i].image);
        EXPECT_EQ(found[i].text, expected[i].text);
        EXPECT_EQ(found[i].color, expected[i].color);
        EXPECT_EQ(found[i].name, expected[i].name);
        EXPECT_EQ(found[i].code, expected[i].code);
    }
    auto modem = suggestions();
    ASSERT_EQ(modem.size(), 3u);
    modem.push_back("Call your telephone company.");
    EXPECT_EQ(hints(), (std::vector<std::vector<std::string>>{
                           {"Every sector was read."}, {"Back up the disk.", "Replace the drive."}, modem}));
    // Row colours start over in every device block.
    auto cells = named("resultCell");
    ASSERT_EQ(cells.size(), found.size());
    EXPECT_EQ(WidgetFactory::getBackground(cells[0]), WidgetFactory::ColorType::EVEN_ROW.getColor());
    EXPECT_EQ(WidgetFactory::getBackground(cells[1]), WidgetFactory::ColorType::ODD_ROW.getColor());
    EXPECT_EQ(WidgetFactory::getBackground(cells[3]), WidgetFactory::ColorType::EVEN_ROW.getColor());
    // No Help and Support on Linux.
    EXPECT_TRUE(named("helpAndSupportArea").empty());
}

// Devices: one with properties to show gets the three information links, one without a property
// group is plain text with its description as tool tip; a device without runs shows its block
// without rows; a scenario without devices shows only the heading and the links.
TEST_F(ResultsPage, DeviceBlocks) {
    QELWindow& window = open();
    auto finished = run({{"disk1", "disk.read"}, {"modem", "comm.dialtone"}, {"odd", "disk.read"}}, {device("mouse")});
    hand(window, finished);
    EXPECT_EQ(named("deviceArea").size(), 4u);
    auto links = named<LinkLabel>("deviceNameLink");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(named<LinkLabel>("deviceInformationLink").size(), 1u);
    EXPECT_EQ(named<LinkLabel>("deviceInformationArrow").size(), 1u);
    auto plain = named<QLabel>("deviceName");
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0]->text().toStdString(), Machine::getDeviceDisplayName(device("modem")));
    EXPECT_EQ(plain[0]->toolTip(), "An internal fax modem");
    // A name with markup stays text.
    EXPECT_EQ(plain[1]->text().toStdString(), Machine::getDeviceDisplayName(device("odd")));
    EXPECT_TRUE(plain[1]->text().startsWith("Disk <b>&"));
    EXPECT_EQ(plain[1]->textFormat(), Qt::PlainText);
    EXPECT_EQ(plain[2]->text().toStdString(), Machine::getDeviceDisplayName(device("mouse")));
    // Column headers for all four devices, rows for three.
    EXPECT_EQ(named<QLabel>("columnTitle").size(), 12u);
    EXPECT_EQ(rows().size(), 3u);

    // The device link opens the information popup.
    click(links[0]);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 3000));
    if (QWidget* popup = QApplication::activeModalWidget()) popup->close();

    auto empty = run({});
    hand(window, empty);
    EXPECT_TRUE(named("deviceArea").empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(named<LinkLabel>("logLink").size(), 1u);
}

// The back links lead to the device page shown last before the build, home before any; the
// Results link shows the same run again.
TEST_F(ResultsPage, BackLinksAndShowingAgain) {
    QELWindow& window = open();
    auto finished = run({{"disk1", "disk.scan"}});
    auto page = hand(window, finished);
    click(page->getBackLabel());
    EXPECT_TRUE(QTest::qWaitFor([&] { return &window.getCurrentPage() == &PageType::MAIN_PAGE; }, 5000));

    ControlListenerHelper::showPageHelper(PageType::STORAGE_PAGE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !named("runTestLink").empty(); }, 5000));
    page = hand(window, finished);
    EXPECT_TRUE(window.getLinkPanel()->getResultsLinkEnabled());
    auto backLinks = named<LinkLabel>("backLink");
    ASSERT_EQ(backLinks.size(), 1u);
    click(backLinks[0]);
    EXPECT_TRUE(QTest::qWaitFor([&] { return &window.getCurrentPage() == &PageType::STORAGE_PAGE; }, 5000));

    const void* old = page->getLogLink();
    click(window.getLinkPanel()->getLink("results"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->getLogLink() != old && window.getPageHeading() == text("results"); }, 5000));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].code, "E-5678");
}

// A second run replaces the first on the same page object; a missing scenario is refused and
// leaves the run shown before.
TEST_F(ResultsPage, ASecondRunReplacesTheFirst) {
    QELWindow& window = open();
    auto first = hand(window, run({{"disk1", "disk.scan"}}));
    auto second = hand(window, run({{"mouse", "input.slow"}, {"mouse", "input.crash"}}));
    EXPECT_EQ(first, second);
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0].name, "Pointer Test");
    auto held = second->getScriptType();
    EXPECT_THROW(TestResultsPage::getInstance(nullptr, {}), NullPointerException);
    EXPECT_EQ(second->getScriptType(), held);
}

// The hints come from the run's message events, also after the engine's events were drained:
// a failed run without tips has no hint row; an empty event array gives "---".
TEST_F(ResultsPage, HintsAndCodesComeFromTheHandedOverEvents) {
    open();
    auto finished = run({{"disk1", "disk.scan"}, {"disk1", "disk.smart"}});
    auto page = TestResultsPage::getInstance(finished.scenario, finished.events);
    auto runs = finished.scenario->getDiagnosticTestRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(page->getUpdatedToolTips(runs[0]), (std::vector<std::string>{"Back up the disk.", "Replace the drive."}));
    EXPECT_TRUE(page->getUpdatedToolTips(runs[1]).empty());
    EXPECT_EQ(page->getErrorCode(runs[0], finished.events), "E-5678");
    EXPECT_EQ(page->getErrorCode(runs[1], finished.events), "S-42");
    EXPECT_EQ(page->getErrorCode(runs[0], {}), "---");
    EXPECT_TRUE(TestResultsPage::isFailedCableTest(runs[0]) == false && TestResultsPage::isFailedDialtoneTest(runs[0]) == false);
}

// ---- The cached scenario ----

TEST_F(ResultsPage, CachedScenarioKeepsTheAnswersOfItsMoment) {
    open();
    auto finished = run({{"disk1", "disk.read"}, {"disk1", "disk.scan"}, {"modem", "comm.dialtone"}});
    finished.scenario->loops = 3;
    auto cached = std::make_shared<CachedScriptType>(finished.scenario);
    finished.scenario->title = "Changed";
    finished.scenario->loops = 7;
    cached->setLoopCount(9);
    EXPECT_EQ(cached->getLoopCount(), 3);
    EXPECT_EQ(cached->getTestConfirmationTitle(), "Results");
    EXPECT_EQ(cached->getTestPrompt(), "Results prompt");
    EXPECT_EQ(cached->getTestRunningTitle(), "Results running");
    EXPECT_EQ(cached->getScriptTestImage(), "harddrive.jpg");
    EXPECT_TRUE(cached->isAnyTestFailure());
    EXPECT_TRUE(cached->isMultipleTestingDevices());
    EXPECT_FALSE(cached->containsInteractiveTests());
    EXPECT_EQ(cached->getCachedScriptType(), finished.scenario);

    auto devices = cached->getAllHardwareDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(cached->getDiagnosticTestRuns(devices[0]).size(), 2u);
    // Runs by guid: another proxy of the same device finds them; numbered names only the very object.
    auto sameDisk = device("disk1");
    EXPECT_EQ(cached->getDiagnosticTestRuns(sameDisk).size(), 2u);
    ASSERT_NE(cached->getUpdatedTestNames(devices[0]), nullptr);
    EXPECT_EQ(cached->getUpdatedTestNames(devices[0])->getTestNameWithIndex(1), "Surface Scan Test");
    EXPECT_EQ(cached->getUpdatedTestNames(sameDisk), nullptr);
    EXPECT_THROW(cached->getUpdatedTestNames(nullptr), NullPointerException);

    EXPECT_EQ(cached->getAllHardwareTests().size(), 3u);
    EXPECT_EQ(cached->getHardwareTest(2)->keyInModule(), "DialToneTest");
    EXPECT_EQ(cached->getHardwareDevice(2)->guid(), "modem");
    EXPECT_TRUE(cached->getDiagnosticTestResult(1)->operatorEquals(omrelbind::TestResult::FAIL()));
    EXPECT_EQ(cached->getDiagnosticTestResult(3), nullptr);
    EXPECT_EQ(cached->getHardwareToolTip(-1), std::vector<std::string>{""});
    EXPECT_THROW(cached->getHardwareTest(3), IllegalArgumentException);
    EXPECT_THROW(cached->getHardwareDevice(-1), IllegalArgumentException);
    EXPECT_GE(logged("Incorrect testRunIndex passed: -1.  The max test run index is: 3"), 1u);

    auto none = std::make_shared<CachedScriptType>(run({}).scenario);
    try {
        none->getHardwareDevice(0);
        ADD_FAILURE() << "no failure";
    } catch (const IllegalArgumentException& e) {
        EXPECT_TRUE(std::string(e.what()).ends_with("less than 0")) << e.what();
    }
    EXPECT_THROW(CachedScriptType(nullptr), NullPointerException);
}

TEST(ShippedBundles, HaveTheTextsOfTheResultsPageAndTheEventLogWindow) {
    const char* keys[] = {"results", "TestResultsPage.description", "TestResultsPage.resultsColumn",
                          "TestResultsPage.testNameColumn", "TestResultsPage.errorCodeColumn", "TestResultsPage.testResults",
                          "TestResultsPage.testResultsToolTip", "deviceInformation", "deviceInformationToolTip",
                          "TestResultPage.modemBusy", "TestResultPage.noCable", "TestResultPage.modemSuggestions",
                          "TestResultsPage.helpAndSupportTip", "TestResultsPage.additionalInformation",
                          "TestResultsPage.helpCtrLogLink", "TestResultsPage.returnToPreviousDeviceCategory",
                          "LogFileWindow.title", "LogFileWindow.saveToolTip", "LogFileWindow.savedFileName",
                          "LogFileWindow.overwriteErrorTitle", "LogFileWindow.fileErrorOverwrite",
                          "LogFileWindow.writeErrorTitle", "LogFileWindow.fileWritePermissionError",
                          "LogFileWindow.fileErrorWriting", "QELWindow.exit", "MessageBox.OK", "MessageBox.CANCEL"};
    for (const char* bundle : {"qel.properties", "qel_de.properties"}) {
        auto texts = PropertiesFile::load(vntrtest::installTree() / "Resources" / bundle);
        for (const char* key : keys) EXPECT_TRUE(texts.get(key)) << bundle << ": " << key;
        for (const char* key : {"LogFileWindow.fileErrorOverwrite", "LogFileWindow.fileWritePermissionError",
                                "LogFileWindow.fileErrorWriting", "TestResultsPage.helpAndSupportTip"})
            EXPECT_NE(texts.get(key).value_or("").find("{0}"), std::string::npos) << bundle << ": " << key;
    }
}
