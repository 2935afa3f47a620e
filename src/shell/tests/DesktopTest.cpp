// The main window on the sample machine: start-up enumeration, page switching, link failures and
// the shutdown. Each case is its own process, so the window and the machine start fresh.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <thread>

#include "ControlListenerHelper.h"
#include "LinkPanel.h"
#include "MachineTestSupport.h"
#include "PageType.h"
#include "QELWindow.h"
#include "WindowsPageFactory.h"
#include "engine/HardwareDeviceGroupEnum.h"
#include "runtime/Exceptions.h"
#include "WidgetTestSupport.h"
#include "EngineCall.h"
#include "engine/DiagnosticAgent.h"
#include "engine/Machine.h"
#include "runtime/Msg.h"
#include "runtime/ProcessExit.h"
#include "runtime/Settings.h"
#include "runtime/WindowsRegistry.h"
#include "snapshot/SysInfoSnapShot.h"
#include "widgets/LinkLabel.h"
#include "widgets/Page.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/ProgressDialog.h"
#include "widgets/UiThread.h"

using namespace vntrinc;
namespace fs = std::filesystem;

namespace {

// A page that only names itself.
class NamedPage : public Page {
public:
    explicit NamedPage(QString n) : name(std::move(n)) {}
    QString getPageTitle() override { return name; }
    QString getPageDescription() override { return name + " page"; }
    void createComposite(QWidget* parent) override { new QLabel(name, parent); }
    QString name;
};

QWidget* findProgressShell() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == ProgressDialog::SHELL_NAME && w->isVisible()) return w;
    return nullptr;
}

QWidget* openDialog() {
    QWidget* w = QApplication::activeModalWidget();
    return w != nullptr && w->objectName() == MessageDialogFactory::DIALOG_NAME ? w : nullptr;
}

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path shipped = vntrtest::installTree();
        fs::copy_file(shipped / "Configuration/Customization.properties", staged / "Configuration/Customization.properties");
        fs::copy(shipped / "Images", staged / "Images", fs::copy_options::recursive);
        fs::copy_file(vntrtest::installTree() / "Configuration/sorvex.properties", staged / "Configuration/sorvex.properties");
        machinetest::copyShippedBundles(staged);
        staged.writeConfig({{"vntrinc.customer", "linux"}, {"vntrinc.language", "en"}});
        fs::create_directories(staged / "scripts");
        Settings::set("vntrinc.registry.store", (staged / "registry.xml").string());
        Settings::set("vntrinc.script.path", staged.root().string());
        machinetest::useMachine(machinetest::sampleMachine());
        ::setenv("VNTR_ENGINE_DELAYS", "skip", 1);
        omreltest::loadEngine();
        Msg::initialise();
        ProcessExit::throwOnExit();
        ControlListenerHelper::SLEEP_TIMEOUT = std::chrono::milliseconds(50);
        QELWindow::setDiagnosticAgent(&DiagnosticAgent::getInstance());
    }

    // Opens the window and waits for its first enumeration to end.
    QELWindow& openWindow() {
        QELWindow& window = QELWindow::getInstance();
        window.open();
        EXPECT_TRUE(QTest::qWaitFor([] { return findProgressShell() != nullptr; }, 5000));
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                return findProgressShell() == nullptr &&
                       &DiagnosticAgent::getInstance().getMachine().getMachineEnumeratedState() ==
                           &MachineEnumerationStateEnum::ENUMERATED_STATE;
            },
            10000));
        return window;
    }

    std::optional<int> waitForExit() {
        std::optional<int> code;
        QTest::qWaitFor([&] { return (code = Ui::takeExitRequest()).has_value(); }, 40000);
        return code;
    }

    vntrtest::StagedInstallation staged;
};

TEST(PageTypes, PredicatesGoByNameAndDeviceTypesAreSix) {
    int devices = 0;
    for (const PageType* t : PageType::values()) devices += t->isDevicePageType();
    EXPECT_EQ(devices, 6);
    EXPECT_FALSE(PageType::DEVICE_PAGE.isDevicePageType());
    EXPECT_TRUE(PageType::SYSTEM_INFORMATION_PAGE.isSysInfoPageType());
    EXPECT_TRUE(PageType::VERSION_INFORMATION_PAGE.isVersionPageType());
    EXPECT_TRUE(PageType::AUDIO_PAGE.equals(PageType::AUDIO_PAGE));
    EXPECT_FALSE(PageType::AUDIO_PAGE.equals(PageType::VIDEO_PAGE));
}

