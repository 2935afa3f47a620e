// The confirmation page for the scenarios the links hand it: hard drive, serial port, optical
// drive, warnings, the NORVANE loop count and the system script.

#include "PagesTestSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>

#include <regex>

#include "Device.h"
#include "Script.h"
#include "Test.h"
#include "TestRun.h"
#include "TestConfirmationPage.h"
#include "engine/IDevice.h"
#include "engine/TestScript.h"
#include "scripts/DeviceScriptType.h"
#include "scripts/FileScriptType.h"
#include "scripts/ScriptFactory.h"
#include "widgets/GradientLabel.h"

using namespace pagestest;

namespace {

const std::string DISK_1 = "{D3E5A0C1-7B2F-4C8A-9E11-000000000020}";
const std::string OPTICAL = "{D3E5A0C1-7B2F-4C8A-9E11-000000000025}";
const std::string COM1 = "{D3E5A0C1-7B2F-4C8A-9E11-000000000018}";
const std::string NIC = "{D3E5A0C1-7B2F-4C8A-9E11-000000000017}";

class ConfirmationPage : public DesktopPages {
protected:
    static std::shared_ptr<IDevice> tested(const std::string& guid) {
        for (const auto& d : Machine::getInstance().getHardwareDevices())
            if (d->getNativeDevice()->guid() == guid) return d;
        ADD_FAILURE() << "no tested device " << guid;
        return nullptr;
    }
    // Activates the scenario as a test link does and waits for the page.
    std::shared_ptr<TestConfirmationPage> confirm(QELWindow& window, const std::shared_ptr<IScriptType>& scenario) {
        auto before = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
        const void* old = before ? before->getYesButton() : nullptr;
        ControlListenerHelper::testConfirmationImplementation(window.getShell(), scenario);
        auto page = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
        EXPECT_NE(page, nullptr);
        if (!page) return page;
        // Built anew: a Yes button other than the last build's.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->getYesButton() != nullptr && page->getYesButton() != old; }, 5000));
        QTest::qWait(50);
        return page;
    }
    std::shared_ptr<IScriptType> device(const std::string& guid) {
        return std::make_shared<DeviceScriptType>(tested(guid), &DiagnosticAgent::getInstance());
    }
    // The table's rows: (column 1, column 2).
    static std::vector<std::pair<std::string, std::string>> rows(const TestConfirmationPage& page) {
        std::vector<std::pair<std::string, std::string>> r;
        if (!page.getDeviceTestComposite()) return r;
        auto cells = page.getDeviceTestComposite()->findChildren<GradientLabel*>("testCell");
        for (qsizetype i = 0; i + 1 < cells.size(); i += 2)
            r.emplace_back(cells[i]->text().toStdString(), cells[i + 1]->text().toStdString());
        return r;
    }
    static std::vector<std::string> engineRuns() {
        std::vector<std::string> runs;
        auto script = omrelbind::Script::getInstance();
        for (auto run = script->firstTestRun(); run; run = script->nextTestRun()) runs.push_back(run->test()->keyInModule());
        return runs;
    }
    static size_t warnings(const QString& key) {
        size_t n = 0;
        for (QLabel* l : QELWindow::getInstance().getShell()->findChildren<QLabel*>("warning"))
            n += l->isVisible() && l->text() == text(key.toUtf8().constData());
        return n;
    }
};

}  // namespace

TEST_F(ConfirmationPage, HardDriveStartsShortAndTheFullButtonRedrawsWithTheLongTest) {
    QELWindow& window = openWindow();
    auto page = confirm(window, device(DISK_1));
    ASSERT_NE(page, nullptr);
    const auto& options = page->getOptionButtons();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_TRUE(options[0]->isChecked());
    EXPECT_FALSE(options[1]->isChecked());
    auto shortScenario = page->currentScriptType();
    ASSERT_NE(dynamic_cast<FileScriptType*>(shortScenario.get()), nullptr);
    const auto shortRows = rows(*page);
    ASSERT_FALSE(shortRows.empty());
    const auto shortRuns = engineRuns();
    QTest::mouseClick(options[1], Qt::LeftButton);
    auto fullScenario = page->currentScriptType();
    EXPECT_NE(fullScenario, shortScenario);
    EXPECT_NE(engineRuns(), shortRuns);
    EXPECT_EQ(rows(*page).size(), engineRuns().size());
    // Clicking the selected button again, or the state change of the deselected one, changes nothing.
    QTest::mouseClick(options[1], Qt::LeftButton);
    EXPECT_EQ(page->currentScriptType(), fullScenario);
    QTest::mouseClick(options[0], Qt::LeftButton);
    EXPECT_NE(page->currentScriptType(), fullScenario);
    EXPECT_EQ(engineRuns(), shortRuns);
    EXPECT_TRUE(page->getYesButton()->isEnabled());
}

