// The main window on the sample machine: start-up enumeration, page switching, link failures and
// the shutdown. Each case is its own process, so the window and the machine start fresh.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>

#include <set>

#include <condition_variable>
#include <mutex>
#include <algorithm>
#include <thread>

#include "ControlListenerHelper.h"
#include "LinkPanel.h"
#include "MachineTestSupport.h"
#include "PageType.h"
#include "QELWindow.h"
#include "KvoRssSystemInformationPage.h"
#include "SystemInformationPage2.h"
#include "TestRunMode.h"
#include "WindowsPageFactory.h"
#include "engine/HardwareDeviceGroupEnum.h"
#include "runtime/Exceptions.h"
#include "WidgetTestSupport.h"
#include "EngineCall.h"
#include "engine/DiagnosticAgent.h"
#include "engine/EnumerationEvents.h"
#include "engine/Machine.h"
#include "runtime/Msg.h"
#include "runtime/ProcessExit.h"
#include "runtime/Settings.h"
#include "runtime/WindowsRegistry.h"
#include "snapshot/SysInfoSnapShot.h"
#include "runtime/VMArgumentsManager.h"
#include "widgets/GradientLabel.h"
#include "widgets/LinkLabel.h"
#include "widgets/Page.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/ProgressDialog.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"
#include "pages/navigation/VersionInformationPage.h"
#include "pages/navigation/customers/norvane/AboutPage.h"

using namespace vntrinc;
namespace fs = std::filesystem;

namespace {

// A page that only names itself.
class NamedPage : public Page {
public:
    // Title and description both come from the one name, so a case can tell which page is showing
    // from the heading and the status line: a page built from RESULTS_PAGE's text "result" shows
    // the heading "result" and the status "result page".
    explicit NamedPage(QString n) : name(std::move(n)) {}
    QString getPageTitle() override { return name; }
    QString getPageDescription() override { return name + " page"; }
    // Builds only a label under the given parent, so showing this page needs no engine data and
    // cannot fail while its composite is built.
    void createComposite(QWidget* parent) override { new QLabel(name, parent); }
    QString name;
};

// Scans the top-level widgets for the one named ProgressDialog::SHELL_NAME and returns it only
// while it is visible, so a hidden shell counts as closed. Returns null when there is none.
QWidget* findProgressShell() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == ProgressDialog::SHELL_NAME && w->isVisible()) return w;
    return nullptr;
}

// Returns the active modal widget only when it carries the message dialog's name. Any other modal
// widget gives null, so callers take it as "no warning open yet".
QWidget* openDialog() {
    QWidget* w = QApplication::activeModalWidget();
    return w != nullptr && w->objectName() == MessageDialogFactory::DIALOG_NAME ? w : nullptr;
}

// Each case gets a staged copy of the installation, with its own configuration, registry store and
// scripts directory, plus the sample machine and a loaded engine. The window itself is opened by
// each case.
class Desktop : public ::testing::Test {
protected:
    // The order matters: files are copied and the configuration is written before Settings point
    // the registry store and the script path into the staged tree, and the machine is chosen
    // before the engine loads. ProcessExit::throwOnExit lets an exit be seen by the case, through
    // waitForExit or an ExitRequested exception, instead of ending the process.
    void SetUp() override {
        const fs::path shipped = vntrtest::installTree();
        fs::copy_file(shipped / "Configuration/Customization.properties", staged / "Configuration/Customization.properties");
        fs::copy(shipped / "Images", staged / "Images", fs::copy_options::recursive);
        fs::copy_file(vntrtest::installTree() / "Configuration/sorvex.properties", staged / "Configuration/sorvex.properties");
        fs::copy_file(vntrtest::installTree() / "Configuration/sysinfo.xml", staged / "Configuration/sysinfo.xml");
        machinetest::copyShippedBundles(staged);
        // configEntries is virtual and SetUp runs after construction, so a derived fixture's
        // override decides the customer written here.
        staged.writeConfig(configEntries());
        fs::create_directories(staged / "scripts");
        Settings::set("vntrinc.registry.store", (staged / "registry.xml").string());
        Settings::set("vntrinc.script.path", staged.root().string());
        // A case may call useMachine again before opening the window, as the failed-enumeration
        // case does, because enumeration only starts when the window opens.
        machinetest::useMachine(machinetest::sampleMachine());
        ::setenv("VNTR_ENGINE_DELAYS", "skip", 1);
        omreltest::loadEngine();
        Msg::initialise();
        ProcessExit::throwOnExit();
        // The short interval keeps the start-up waits brief; the collecting-window case raises it
        // to an hour to show that those pages do not wait on it.
        ControlListenerHelper::SLEEP_TIMEOUT = std::chrono::milliseconds(50);
        // The window reads the agent from here, so it has to be set before any case calls
        // QELWindow::getInstance().open().
        QELWindow::setDiagnosticAgent(&DiagnosticAgent::getInstance());
    }

    // An override replaces the whole list, so each one has to repeat the language entry.
    virtual std::vector<std::pair<std::string, std::string>> configEntries() const {
        return {{"vntrinc.customer", "linux"}, {"vntrinc.language", "en"}};
    }