TEST(PageTypes, OnlyTheSixDevicePagesHaveAGroup) {
    EXPECT_EQ(PageType::AUDIO_PAGE.getDeviceGroup(), &HardwareDeviceGroupEnum::AUDIO_GROUP);
    EXPECT_EQ(PageType::OTHER_PAGE.getDeviceGroup(), &HardwareDeviceGroupEnum::OTHER_GROUP);
    EXPECT_EQ(PageType::MAIN_PAGE.getDeviceGroup(), nullptr);
    EXPECT_EQ(PageType::DEVICE_PAGE.getDeviceGroup(), nullptr);
}

TEST(PageFactory, OneFactoryThatRefusesWhatIsNoDevicePage) {
    EXPECT_EQ(&WindowsPageFactory::getInstance(), &WindowsPageFactory::getInstance());
    EXPECT_EQ(&QELWindow::getPageFactory(), static_cast<PageFactory*>(&WindowsPageFactory::getInstance()));
    PageFactory& factory = QELWindow::getPageFactory();
    EXPECT_EQ(factory.getMainPage(), factory.getMainPage());
    for (const PageType* t : {&PageType::MAIN_PAGE, &PageType::DEVICE_PAGE}) {
        try {
            factory.getDevicePage(t);
            ADD_FAILURE() << t->toString();
        } catch (const IllegalArgumentException& e) {
            EXPECT_EQ(std::string(e.what()), "The type " + t->toString() + " is not a valid device page.");
        }
    }
    EXPECT_THROW(factory.getDevicePage(nullptr), NullPointerException);
    EXPECT_THROW(factory.getTestConfirmationPage(nullptr), NullPointerException);
    EXPECT_THROW(factory.getTestRunningPage(nullptr), NullPointerException);
}

TEST(PageFactory, AddingByTypeRefusesPagesOwnedByOthers) {
    try {
        QELWindow::getInstance().addPageByPageType(PageType::ABOUT_PAGE);
        ADD_FAILURE();
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "Can not add this page by its page type: about");
    }
    EXPECT_EQ(QELWindow::getInstance().getPage(PageType::ABOUT_PAGE), nullptr);
}