// A disk for which the quick test type finds no test (as on a machine whose disk has only the full
// test's kind): the page opens as built, quick chosen, with nothing to confirm; the full option
// brings Yes and No, next after the options for the keyboard, and the table. Back to quick, Yes is
// disabled and the table empty, as when the options leave no scenario.
TEST_F(ConfirmationPage, AnEmptyQuickTestLeadsToYesThroughTheFullOption) {
    std::string types = readText(staged / "scripts/test.xml");
    const std::regex quick("(<testType name=\"shortharddrive\">)[\\s\\S]*?(</testType>)");
    ASSERT_TRUE(std::regex_search(types, quick));
    types = std::regex_replace(types, quick,
                               "$1<testSet capabilities=\"HardDrive\"><test name=\"NoSuchTest\" module=\"vntrdisk\"/></testSet>$2");
    vntrtest::writeFile(staged / "scripts/test.xml", types);
    QELWindow& window = openWindow();
    ControlListenerHelper::testConfirmationImplementation(window.getShell(), device(DISK_1));
    auto page = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto none = named<QLabel>("noTestFound");
            return none.size() == 1 && none[0]->isVisible();
        },
        5000));
    EXPECT_EQ(page->getYesButton(), nullptr);
    EXPECT_EQ(page->getDeviceTestComposite(), nullptr);
    const auto& options = page->getOptionButtons();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_TRUE(options[0]->isChecked());
    // The next control a Tab reaches.
    const auto nextFocus = [](QWidget* w) {
        do w = w->nextInFocusChain();
        while ((w->focusPolicy() & Qt::TabFocus) == 0 || !w->isVisible());
        return w;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::mouseClick(options[1], Qt::LeftButton);
        QAbstractButton* yes = page->getYesButton();
        ASSERT_NE(yes, nullptr);
        ASSERT_NE(page->getNoButton(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return yes->isVisible() && page->getNoButton()->isVisible(); }, 5000));
        EXPECT_TRUE(yes->isEnabled());
        EXPECT_EQ(nextFocus(options[1]), yes);
        EXPECT_EQ(nextFocus(yes), page->getNoButton());
        EXPECT_TRUE(named<QLabel>("noTestFound").empty());
        EXPECT_FALSE(engineRuns().empty());
        EXPECT_EQ(rows(*page).size(), engineRuns().size());
        ASSERT_NE(page->getDeviceTestComposite(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return page->getDeviceTestComposite()->isVisible(); }, 5000));
        QTest::mouseClick(options[0], Qt::LeftButton);
        EXPECT_EQ(page->getYesButton(), yes);
        EXPECT_FALSE(yes->isEnabled());
        EXPECT_TRUE(rows(*page).empty());
        // Not even the headings of an empty table.
        EXPECT_TRUE(page->getDeviceTestComposite()->findChildren<QLabel*>().isEmpty());
    }
}

TEST_F(ConfirmationPage, SerialPortGetsAnUncheckedLoopbackBox) {
    QELWindow& window = openWindow();
    auto page = confirm(window, device(COM1));
    ASSERT_EQ(page->getOptionButtons().size(), 1u);
    EXPECT_FALSE(page->getOptionButtons()[0]->isChecked());
    auto noLoopback = page->currentScriptType();
    EXPECT_NE(dynamic_cast<FileScriptType*>(noLoopback.get()), nullptr);
    QTest::mouseClick(page->getOptionButtons()[0], Qt::LeftButton);
    EXPECT_NE(page->currentScriptType(), noLoopback);
}

TEST_F(ConfirmationPage, SerialPortOfTheQxCustomerHasNoLoopbackBox) {
    QELWindow& window = openWindow("qx");
    auto scenario = device(COM1);
    auto page = confirm(window, scenario);
    EXPECT_TRUE(page->getOptionButtons().empty());
    EXPECT_EQ(page->currentScriptType(), scenario);
}