    // Opens the window and waits for its first enumeration to end.
    QELWindow& openWindow() {
        // The window is a single instance; it starts fresh because each case runs in its own
        // process.
        QELWindow& window = QELWindow::getInstance();
        window.open();
        // The KVO_RSS edition enumerates on the UI thread without a progress shell.
        if (VMArgumentsManager::getCustomer() != VMArgumentsManager::Customer::KVO_RSS) {
            EXPECT_TRUE(QTest::qWaitFor([] { return findProgressShell() != nullptr; }, 5000));
        }
        // Both conditions have to hold: the shell closed and the machine in the enumerated state.
        // States are compared by address because each state is a single object. A timeout is
        // recorded with EXPECT, so the window is still returned.
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                return findProgressShell() == nullptr &&
                       &DiagnosticAgent::getInstance().getMachine().getMachineEnumeratedState() ==
                           &MachineEnumerationStateEnum::ENUMERATED_STATE;
            },
            10000));
        return window;
    }

    // Polls Ui::takeExitRequest for up to 40 seconds and keeps the value of the last poll, so it
    // returns the exit code once one is requested, or an empty optional if none comes.
    std::optional<int> waitForExit() {
        std::optional<int> code;
        (void)QTest::qWaitFor([&] { return (code = Ui::takeExitRequest()).has_value(); }, 40000);
        return code;
    }

    // Root of the per-case installation copy; the paths in SetUp and in the cases are relative to
    // it.
    vntrtest::StagedInstallation staged;
};

// Each isDevicePageType answer adds 0 or 1 to the count, so exactly six types over all values have
// to answer true. DEVICE_PAGE is not one of them, despite its name.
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

// Each device page type points at its hardware group; any other type, DEVICE_PAGE included, gives
// null.
TEST(PageTypes, OnlyTheSixDevicePagesHaveAGroup) {
    EXPECT_EQ(PageType::AUDIO_PAGE.getDeviceGroup(), &HardwareDeviceGroupEnum::AUDIO_GROUP);
    EXPECT_EQ(PageType::OTHER_PAGE.getDeviceGroup(), &HardwareDeviceGroupEnum::OTHER_GROUP);
    EXPECT_EQ(PageType::MAIN_PAGE.getDeviceGroup(), nullptr);
    EXPECT_EQ(PageType::DEVICE_PAGE.getDeviceGroup(), nullptr);
}

// toString returns the constant's own name, which is also the text the error messages below build
// on.
TEST(TestRunModes, TheTextIsTheConstantsName) {
    EXPECT_EQ(TestRunMode::DEVICE_RUNMODE.toString(), "DEVICE_RUNMODE");
    EXPECT_EQ(TestRunMode::TEST_SCRIPT_RUNMODE.toString(), "TEST_SCRIPT_RUNMODE");
}

// The window's factory is the one WindowsPageFactory instance, and getMainPage gives the same page
// on each call. ADD_FAILURE is reached only when getDevicePage accepts a type that is not a device
// type.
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
            // The message is built from the type's toString, for example "The type " plus the
            // type's text plus " is not a valid device page.".
            EXPECT_EQ(std::string(e.what()), "The type " + t->toString() + " is not a valid device page.");
        }
    }
    // A null type fails with NullPointerException on all three page getters, not with
    // IllegalArgumentException.
    EXPECT_THROW(factory.getDevicePage(nullptr), NullPointerException);
    EXPECT_THROW(factory.getTestConfirmationPage(nullptr), NullPointerException);
    EXPECT_THROW(factory.getTestRunningPage(nullptr), NullPointerException);
}

// The customer setting is read each time the factory is asked, so switching it between calls
// switches the page instance; asking twice with one setting gives the same instance.
TEST(PageFactory, SystemInformationPageOfTheCustomer) {
    vntrtest::StagedInstallation staged;
    machinetest::copyShippedBundles(staged);
    PageFactory& factory = QELWindow::getPageFactory();
    Settings::set("vntrinc.customer", "KVO_RSS");
    EXPECT_EQ(factory.getSystemInformationPage(), kvorss::SystemInformationPage::getInstance());
    Settings::set("vntrinc.customer", "generic");
    EXPECT_EQ(factory.getSystemInformationPage(), SystemInformationPage2::getInstance());
    EXPECT_EQ(factory.getSystemInformationPage(), factory.getSystemInformationPage());
}

// Pages owned elsewhere, such as the about page, cannot be added by their type; the refusal names
// the type's text and leaves no page registered for it.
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

// The linux customer from the fixture's configuration decides which links are expected here.
TEST_F(Desktop, StartUpEnumeratesBehindTheProgressShellAndShowsTheHomePage) {
    QELWindow& window = openWindow();
    EXPECT_FALSE(DiagnosticAgent::getInstance().getMachine().getHardwareDevices().empty());
    EXPECT_EQ(window.getPageHeading(), QString::fromStdString(Msg::getString("QELWindow.home")));
    EXPECT_NE(window.getPage(PageType::MAIN_PAGE), nullptr);
    // Six categories, each an image and a title link, plus the navigation panel's links.
    int titled = 0;
    // Counts every label whose text equals one of the six category titles. Picture labels carry no
    // text, so each title is expected twice, once on the home page and once in the panel: 6 × 2 =
    // 12.
    for (QLabel* label : window.getShell()->findChildren<QLabel*>())
        for (const char* key : {"audio", "storage", "video", "otherDevices", "communications", "system"})
            titled += label->text() == QString::fromStdString(Msg::getString(key));
    EXPECT_EQ(titled, 12);  // on the home page and in the panel
    // The Linux customer has neither Refresh nor Help; Exit is always there.
    EXPECT_EQ(window.getLinkPanel()->getLink("refresh"), nullptr);
    EXPECT_EQ(window.getLinkPanel()->getLink("help"), nullptr);
    EXPECT_NE(window.getLinkPanel()->getLink("exit"), nullptr);
}