TEST(EnumerationTimes, WrittenAsTheStatusLinesShowThem) {
    const std::pair<double, const char*> cases[] = {
        {12.0, "12.0"}, {0.25, "0.25"}, {1e-4, "1.0E-4"}, {0.001, "0.001"}, {1e7, "1.0E7"}, {1234.5, "1234.5"},
        {1.5e-5, "1.5E-5"}, {0.0, "0.0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(ControlListenerHelper::formatEnumTime(value), text) << value;
}

TEST_F(Desktop, StartUpEnumeratesBehindTheProgressShellAndShowsTheHomePage) {
    QELWindow& window = openWindow();
    EXPECT_FALSE(DiagnosticAgent::getInstance().getMachine().getHardwareDevices().empty());
    EXPECT_EQ(window.getPageHeading(), QString::fromStdString(Msg::getString("QELWindow.home")));
    EXPECT_NE(window.getPage(PageType::MAIN_PAGE), nullptr);
    // Six categories, each an image and a title link, plus the navigation panel's links.
    int titled = 0;
    for (QLabel* label : window.getShell()->findChildren<QLabel*>())
        for (const char* key : {"audio", "storage", "video", "otherDevices", "communications", "system"})
            titled += label->text() == QString::fromStdString(Msg::getString(key));
    EXPECT_EQ(titled, 12);  // on the home page and in the panel
    // The Linux customer has neither Refresh nor Help; Exit is always there.
    EXPECT_EQ(window.getLinkPanel()->getLink("refresh"), nullptr);
    EXPECT_EQ(window.getLinkPanel()->getLink("help"), nullptr);
    EXPECT_NE(window.getLinkPanel()->getLink("exit"), nullptr);
}

TEST_F(Desktop, PageSwitchesFromManyThreadsAreBuiltInRequestOrder) {
    QELWindow& window = openWindow();
    const PageType* types[] = {&PageType::AUDIO_PAGE,   &PageType::STORAGE_PAGE,        &PageType::VIDEO_PAGE,
                               &PageType::OTHER_PAGE,   &PageType::COMMUNICATIONS_PAGE, &PageType::SYSTEM_PAGE,
                               &PageType::ABOUT_PAGE,   &PageType::SCRIPT_PAGE,         &PageType::DEVICE_PAGE,
                               &PageType::RESULTS_PAGE};
    for (const PageType* t : types) window.addPage(std::make_shared<NamedPage>(QString::fromStdString(t->toString())), t);
    for (const PageType* t : types) std::thread([&window, t] { window.showPage(*t); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == "result"; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(window.getPageHeading(), "result");
    EXPECT_EQ(window.getStatus(), "result page");
    EXPECT_EQ(&window.getLastDevicePageType(), &PageType::SYSTEM_PAGE);
    EXPECT_TRUE(window.getLinkPanel()->getResultsLinkEnabled());
}

TEST_F(Desktop, AMissingPageWarnsCouldNotStartThenGoesHome) {
    QELWindow& window = openWindow();
    window.addPage(std::make_shared<NamedPage>("elsewhere"), &PageType::ABOUT_PAGE);
    window.showPage(PageType::ABOUT_PAGE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == "elsewhere"; }, 5000));
    QString shown;
    vntrtest::whenLoopRuns([&] {
        QWidget* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        for (QLabel* label : dialog->findChildren<QLabel*>()) shown += label->text();
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    ControlListenerHelper::showPageHelper(PageType::CONFIRMATION_PAGE);
    EXPECT_TRUE(shown.contains(QString::fromStdString(Msg::getString("couldNotStart"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == window.getPage(PageType::MAIN_PAGE)->getPageTitle(); }, 5000));
}

TEST_F(Desktop, APageTheFactoryCannotMakeYetWarnsThenGoesHome) {
    QELWindow& window = openWindow();
    window.addPage(std::make_shared<NamedPage>("elsewhere"), &PageType::ABOUT_PAGE);
    window.showPage(PageType::ABOUT_PAGE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == "elsewhere"; }, 5000));
    for (const PageType* type : {&PageType::AUDIO_PAGE, &PageType::SYSTEM_INFORMATION_PAGE}) {
        QString shown;
        vntrtest::whenLoopRuns([&] {
            QWidget* dialog = openDialog();
            ASSERT_NE(dialog, nullptr);
            for (QLabel* label : dialog->findChildren<QLabel*>()) shown += label->text();
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        ControlListenerHelper::showPageHelper(*type);
        EXPECT_TRUE(shown.contains(QString::fromStdString(Msg::getString("couldNotStart")))) << type->toString();
        EXPECT_EQ(window.getPage(*type), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == window.getPage(PageType::MAIN_PAGE)->getPageTitle(); }, 5000));
        window.showPage(PageType::ABOUT_PAGE);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == "elsewhere"; }, 5000));
    }
}

TEST_F(Desktop, ExitAnsweredNoChangesNothingAndYesStopsTheEngineAndEndsWithZero) {
    QELWindow& window = openWindow();
    const QString status = window.getStatus();
    vntrtest::whenLoopRuns([] { QTest::keyClick(openDialog(), Qt::Key_Escape); });
    window.closeUI(window.getShell(), true, ReturnCodeEnums::NORMAL_EXIT);
    EXPECT_EQ(window.getStatus(), status);
    EXPECT_FALSE(QELWindow::isExited());

    vntrtest::writeFile(staged / "scripts/left-over.xml", "<x/>");
    vntrtest::whenLoopRuns([] { QTest::keyClick(openDialog(), Qt::Key_Return); });
    window.closeUI(window.getShell(), true, ReturnCodeEnums::NORMAL_EXIT);
    EXPECT_EQ(window.getStatus(), QString::fromStdString(Msg::getString("WaitingToExitPage.closeDialogs")));
    EXPECT_EQ(waitForExit(), std::optional<int>(0));
    EXPECT_TRUE(QELWindow::isExited());
    EXPECT_EQ(&DiagnosticAgent::getInstance().getMachine().getMachineEnumeratedState(),
              &MachineEnumerationStateEnum::NOT_ENUMERATED_STATE);
}

}  // namespace