// A drive with only the CD-RW and DVD capabilities: four media in rank order, all checked.
TEST_F(ConfirmationPage, OpticalMediaBoxesFollowTheDrivesCapabilities) {
    changedMachine({{"capabilities=\"Optical|CDROM|CDR|CDRW|DVD|DVDPLUSRW|DVDMINUSRW|DVDRAM|SATA\"", "capabilities=\"Optical|CDRW|DVD\""}});
    QELWindow& window = openWindow();
    auto page = confirm(window, device(OPTICAL));
    const auto& boxes = page->getOptionButtons();
    ASSERT_EQ(boxes.size(), 4u);
    const char* labels[] = {"AbstractTestConfirmationPage.cdDataCheckBox", "AbstractTestConfirmationPage.cdMusicCheckBox",
                            "AbstractTestConfirmationPage.cdRWCheckBox", "AbstractTestConfirmationPage.dvdMovieCheckBox"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(boxes[i]->text(), text(labels[i]));
        EXPECT_TRUE(boxes[i]->isChecked());
    }
    const size_t all = rows(*page).size();
    EXPECT_FALSE(rows(*page).empty());
    for (QAbstractButton* box : boxes) QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(page->currentScriptType(), nullptr);
    EXPECT_TRUE(rows(*page).empty());
    EXPECT_FALSE(page->getYesButton()->isEnabled());
    EXPECT_EQ(logged("Optical check box map contains no selected subtests"), 1u);
    QTest::mouseClick(boxes[2], Qt::LeftButton);
    EXPECT_TRUE(page->getYesButton()->isEnabled());
    const auto cdrw = rows(*page);
    EXPECT_FALSE(cdrw.empty());
    EXPECT_LE(cdrw.size(), all);
    EXPECT_EQ(cdrw.size(), engineRuns().size());
    // Showing the page again without a reload starts from the scenario the page was given.
    for (QAbstractButton* box : {boxes[2]}) QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(page->currentScriptType(), nullptr);
    ControlListenerHelper::showPageHelper(PageType::CONFIRMATION_PAGE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->getOptionButtons().size() == 4 && page->currentScriptType() != nullptr; }, 5000));
}

// Two network cards warn once; a reload lets the warning show again.
TEST_F(ConfirmationPage, NetworkWarningShowsOncePerReload) {
    std::string xml = readText(machinetest::sampleMachine());
    const auto at = xml.find("<device guid=\"" + NIC + "\"");
    ASSERT_NE(at, std::string::npos);
    const auto end = xml.find("<device ", at + 10);
    std::string copy = xml.substr(at, end - at);
    copy.replace(copy.find(NIC), NIC.size(), "{D3E5A0C1-7B2F-4C8A-9E11-000000000099}");
    xml.insert(end, copy);
    vntrtest::writeFile(staged / "machine.xml", xml);
    machinetest::useMachine(staged / "machine.xml");
    QELWindow& window = openWindow();
    auto system = std::make_shared<FileScriptType>(ScriptFactory::SYSTEM_SCRIPT(), &DiagnosticAgent::getInstance());
    size_t cards = 0;
    for (const auto& d : system->getAllHardwareDevices()) cards += d->name().find("Ethernet") != std::string::npos || d->guid() == NIC || d->guid().ends_with("99}");
    ASSERT_GE(cards, 2u) << "the system script should test both cards";
    confirm(window, system);
    EXPECT_EQ(warnings("AbstractTestConfirmationPage.networkWarning"), 1u);
    confirm(window, system);
    EXPECT_TRUE(QTest::qWaitFor([&] { return warnings("AbstractTestConfirmationPage.networkWarning") == 1; }, 5000));
}

// The loop count of the NORVANE customer.
TEST_F(ConfirmationPage, LoopCountEnablesYesOnlyForValidCountsAndReachesTheEngine) {
    QELWindow& window = openWindow("norvane");
    auto page = confirm(window, device(DISK_1));
    QComboBox* box = page->getLoopCountBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), "1");
    ASSERT_EQ(box->count(), 10);
    EXPECT_EQ(box->itemText(9), "100");
    QAbstractButton* yes = page->getYesButton();
    EXPECT_TRUE(yes->isEnabled());
    for (const char* bad : {"0", "101", "-5", "x", ""}) {
        box->setEditText("1");
        box->setEditText(bad);
        EXPECT_FALSE(yes->isEnabled()) << bad;
    }
    for (const char* good : {"7", "100"}) {
        box->setEditText(good);
        EXPECT_TRUE(yes->isEnabled()) << good;
        EXPECT_EQ(omrelbind::Script::getInstance()->passes(), std::stoll(good));
    }
    box->setEditText("7");
    // An option change makes a new scenario: the count the box shows goes into its script.
    QTest::mouseClick(page->getOptionButtons()[1], Qt::LeftButton);
    EXPECT_EQ(page->currentScriptType()->getLoopCount(), 7);
    EXPECT_EQ(omrelbind::Script::getInstance()->passes(), 7);
}