// The welcome text wraps at the page view's width less 70, 10 pixels in, at every width of the
// window; the first-column categories' pictures stand 20 pixels in, the second column's not.
TEST_F(Desktop, TheWelcomeTextWrapsInsideThePageViewAtEveryWidth) {
    QELWindow& window = openWindow();
    QScrollArea* view = window.getPageScroll();
    const QString welcomeText = QString::fromStdString(Msg::getString("MainPage.welcome"));
    // 980 comes again at the end, so the layout is checked once more on returning to the first
    // width after growing and shrinking.
    for (int width : {980, 760, 1200, 980}) {
        window.getShell()->resize(width, 700);
        QLabel* welcome = nullptr;
        // The label is searched for again at each poll rather than kept from the first one, so the
        // check applies to whichever label holds the text at that moment.
        const bool settled = QTest::qWaitFor(
            [&] {
                welcome = nullptr;
                for (QLabel* label : view->findChildren<QLabel*>())
                    if (label->text() == welcomeText) welcome = label;
                // The settled width is the viewport's width less 70: a viewport 900 pixels wide
                // gives a welcome label 830 wide.
                return welcome && welcome->width() == view->viewport()->width() - 70;
            },
            5000);
        ASSERT_NE(welcome, nullptr) << width;
        EXPECT_TRUE(settled) << width << ": the welcome text is " << welcome->width() << " wide in a view of "
                             << view->viewport()->width();
        EXPECT_TRUE(welcome->wordWrap());
        // The label's left edge sits 15 pixels into the scrolled content: the 5 taken here as the
        // content's edge, plus the 10-pixel indent.
        EXPECT_EQ(welcome->mapTo(view->widget(), QPoint(0, 0)).x(), 5 + 10) << width;
        // A height below heightForWidth at the current width would clip the last wrapped lines.
        EXPECT_GE(welcome->height(), welcome->heightForWidth(welcome->width())) << width << ": lines cut off";
        // The six pictures in table order: audio, storage; video, other; communications, system.
        std::vector<QWidget*> pictures;
        // Only link labels whose inner label holds a pixmap are collected; the order findChildren
        // returns is taken as the table order named above.
        for (QWidget* w : view->widget()->findChildren<QWidget*>()) {
            auto* link = dynamic_cast<LinkLabel*>(w);
            if (link && !link->getLabel()->pixmap().isNull()) pictures.push_back(link);
        }
        ASSERT_EQ(pictures.size(), 6u);
        // Even indices are the first column and stand at 5 + 20 = 25; odd indices, the second
        // column, stand at 5.
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_EQ(pictures[i]->x(), i % 2 == 0 ? 5 + 20 : 5) << width << " category " << i;
    }
}

// The pages that collect information come behind a progress window that closes as soon as the
// page is shown, never standing over the drawn page (the start-up's own interval does not apply).
TEST_F(Desktop, TheCollectingWindowClosesAsSoonAsThePageIsShown) {
    QELWindow& window = openWindow();
    // With the interval at an hour, a window that waited for it before closing would fail the
    // 5-second wait below.
    ControlListenerHelper::SLEEP_TIMEOUT = std::chrono::hours(1);
    const std::pair<const PageType*, QString> pages[] = {
        {&PageType::SYSTEM_INFORMATION_PAGE, QString::fromStdString(Msg::getString("systemInformation"))},
        {&PageType::VERSION_INFORMATION_PAGE, QString::fromStdString(Msg::getString("VersionInformationPage.title"))},
    };
    for (const auto& [type, title] : pages) {
        // showPageHelper returns with the progress shell still visible, which is why the shell is
        // checked right after the call.
        ControlListenerHelper::showPageHelper(*type);
        EXPECT_NE(findProgressShell(), nullptr) << type->toString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == title; }, 10000)) << type->toString();
        EXPECT_TRUE(QTest::qWaitFor([] { return findProgressShell() == nullptr; }, 5000)) << type->toString();
    }
}

// Holds the engine at its first module's test report until released.
class HoldAtFirstModule : public TestEnumeratedCompleteListener {
public:
    // Runs on the thread that raises the event and blocks it until release is called. The
    // predicate also covers a release that comes before the wait, and wakeups without a release.
    void handleEvent(const TestEnumeratedCompleteEvent&) override {
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return free; });
    }
    // Sets the flag under the lock and wakes every waiter.
    void release() {
        std::lock_guard lock(mutex);
        free = true;
        released.notify_all();
    }
    // Releasing on destruction keeps the engine from staying blocked if the case ends while it is
    // still held.
    ~HoldAtFirstModule() override { release(); }

private:
    std::mutex mutex;
    std::condition_variable released;
    // Guarded by mutex; once set to true it is never cleared.
    bool free = false;
};

// The window is opened directly, not through openWindow, because that helper would wait for an
// enumeration that this hold keeps from ending.
TEST_F(Desktop, TheProgressShellShowsTheModuleLinesWhileTheEngineIsHeld) {
    Machine& machine = DiagnosticAgent::getInstance().getMachine();
    auto hold = std::make_shared<HoldAtFirstModule>();
    // The listener is added before the window opens, so the first module report of the start-up
    // enumeration is already held.
    machine.addTestEnumerationCompletedListeners(hold);  // ahead of the shell's own handlers
    QELWindow& window = QELWindow::getInstance();
    window.open();
    const QString module = QString::fromStdString(Msg::getString("ProgressWindow.module"));
    QString line;
    const bool shown = QTest::qWaitFor(
        [&] {
            QWidget* progress = findProgressShell();
            if (!progress) return false;
            // Keeps the last label in the shell that starts with the module text, so the wait ends
            // once a module line has been written.
            for (QLabel* label : progress->findChildren<QLabel*>())
                if (label->text().startsWith(module)) line = label->text();
            return !line.isEmpty();
        },
        10000);
    EXPECT_NE(findProgressShell(), nullptr);
    // Release comes before the ASSERT below, so a failed wait still frees the engine; the listener
    // is then removed so later enumerations are not held.
    hold->release();
    machine.removeTestEnumerationCompletedListener(hold);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(line.contains(QString::fromStdString(Msg::getString("ProgressWindow.totalEnumeratedDevices"))))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QString::fromStdString(Msg::getString("ProgressWindow.totalTime")))) << line.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return findProgressShell() == nullptr; }, 10000));
    // After the release, the enumeration finishes normally and the home page is shown as in an
    // unheld start-up.
    EXPECT_EQ(&machine.getMachineEnumeratedState(), &MachineEnumerationStateEnum::ENUMERATED_STATE);
    EXPECT_EQ(window.getPageHeading(), QString::fromStdString(Msg::getString("QELWindow.home")));
}