namespace {

// A machine the engine cannot read: the shell still closes, the failure is said, and the window
// stays usable.
TEST_F(Desktop, AFailedEnumerationClosesTheShellWarnsAndKeepsTheWindowUsable) {
    machinetest::useMachine(staged / "no-such-machine.xml");
    QString warned;
    bool shellGone = false;
    QELWindow& window = QELWindow::getInstance();
    window.open();
    // The warning runs its own loop: a timer answers it from inside.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* dialog = openDialog();
        if (!dialog || !warned.isEmpty()) return;
        shellGone = findProgressShell() == nullptr;
        for (QLabel* label : dialog->findChildren<QLabel*>()) warned += label->text();
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    answer.start(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warned.isEmpty(); }, 10000));
    EXPECT_TRUE(shellGone);
    const QString failure = QString::fromStdString(Msg::getString("ProgressWindow.failureDetails"));
    EXPECT_TRUE(warned.contains(failure)) << warned.toStdString();
    EXPECT_TRUE(window.getStatus().startsWith(failure)) << window.getStatus().toStdString();
    window.showPage(PageType::MAIN_PAGE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.getStatus() == window.getPage(PageType::MAIN_PAGE)->getPageDescription(); }, 5000));
}

// The snapshot page as the main window opens it: the counter driven past the maximum and the
// start-up entry emptied, profiling behind the progress window over the main window, then the page
// with its title bar. An engine that answers true without a profile ends the program with -1
// through the exit function.
class DesktopSnapshot : public Desktop {
protected:
    void SetUp() override {
        Desktop::SetUp();
        for (const char* f : {"Configuration/Profiler.properties", "Configuration/pelgra.properties",
                              "Configuration/profileFilter.xml"})
            fs::copy_file(vntrtest::installTree() / f, staged / f);
        WindowsRegistry::setStringValue(TOOL, "ProfilePath", (work / "profiles").string());
        WindowsRegistry::setStringValue(RUN, "VantrelSnapshot", "vntr5qelw32 -r");
        ASSERT_EQ(bindings::loadEngineLibrary((vntrtest::installTree() / "libPelgraBind.so").string()), "");
    }
    void TearDown() override { bindings::invoke(VNTR_PELGRA_ENTRY("__fault_clear")); }

    const std::string TOOL = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Snapshot";
    const std::string RUN = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    vntrtest::TempDir work;
};

TEST_F(DesktopSnapshot, TheSnapshotPageProfilesBehindTheProgressWindow) {
    QELWindow& window = openWindow();
    QRect progress;
    bool progressEnabled = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            for (QWidget* p : w->findChildren<QWidget*>("profilerProgressWindow"))
                if (p->isVisible() && progress.isNull()) {
                    progress = p->geometry();
                    progressEnabled = p->isEnabled();
                }
    });
    watch.start(5);
    ControlListenerHelper::showPageHelper(PageType::SYSINFO_SNAPSHOT);
    watch.stop();
    EXPECT_EQ(&SysInfoSnapShot::getInstance().getMode(), &SnapShotModeEnum::QEL_MODE);
    EXPECT_EQ(&window.getCurrentPage(), &PageType::SYSINFO_SNAPSHOT);
    EXPECT_EQ(progress.size(), QSize(400, 100));
    EXPECT_FALSE(progressEnabled);
    EXPECT_GT(WindowsRegistry::getIntegerValue(TOOL, "RunCount"), 3);
    EXPECT_EQ(WindowsRegistry::getStringValue(RUN, "VantrelSnapshot"), std::optional<std::string>(""));
    EXPECT_TRUE(fs::exists(work / "profiles/profileBase.info"));
    const QString title = QString::fromStdString(Msg::getString("SysInfoProfiler.pageTitle"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == title; }, 5000));
    EXPECT_NE(window.getShell()->findChild<QWidget*>("pageTitle"), nullptr);
    EXPECT_NE(window.getShell()->findChild<QWidget*>("firstTimeProfile"), nullptr);
}

TEST_F(DesktopSnapshot, AProfilingThatAnswersTrueWithoutAFileEndsWithMinusOne) {
    QELWindow& window = openWindow();
    bindings::invoke(VNTR_PELGRA_ENTRY("__fault_true"), {bindings::S("profiling")});
    std::optional<int> code;
    try {
        window.addPageByPageType(PageType::SYSINFO_SNAPSHOT);
    } catch (const ExitRequested& e) {
        code = e.code;
    }
    EXPECT_EQ(code, std::optional<int>(-1));
    EXPECT_EQ(WindowsRegistry::getStringValue(TOOL, "BaseLine").value_or(""), "");
}

}  // namespace