TEST_F(ConfirmationPage, YesIsNeverEnabledWithoutAScenario) {
    // No test needs the user here, so that the loop count shows for the optical drive.
    const std::string xml = std::regex_replace(readText(machinetest::sampleMachine()), std::regex("interactive=\"true\""),
                                               "interactive=\"false\"");
    vntrtest::writeFile(staged / "machine.xml", xml);
    machinetest::useMachine(staged / "machine.xml");
    QELWindow& window = openWindow("norvane");
    auto page = confirm(window, device(OPTICAL));
    ASSERT_NE(page->getLoopCountBox(), nullptr);
    for (QAbstractButton* b : page->getOptionButtons()) QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_FALSE(page->getYesButton()->isEnabled());
    page->getLoopCountBox()->setEditText("5");
    EXPECT_FALSE(page->getYesButton()->isEnabled());
    // The count entered meanwhile is given to the next scenario.
    QTest::mouseClick(page->getOptionButtons()[0], Qt::LeftButton);
    EXPECT_TRUE(page->getYesButton()->isEnabled());
    EXPECT_EQ(page->currentScriptType()->getLoopCount(), 5);
}

TEST_F(ConfirmationPage, SystemScriptListsDevicesWithTheirPictures) {
    QELWindow& window = openWindow();
    auto system = std::make_shared<FileScriptType>(ScriptFactory::SYSTEM_SCRIPT(), &DiagnosticAgent::getInstance());
    auto page = confirm(window, system);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window.getPageHeading() == text("AbstractTestConfirmationPage.runSystemTestScript"); }, 5000));
    EXPECT_EQ(page->getLoopCountBox(), nullptr);  // NORVANE only
    const auto r = rows(*page);
    ASSERT_FALSE(r.empty());
    auto cells = page->getDeviceTestComposite()->findChildren<GradientLabel*>("testCell");
    EXPECT_FALSE(cells[0]->image().isNull());
    auto headers = page->getDeviceTestComposite()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_GE(headers.size(), 2);
    EXPECT_EQ(headers[0]->text(), text("AbstractTestConfirmationPage.device"));
    EXPECT_EQ(headers[1]->text(), text("AbstractTestConfirmationPage.testName"));
    EXPECT_TRUE(page->getYesButton()->isEnabled());
}

// The disclaimer beside the warning icon is as tall as its wrapped lines at the width it gets,
// not as tall as it was for the narrow width the page had while it was built.
TEST_F(ConfirmationPage, TheDisclaimerIsAsTallAsItsLinesBesideTheIcon) {
    QELWindow& window = openWindow();
    auto page = confirm(window, device(DISK_1));
    ASSERT_NE(page, nullptr);
    auto labels = window.getShell()->findChildren<QLabel*>("disclaimer");
    ASSERT_EQ(labels.size(), 1);
    QLabel* disclaimer = labels[0];
    ASSERT_TRUE(disclaimer->isVisible());
    const int lines = disclaimer->heightForWidth(disclaimer->width()) / disclaimer->fontMetrics().lineSpacing();
    EXPECT_LE(lines, 3) << "width " << disclaimer->width();
    EXPECT_LE(disclaimer->height(), disclaimer->heightForWidth(disclaimer->width()) + 4)
        << "width " << disclaimer->width() << ", height " << disclaimer->height();
    // The disclaimer and the test table keep the pages' margin width left and right.
    QWidget* table = window.getShell()->findChild<QWidget*>("deviceTestTable");
    ASSERT_NE(table, nullptr);
    for (QWidget* box : {disclaimer->parentWidget(), table}) {
        const QMargins margins = box->layout()->contentsMargins();
        EXPECT_EQ(margins.left(), 20) << box->objectName().toStdString();
        EXPECT_EQ(margins.right(), 20) << box->objectName().toStdString();
    }
}

// Return in the loop-count box takes the count shown, as typed or chosen, and no other.
TEST_F(ConfirmationPage, ReturnInTheLoopCountBoxKeepsTheCountShown) {
    QELWindow& window = openWindow("norvane");
    auto page = confirm(window, device(DISK_1));
    QComboBox* box = page->getLoopCountBox();
    ASSERT_NE(box, nullptr);
    window.getShell()->activateWindow();
    EXPECT_EQ(box->currentIndex(), 0) << "the list opens on the count shown";
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->currentText(), "1");
    EXPECT_EQ(omrelbind::Script::getInstance()->passes(), 1);
    box->setEditText("7");
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->currentText(), "7");
    EXPECT_EQ(omrelbind::Script::getInstance()->passes(), 7);
}