// Each type gets a NamedPage named by its text, so the heading shows which request was built last.
TEST_F(Desktop, PageSwitchesFromManyThreadsAreBuiltInRequestOrder) {
    QELWindow& window = openWindow();
    const PageType* types[] = {&PageType::AUDIO_PAGE,   &PageType::STORAGE_PAGE,        &PageType::VIDEO_PAGE,
                               &PageType::OTHER_PAGE,   &PageType::COMMUNICATIONS_PAGE, &PageType::SYSTEM_PAGE,
                               &PageType::ABOUT_PAGE,   &PageType::SCRIPT_PAGE,         &PageType::DEVICE_PAGE,
                               &PageType::RESULTS_PAGE};
    for (const PageType* t : types) window.addPage(std::make_shared<NamedPage>(QString::fromStdString(t->toString())), t);
    // Each request comes from its own thread and is joined before the next starts, so the requests
    // are made in the array's order and RESULTS_PAGE is the last one.
    for (const PageType* t : types) std::thread([&window, t] { window.showPage(*t); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == "result"; }, 5000));
    // The extra 100 ms gives an earlier request time to land late; the heading still being
    // "result" shows none does.
    QTest::qWait(100);
    EXPECT_EQ(window.getPageHeading(), "result");
    EXPECT_EQ(window.getStatus(), "result page");
    // SYSTEM_PAGE is the last of the six device types in the array; the about, script, device and
    // results types after it do not change the last device page.
    EXPECT_EQ(&window.getLastDevicePageType(), &PageType::SYSTEM_PAGE);
    // Showing the results page leaves the Results link enabled.
    EXPECT_TRUE(window.getLinkPanel()->getResultsLinkEnabled());
}

TEST_F(Desktop, AMissingPageWarnsCouldNotStartThenGoesHome) {
    // The about type is filled with a stand-alone page so the window is first moved off the home
    // page; the return home is then visible as a change of heading.
    QELWindow& window = openWindow();
    window.addPage(std::make_shared<NamedPage>("elsewhere"), &PageType::ABOUT_PAGE);
    window.showPage(PageType::ABOUT_PAGE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == "elsewhere"; }, 5000));
    QString shown;
    // The answer is set up before the call because the warning blocks inside showPageHelper until
    // it is answered; shown is checked right after that call returns. An ASSERT in the lambda only
    // leaves the lambda.
    vntrtest::whenLoopRuns([&] {
        QWidget* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        for (QLabel* label : dialog->findChildren<QLabel*>()) shown += label->text();
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // No page was ever added for the confirmation type, so the switch fails and warns.
    ControlListenerHelper::showPageHelper(PageType::CONFIRMATION_PAGE);
    EXPECT_TRUE(shown.contains(QString::fromStdString(Msg::getString("couldNotStart"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == window.getPage(PageType::MAIN_PAGE)->getPageTitle(); }, 5000));
}

TEST_F(Desktop, APageTheFactoryCannotMakeYetWarnsThenGoesHome) {
    QELWindow& window = openWindow();
    window.addPage(std::make_shared<NamedPage>("elsewhere"), &PageType::ABOUT_PAGE);
    window.showPage(PageType::ABOUT_PAGE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == "elsewhere"; }, 5000));
    // For each type the factory cannot make, the warning is read, no page may be left registered,
    // the window goes home, and the about page is shown again so the next type starts off the home
    // page.
    for (const PageType* type : {&PageType::SCRIPT_PAGE}) {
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

// For the linux customer the factory gives SystemInformationPage2, so that instance has to be the
// page registered for the type.
TEST_F(Desktop, TheSystemInformationLinkShowsTheReport) {
    QELWindow& window = openWindow();
    ControlListenerHelper::showPageHelper(PageType::SYSTEM_INFORMATION_PAGE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == QString::fromStdString(Msg::getString("systemInformation")); }, 5000));
    EXPECT_EQ(window.getPage(PageType::SYSTEM_INFORMATION_PAGE), SystemInformationPage2::getInstance());
    // The report of the sample machine is in the page view: its processor section among others.
    bool processor = false;
    // Any label in the shell containing the sample machine's processor name counts.
    for (QLabel* label : window.getShell()->findChildren<QLabel*>())
        processor = processor || label->text().contains("Vantrel V86 Processor");
    EXPECT_TRUE(processor);
}

TEST_F(Desktop, ExitAnsweredNoChangesNothingAndYesStopsTheEngineAndEndsWithZero) {
    QELWindow& window = openWindow();
    // Status kept so that a refused exit can be shown to change nothing.
    const QString status = window.getStatus();
    // Escape answers the exit question with no: the status stays and the window does not count as
    // exited.
    vntrtest::whenLoopRuns([] { QTest::keyClick(openDialog(), Qt::Key_Escape); });
    window.closeUI(window.getShell(), true, ReturnCodeEnums::NORMAL_EXIT);
    EXPECT_EQ(window.getStatus(), status);
    EXPECT_FALSE(QELWindow::isExited());

    // A file is left in the scripts directory before the confirmed exit; the exit still ends with
    // code 0.
    vntrtest::writeFile(staged / "scripts/left-over.xml", "<x/>");
    // Return answers yes. The status shows the closing message as soon as closeUI returns, before
    // the exit request arrives.
    vntrtest::whenLoopRuns([] { QTest::keyClick(openDialog(), Qt::Key_Return); });
    window.closeUI(window.getShell(), true, ReturnCodeEnums::NORMAL_EXIT);
    EXPECT_EQ(window.getStatus(), QString::fromStdString(Msg::getString("WaitingToExitPage.closeDialogs")));
    EXPECT_EQ(waitForExit(), std::optional<int>(0));
    EXPECT_TRUE(QELWindow::isExited());
    // A confirmed exit stops the engine, leaving the machine not enumerated.
    EXPECT_EQ(&DiagnosticAgent::getInstance().getMachine().getMachineEnumeratedState(),
              &MachineEnumerationStateEnum::NOT_ENUMERATED_STATE);
}

}  // namespace

namespace {

// A machine the engine cannot read: the shell still closes, the failure is said, and the window
// stays usable.
TEST_F(Desktop, AFailedEnumerationClosesTheShellWarnsAndKeepsTheWindowUsable) {
    // Called after SetUp and before the window opens, so the start-up enumeration reads a machine
    // file that is not in the staged tree.
    machinetest::useMachine(staged / "no-such-machine.xml");
    QString warned;
    bool shellGone = false;
    QELWindow& window = QELWindow::getInstance();
    window.open();
    // The warning runs its own loop: a timer answers it from inside.
    QTimer answer;
    // Acts only when a warning is open and nothing has been read yet, so only the first warning is
    // kept. Whether the shell is gone is recorded at the moment that warning is shown.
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
    // The failure text also leads the window's status line.
    EXPECT_TRUE(window.getStatus().startsWith(failure)) << window.getStatus().toStdString();
    // Showing the home page afterwards still works: its description takes over the status.
    window.showPage(PageType::MAIN_PAGE);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.getStatus() == window.getPage(PageType::MAIN_PAGE)->getPageDescription(); }, 5000));
}

// The snapshot page as the main window opens it: the counter driven past the maximum and the
// start-up entry emptied, profiling behind the progress window over the main window, then the page
// with its title bar. An engine that answers true without a profile ends the program with -1
// through the exit function.
class DesktopSnapshot : public Desktop {
protected:
    // Adds the profiler's configuration files to the staged tree, points the profile path into the
    // temporary directory and gives the start-up entry a value, so the case can see it emptied.
    // The ASSERT stops the case when the binding library does not load.
    void SetUp() override {
        Desktop::SetUp();
        for (const char* f : {"Configuration/Profiler.properties", "Configuration/pelgra.properties",
                              "Configuration/profileFilter.xml"})
            fs::copy_file(vntrtest::installTree() / f, staged / f);
        WindowsRegistry::setStringValue(TOOL, "ProfilePath", (work / "profiles").string());
        WindowsRegistry::setStringValue(RUN, "VantrelSnapshot", "vntr5qelw32 -r");
        ASSERT_EQ(bindings::loadEngineLibrary((vntrtest::installTree() / "libPelgraBind.so").string()), "");
    }
    // Clears any fault a case has injected through the binding.
    void TearDown() override { bindings::invoke(VNTR_PELGRA_ENTRY("__fault_clear")); }

    // Registry key holding the snapshot's own values: the profile path, the run counter and the
    // baseline.
    const std::string TOOL = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Snapshot";
    const std::string RUN = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    // Temporary directory for the profiles; the profile base file is expected under its "profiles"
    // directory.
    vntrtest::TempDir work;
};

TEST_F(DesktopSnapshot, TheSnapshotPageProfilesBehindTheProgressWindow) {
    QELWindow& window = openWindow();
    QRect progress;
    bool progressEnabled = true;
    QTimer watch;
    // Polls every 5 ms while showPageHelper runs the profiling; only the first visible progress
    // window is recorded, because progress stops being null after it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            for (QWidget* p : w->findChildren<QWidget*>("profilerProgressWindow"))
                if (p->isVisible() && progress.isNull()) {
                    progress = p->geometry();
                    progressEnabled = p->isEnabled();
                }
    });
    watch.start(5);
    // Returns after the profiling is done, so the watch is stopped at once and the results read
    // right away.
    ControlListenerHelper::showPageHelper(PageType::SYSINFO_SNAPSHOT);
    watch.stop();
    EXPECT_EQ(&SysInfoSnapShot::getInstance().getMode(), &SnapShotModeEnum::QEL_MODE);
    EXPECT_EQ(&window.getCurrentPage(), &PageType::SYSINFO_SNAPSHOT);
    EXPECT_EQ(progress.size(), QSize(400, 100));
    EXPECT_FALSE(progressEnabled);
    // The run counter is expected above 3 once the page has been opened.
    EXPECT_GT(WindowsRegistry::getIntegerValue(TOOL, "RunCount"), 3);
    // The start-up entry still exists but holds empty text.
    EXPECT_EQ(WindowsRegistry::getStringValue(RUN, "VantrelSnapshot"), std::optional<std::string>(""));
    EXPECT_TRUE(fs::exists(work / "profiles/profileBase.info"));
    // The progress window is not kept by the snapshot once it has closed.
    EXPECT_TRUE(SysInfoSnapShot::getInstance().getProfileMessageEventListeners().empty());
    const QString title = QString::fromStdString(Msg::getString("SysInfoProfiler.pageTitle"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == title; }, 5000));
    EXPECT_NE(window.getShell()->findChild<QWidget*>("pageTitle"), nullptr);
    EXPECT_NE(window.getShell()->findChild<QWidget*>("firstTimeProfile"), nullptr);
}