// No leads back to the device category shown last, or home when none was shown since the start.
TEST_F(ConfirmationPage, NoGoesBackToTheLastDeviceCategory) {
    QELWindow& window = openWindow();
    show(window, PageType::STORAGE_PAGE, text("storageDevices"));
    auto page = confirm(window, device(DISK_1));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(&window.getLastDevicePageType(), &PageType::STORAGE_PAGE);
    QTest::mousePress(page->getNoButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == text("storageDevices"); }, 5000));
    EXPECT_EQ(&window.getCurrentPage(), &PageType::STORAGE_PAGE);
    // By keyboard from the system script's page: the same way back.
    page = confirm(window, std::make_shared<FileScriptType>(ScriptFactory::SYSTEM_SCRIPT(), &DiagnosticAgent::getInstance()));
    page->getNoButton()->setFocus();
    QTest::keyClick(page->getNoButton(), Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return &window.getCurrentPage() == &PageType::STORAGE_PAGE; }, 5000));
}

// A script without tests offers nothing to confirm: "no test found" and a link home, no Yes.
TEST_F(ConfirmationPage, AScriptWithoutTestsSaysSoAndLinksHome) {
    vntrtest::writeFile(staged / "scripts/motherboard.xml",
                        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"motherboard.xml\">\n</script>\n");
    QELWindow& window = openWindow();
    show(window, PageType::AUDIO_PAGE, text("audioDevices"));
    auto empty = std::make_shared<FileScriptType>(ScriptFactory::MOTHERBOARD_SCRIPT(), &DiagnosticAgent::getInstance());
    ControlListenerHelper::testConfirmationImplementation(window.getShell(), empty);
    std::vector<LinkLabel*> back;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(back = named<LinkLabel>("backLink")).empty() && back[0]->isVisible(); }, 5000));
    auto page = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
    EXPECT_EQ(page->getYesButton(), nullptr);
    auto none = named<QLabel>("noTestFound");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0]->text(), text("AbstractTestConfirmationPage.noTestFound"));
    EXPECT_EQ(page->getDeviceTestComposite(), nullptr);
    click(back[0]);
    EXPECT_TRUE(QTest::qWaitFor([&] { return &window.getCurrentPage() == &PageType::MAIN_PAGE; }, 5000));
}

// The modem's warning on the system script; the music CD's for a drive that reads CDs, but not in
// the system script for a drive that only writes CD-RW.
TEST_F(ConfirmationPage, ModemAndMusicCdWarnings) {
    changedMachine({{"capabilities=\"Optical|CDROM|CDR|CDRW|DVD|DVDPLUSRW|DVDMINUSRW|DVDRAM|SATA\"",
                     "capabilities=\"Optical|CDRW|DVD|DVDRAM|SATA\""}});
    // The system script also tests the drive.
    std::string script = readText(staged / "scripts/system.xml");
    script.insert(script.rfind("</script>"),
                  "\t<testSet>\n\t\t<device capabilities=\"DVDRAM\" hwLocator=\"*\"/>\n"
                  "\t\t\t<test key=\"LinearSeekTest\" module=\"vntrdvdramdrive\"/>\n\t</testSet>\n");
    vntrtest::writeFile(staged / "scripts/system.xml", script);
    QELWindow& window = openWindow();
    auto system = std::make_shared<FileScriptType>(ScriptFactory::SYSTEM_SCRIPT(), &DiagnosticAgent::getInstance());
    bool optical = false;
    for (const auto& d : system->getAllHardwareDevices()) optical = optical || d->guid() == OPTICAL;
    ASSERT_TRUE(optical) << "the system script should test the optical drive";
    confirm(window, system);
    EXPECT_EQ(warnings("AbstractTestConfirmationPage.modemWarning"), 1u);
    EXPECT_EQ(warnings("AbstractTestConfirmationPage.musicCDWarning"), 0u);
    confirm(window, device(OPTICAL));
    EXPECT_TRUE(QTest::qWaitFor([&] { return warnings("AbstractTestConfirmationPage.musicCDWarning") == 1; }, 5000));
    EXPECT_EQ(warnings("AbstractTestConfirmationPage.modemWarning"), 0u);
}