TEST_F(DesktopSnapshot, AProfilingThatAnswersTrueWithoutAFileEndsWithMinusOne) {
    QELWindow& window = openWindow();
    // From here the injected fault makes the profiling answer true without writing a profile.
    bindings::invoke(VNTR_PELGRA_ENTRY("__fault_true"), {bindings::S("profiling")});
    std::optional<int> code;
    try {
        // The exit comes out of addPageByPageType as ExitRequested; the code is kept so that a
        // missing exit leaves it empty and fails the comparison below.
        window.addPageByPageType(PageType::SYSINFO_SNAPSHOT);
    } catch (const ExitRequested& e) {
        code = e.code;
    }
    EXPECT_EQ(code, std::optional<int>(-1));
    // An unset value counts as empty, so the baseline must be absent or empty.
    EXPECT_EQ(WindowsRegistry::getStringValue(TOOL, "BaseLine").value_or(""), "");
}

}  // namespace

namespace {

// Looks up a message by key and converts it for comparison with widget text.
QString msg(const char* key) { return QString::fromStdString(Msg::getString(key)); }

// Answers the next warning from inside its own loop and keeps what it said.
class WarningAnswer {
public:
    // Every 20 ms, reads the first open warning only, then answers it with Return; later dialogs
    // are ignored once said holds text.
    WarningAnswer() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* dialog = openDialog();
            if (!dialog || !said.isEmpty()) return;
            progressShellWasOpen = findProgressShell() != nullptr;
            for (QLabel* label : dialog->findChildren<QLabel*>()) said += label->text();
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        timer.start(20);
    }
    QTimer timer;
    QString said;
    bool progressShellWasOpen = false;
};

// The version page exists from start-up, before its link is used.
TEST_F(Desktop, TheVersionPageComesBehindAProgressShellAndListsTheModules) {
    QELWindow& window = openWindow();
    ASSERT_NE(window.getPage(PageType::VERSION_INFORMATION_PAGE), nullptr);  // from the start
    ControlListenerHelper::showPageHelper(PageType::VERSION_INFORMATION_PAGE);
    EXPECT_NE(findProgressShell(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == msg("VersionInformationPage.title"); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([] { return findProgressShell() == nullptr; }, 5000));
    QWidget* table = window.getShell()->findChild<QWidget*>("moduleTable");
    ASSERT_NE(table, nullptr);
    // Two headings, then two cells per module, guids ascending from the top.
    auto modules = DiagnosticAgent::getInstance().getMachine().getModules();
    std::vector<QString> guids;
    std::set<int> guidWidths;
    for (QObject* child : table->children())
        if (auto* cell = dynamic_cast<GradientLabel*>(child); cell && !cell->toolTip().isEmpty()) {
            guids.push_back(cell->text());
            guidWidths.insert(cell->width());
        }
    ASSERT_EQ(guids.size(), modules.size());
    // Every GUID cell as wide as the column: the rows' shading has no ragged edge.
    EXPECT_EQ(guidWidths.size(), 1u);
    // Sorted by case-insensitive comparison, from the top row down.
    EXPECT_TRUE(std::is_sorted(guids.begin(), guids.end(),
                               [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; }));
    // The Linux edition shows the product-version line (here without a seeded store).
    ASSERT_NE(window.getShell()->findChild<QLabel*>("productVersion"), nullptr);
    // Without a seeded registry store the product version shows the not-applicable text.
    EXPECT_EQ(window.getShell()->findChild<QLabel*>("productVersion")->text(), msg("notApplicable"));
}

class GenericDesktop : public Desktop {
protected:
    // Same as the base fixture but for the generic customer.
    std::vector<std::pair<std::string, std::string>> configEntries() const override {
        return {{"vntrinc.customer", "generic"}, {"vntrinc.language", "en"}};
    }
};

TEST_F(GenericDesktop, WithoutTheRegistryValueTheVersionIsNotApplicableWithOneErrorLine) {
    QELWindow& window = openWindow();
    ControlListenerHelper::showPageHelper(PageType::VERSION_INFORMATION_PAGE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getShell()->findChild<QLabel*>("productVersion") != nullptr; }, 5000));
    EXPECT_EQ(window.getShell()->findChild<QLabel*>("productVersion")->text(), msg("notApplicable"));
    // Exactly one log line carries the registry error, not one per lookup.
    EXPECT_EQ(machinetest::logLines(staged.logFile(), "Unable to get version from windows registry.").size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([] { return findProgressShell() == nullptr; }, 5000));
}

TEST_F(GenericDesktop, WithTheSeededStoreTheVersionIsTheInstalledOne) {
    // The shipped registry store replaces the staged one before the window opens, so the version
    // is read from it.
    fs::copy_file(vntrtest::installTree() / "registry.xml", staged / "registry.xml", fs::copy_options::overwrite_existing);
    QELWindow& window = openWindow();
    // The version read from the store is neither empty nor the not-applicable text, and the page
    // shows that same text.
    EXPECT_FALSE(VersionInformationPage::getVersionFromRegistry().isEmpty());
    EXPECT_NE(VersionInformationPage::getVersionFromRegistry(), msg("notApplicable"));
    ControlListenerHelper::showPageHelper(PageType::VERSION_INFORMATION_PAGE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getShell()->findChild<QLabel*>("productVersion") != nullptr; }, 5000));
    EXPECT_EQ(window.getShell()->findChild<QLabel*>("productVersion")->text(), VersionInformationPage::getVersionFromRegistry());
    EXPECT_TRUE(QTest::qWaitFor([] { return findProgressShell() == nullptr; }, 5000));
}

TEST_F(Desktop, AFailingProgressSwitchClosesItsShellWarnsAndGoesHome) {
    QELWindow& window = openWindow();
    window.addPage(std::make_shared<NamedPage>("elsewhere"), &PageType::ABOUT_PAGE);
    window.showPage(PageType::ABOUT_PAGE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == "elsewhere"; }, 5000));
    WarningAnswer answer;
    // The progress display is asked for a page never added, so the switch fails.
    ControlListenerHelper::showProgressDisplayPage(PageType::CONFIRMATION_PAGE, true);  // never added
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.said.isEmpty(); }, 10000));
    // The shell is already closed when the warning appears.
    EXPECT_FALSE(answer.progressShellWasOpen);
    EXPECT_TRUE(answer.said.contains(msg("scriptEnumerationFailed")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == msg("QELWindow.home"); }, 5000));
    EXPECT_EQ(findProgressShell(), nullptr);
}

// Same as the base fixture but for the norvane customer, whose edition has the about link.
class NorvaneDesktop : public Desktop {
protected:
    std::vector<std::pair<std::string, std::string>> configEntries() const override {
        return {{"vntrinc.customer", "norvane"}, {"vntrinc.language", "en"}};
    }
};

TEST_F(NorvaneDesktop, TheAboutPageShowsTheInstallationsFileAndSaysWhenItIsMissing) {
    // The about file is placed in the staged Resources directory before the window opens.
    fs::create_directories(staged / "Resources");
    fs::copy_file(vntrtest::installTree() / "Resources/norvane_about_en.html", staged / "Resources/norvane_about_en.html",
                  fs::copy_options::overwrite_existing);
    QELWindow& window = openWindow();
    ASSERT_NE(window.getLinkPanel()->getLink("aboutLink"), nullptr);
    ASSERT_EQ(window.getPage(PageType::ABOUT_PAGE), norvane::AboutPage::getInstance());
    ControlListenerHelper::showPageHelper(PageType::ABOUT_PAGE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getShell()->findChild<QTextBrowser*>() != nullptr; }, 5000));
    const QUrl source = window.getShell()->findChild<QTextBrowser*>()->source();
    // The browser loads the staged file through a local-file URL built from its absolute path.
    EXPECT_EQ(source, QUrl::fromLocalFile(QString::fromStdString(fs::absolute(staged / "Resources/norvane_about_en.html").string())));
    EXPECT_TRUE(source.isLocalFile());

    // With the file removed, the about page is shown again from the home page; its heading still
    // appears, its browser gets no source, and one "Missing file" line is logged.
    fs::remove(staged / "Resources/norvane_about_en.html");
    window.showPage(PageType::MAIN_PAGE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == msg("QELWindow.home"); }, 5000));
    ControlListenerHelper::showPageHelper(PageType::ABOUT_PAGE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == msg("AboutPage.about"); }, 5000));
    QTest::qWait(50);
    // Takes the last browser found in the shell.
    EXPECT_TRUE(window.getShell()->findChildren<QTextBrowser*>().back()->source().isEmpty());
    EXPECT_EQ(machinetest::logLines(staged.logFile(), "Missing file: ").size(), 1u);
}

TEST_F(NorvaneDesktop, WithoutABrowserTheLinuxRequirementIsShown) {
    // The maker throws, so the about page cannot build a browser and shows the requirement label
    // instead; the maker is reset to empty at the end.
    WidgetFactory::setBrowserMaker([](QWidget*, int) -> QTextBrowser* { throw WidgetToolkitError("no browser here"); });
    QELWindow& window = openWindow();
    ControlListenerHelper::showPageHelper(PageType::ABOUT_PAGE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getShell()->findChild<QLabel*>("noBrowser") != nullptr; }, 5000));
    EXPECT_EQ(window.getShell()->findChild<QLabel*>("noBrowser")->text(), msg("TestResultsPage.browserMinimumRequirementLinux"));
    EXPECT_EQ(window.getShell()->findChild<QTextBrowser*>(), nullptr);
    WidgetFactory::setBrowserMaker({});
}

}  // namespace

namespace {

// One edition under test: its configuration entries and whether Refresh, Help, the about link and
// the logo are expected.
struct Edition {
    const char* name;
    std::vector<std::pair<std::string, std::string>> config;
    bool refresh, help, about, logo;
};
// Lets gtest print a parameter by its name in failure messages.
void PrintTo(const Edition& e, std::ostream* os) { *os << e.name; }

// The linux row sets the refresh entry yet expects no Refresh link, so that customer does not
// follow it. The "refresh" row writes "TRUE" in capitals and still gets the link. The row without
// a logo is also the one with Refresh and a frameless window.
const Edition editions[] = {
    {"generic", {{"vntrinc.customer", "generic"}}, false, true, false, true},
    {"linux", {{"vntrinc.customer", "linux"}, {"refresh.device.link", "true"}}, false, false, false, true},
    {"qx", {{"vntrinc.customer", "qx"}}, false, true, false, true},
    {"norvane", {{"vntrinc.customer", "norvane"}}, false, true, true, true},
    {"kvo_rss", {{"vntrinc.customer", "kvo_rss"}, {"refresh.device.link", "true"}}, true, true, false, false},
    {"refresh", {{"vntrinc.customer", "generic"}, {"refresh.device.link", "TRUE"}}, true, true, false, true},
};

class EditionDesktop : public Desktop, public ::testing::WithParamInterface<Edition> {
protected:
    // The edition's entries plus the English language entry, which every override has to supply
    // itself.
    std::vector<std::pair<std::string, std::string>> configEntries() const override {
        auto entries = GetParam().config;
        entries.emplace_back("vntrinc.language", "en");
        return entries;
    }
};

TEST_P(EditionDesktop, LinksAndPagesOfTheEditionAndTheRefresh) {
    const Edition& edition = GetParam();
    QELWindow& window = openWindow();
    LinkPanel* links = window.getLinkPanel();
    EXPECT_EQ(links->getLink("refresh") != nullptr, edition.refresh);
    EXPECT_EQ(links->getLink("help") != nullptr, edition.help);
    EXPECT_EQ(links->getLink("aboutLink") != nullptr, edition.about);
    for (const char* always : {"home", "audio", "system", "systemTest", "systemInformation", "results",
                               "versionInformation", "exit"})
        EXPECT_NE(links->getLink(always), nullptr) << always;
    // Pages that exist before the first click.
    EXPECT_NE(window.getPage(PageType::MAIN_PAGE), nullptr);
    EXPECT_NE(window.getPage(PageType::VERSION_INFORMATION_PAGE), nullptr);
    EXPECT_EQ(window.getPage(PageType::ABOUT_PAGE) != nullptr, edition.about);
    // The panel has a logo when any of its labels holds a pixmap.
    const bool logo = std::ranges::any_of(links->findChildren<QLabel*>(), [](QLabel* l) { return !l->pixmap().isNull(); });
    EXPECT_EQ(logo, edition.logo);
    // The window goes frameless exactly when the edition has no logo.
    EXPECT_EQ(window.getShell()->windowFlags().testFlag(Qt::FramelessWindowHint), !edition.logo);
    // The sash between the links and the pages: the edition without a frame has a wider one.
    auto* sash = qobject_cast<QSplitter*>(window.getShell()->centralWidget());
    ASSERT_NE(sash, nullptr);
    // The splitter handle is 3 pixels wide with a logo and 9 without.
    EXPECT_EQ(sash->handleWidth(), edition.logo ? 3 : 9);
    // Only editions with Refresh go on to the refresh check.
    if (!edition.refresh) return;

    // Refresh: enumerates again, goes home and darkens Results.
    window.showPage(PageType::VERSION_INFORMATION_PAGE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == msg("VersionInformationPage.title"); }, 5000));
    // Results is enabled first so that its being disabled by the refresh can be seen.
    links->setResultsLinkEnabled(true);
    // The click goes to the link's inner label.
    QTest::mouseClick(links->getLink("refresh")->getLabel(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.getPageHeading() == msg("QELWindow.home"); }, 5000));
    EXPECT_FALSE(links->getResultsLinkEnabled());
    // Refresh enumerates again: the shell has to close and the machine reach the enumerated state,
    // with devices found.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            return findProgressShell() == nullptr && &DiagnosticAgent::getInstance().getMachine().getMachineEnumeratedState() ==
                                                         &MachineEnumerationStateEnum::ENUMERATED_STATE;
        },
        10000));
    EXPECT_FALSE(DiagnosticAgent::getInstance().getMachine().getHardwareDevices().empty());
}

// Each instance is named after its edition's name field.
INSTANTIATE_TEST_SUITE_P(Editions, EditionDesktop, ::testing::ValuesIn(editions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The placeholder of a feature that does not exist warns on the release of a mouse button (not on
// its press) and on Return, Enter or Space; other keys do nothing.
TEST_F(Desktop, ANotImplementedFeatureWarnsOnReleaseAndOnItsKeys) {
    // The control is a plain label in a shown host; setNotImplementedListeners gives it the
    // warning behaviour.
    QWidget host;
    auto* control = new QLabel("Later", &host);
    host.show();
    ControlListenerHelper::setNotImplementedListeners(control);
    std::vector<QString> warnings;
    QTimer closer;
    // Every 10 ms, records the message of any open dialog and closes it with Escape, so each
    // warning is counted before the step that raised it returns.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* dialog = openDialog();
        if (!dialog) return;
        warnings.push_back(dialog->findChild<QLabel*>("message")->text());
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    closer.start(10);
    // One input and the total number of warnings expected after it.
    struct Step {
        std::function<void()> act;
        size_t warned;
    };
    // Press gives nothing and release the first warning; Tab and A add none; Return, keypad Enter
    // and Space add one each, four in all.
    const Step steps[] = {
        {[&] { QTest::mousePress(control, Qt::LeftButton); }, 0},
        {[&] { QTest::mouseRelease(control, Qt::LeftButton); }, 1},
        {[&] { QTest::keyClick(control, Qt::Key_Tab); }, 1},
        {[&] { QTest::keyClick(control, Qt::Key_A); }, 1},
        {[&] { QTest::keyClick(control, Qt::Key_Return); }, 2},
        {[&] { QTest::keyClick(control, Qt::Key_Enter); }, 3},
        {[&] { QTest::keyClick(control, Qt::Key_Space); }, 4},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(warnings.size(), s.warned);
    }
    for (const QString& w : warnings) EXPECT_EQ(w, "Sorry, this feature hasn't been implemented!");
    // The control is also given a pointing-hand cursor.
    EXPECT_EQ(control->cursor().shape(), Qt::PointingHandCursor);
    // A null control is refused with a NullPointerException naming the parameter "control".
    EXPECT_EQ(vntrtest::failureOf([] { ControlListenerHelper::setNotImplementedListeners(nullptr); }),
              "NullPointerException: The variable \"control\" cannot be null.");
}
