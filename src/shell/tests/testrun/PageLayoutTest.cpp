// The pages as a person sees them in the main window: long pages scroll to their last line, the
// system confirmation page settles at the window's width, descriptions wrap, a run that asks
// questions shows its Cancel disabled, and the navigation's headings stay readable while it is dark.

#include "PagesTestSupport.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>

#include "AdvTestRunningPage.h"
#include "Device.h"
#include "LinkPanel.h"
#include "TestConfirmationPage.h"
#include "TestRunningPage.h"
#include "engine/IDevice.h"
#include "scripts/DeviceScriptType.h"
#include "scripts/FileScriptType.h"
#include "scripts/ScriptFactory.h"
#include "widgets/GradientLabel.h"
#include "widgets/GuiEnumConstants.h"
#include "widgets/WidgetFactory.h"
#include "widgets/WindowSize.h"

using namespace pagestest;

namespace {

const std::string SOUND = "{D3E5A0C1-7B2F-4C8A-9E11-000000000012}";
const std::string UNATTENDED_DISK = "{D3E5A0C1-7B2F-4C8A-9E11-000000000020}";
const std::string PROCESSOR = "{D3E5A0C1-7B2F-4C8A-9E11-000000000004}";

// Counts the layout passes and resizes of the widgets inside one widget.
class LayoutCounter : public QObject {
public:
    explicit LayoutCounter(QWidget* root) : root(root) { qApp->installEventFilter(this); }
    ~LayoutCounter() override { qApp->removeEventFilter(this); }
    int passes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::LayoutRequest && event->type() != QEvent::Resize) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && root && (w == root || root->isAncestorOf(w))) ++passes;
        return false;
    }

private:
    QPointer<QWidget> root;
};

class PageLayout : public DesktopPages {
protected:
    std::shared_ptr<IScriptType> device(const std::string& guid) {
        for (const auto& d : Machine::getInstance().getHardwareDevices())
            if (d->getNativeDevice()->guid() == guid) return std::make_shared<DeviceScriptType>(d, &DiagnosticAgent::getInstance());
        ADD_FAILURE() << "no tested device " << guid;
        return nullptr;
    }
    static std::shared_ptr<IScriptType> script(const std::shared_ptr<const ScriptFactory>& which) {
        return std::make_shared<FileScriptType>(which, &DiagnosticAgent::getInstance());
    }

    // Shows the scenario's confirmation page as its link does and waits until it is built.
    std::shared_ptr<TestConfirmationPage> confirm(QELWindow& window, const std::shared_ptr<IScriptType>& scenario) {
        auto before = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
        const void* old = before ? before->getYesButton() : nullptr;
        ControlListenerHelper::testConfirmationImplementation(window.getShell(), scenario);
        auto page = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return page->getYesButton() && page->getYesButton() != old; }, 5000));
        }
        return page;
    }

    // Lets the event loop run until a round passes without a layout pass or a resize inside the
    // page view; the number of rounds that took, or -1 when it did not settle within the bound.
    static int roundsToSettle(QELWindow& window, int bound = 25) {
        LayoutCounter counter(window.getPageScroll());
        for (int round = 1; round <= bound; ++round) {
            const int before = counter.passes;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (counter.passes == before) return round;
        }
        return -1;
    }

    // The page view's range reaches the page's last line: scrolled to the end, the lowest visible
    // widget of the page stands inside the view.
    static void expectScrollsToTheEnd(QScrollArea* scroll, const std::string& what) {
        QWidget* content = scroll->widget();
        ASSERT_NE(content, nullptr) << what;
        QScrollBar* bar = scroll->verticalScrollBar();
        EXPECT_TRUE(bar->isVisible()) << what << ": a long page shows its scroll bar";
        EXPECT_EQ(bar->maximum(), std::max(0, content->height() - scroll->viewport()->height())) << what;
        int bottom = 0;
        for (QWidget* w : content->findChildren<QWidget*>())
            if (w->isVisibleTo(content) && w->height() > 0) bottom = std::max(bottom, w->mapTo(content, QPoint(0, w->height())).y());
        EXPECT_LE(bottom, content->height()) << what << ": the content lies beyond the scrolled view";
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        EXPECT_LE(bottom - (-content->y()), scroll->viewport()->height()) << what << ": the last line stays out of reach";
    }
};

}  // namespace

// The long pages and the navigation panel of a small window: a visible scroll bar whose range
// reaches the last line.
TEST_F(PageLayout, LongPagesAndTheLinksScrollToTheirLastLine) {
    fs::copy_file(vntrtest::installTree() / "Configuration/sysinfo.xml", staged / "Configuration/sysinfo.xml");
    QELWindow& window = openWindow();
    window.getShell()->resize(800, 420);
    struct Case {
        const char* what;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"system confirmation", [&] { confirm(window, script(ScriptFactory::SYSTEM_SCRIPT())); }},
        {"motherboard confirmation", [&] { confirm(window, script(ScriptFactory::MOTHERBOARD_SCRIPT())); }},
        {"system information",
         [&] {
             ControlListenerHelper::showPageHelper(PageType::SYSTEM_INFORMATION_PAGE);
             EXPECT_TRUE(QTest::qWaitFor(
                 [&] {
                     auto page = window.getPage(PageType::SYSTEM_INFORMATION_PAGE);
                     return page && findProgressShell() == nullptr && window.getPageHeading() == page->getPageTitle();
                 },
                 10000));
         }},
    };
    for (const Case& c : cases) {
        c.show();
        ASSERT_GT(roundsToSettle(window), 0) << c.what;
        expectScrollsToTheEnd(window.getPageScroll(), c.what);
    }
    expectScrollsToTheEnd(window.getNavigationScroll(), "navigation");
    EXPECT_TRUE(window.getLinkPanel()->getLink("exit")->isVisible());
    window.getShell()->resize(WindowSize::WIDTH, WindowSize::HEIGHT);
}

// The system script's page, with its modem and network warnings, settles after a few layout
// passes, leaves no timer running and fits the window's width; so does it after the window
// narrows and widens again.
TEST_F(PageLayout, TheSystemConfirmationPageSettlesAtTheWindowsWidth) {
    QELWindow& window = openWindow();
    auto page = confirm(window, script(ScriptFactory::SYSTEM_SCRIPT()));
    ASSERT_NE(page, nullptr);
    auto warnings = window.getShell()->findChildren<QLabel*>("warning");
    ASSERT_GE(warnings.size(), 2) << "the sample machine has a modem and a network card";
    for (int width : {WindowSize::WIDTH, 760, 1200, WindowSize::WIDTH}) {
        window.getShell()->resize(width, WindowSize::HEIGHT);
        const int rounds = roundsToSettle(window);
        EXPECT_GT(rounds, 0) << "width " << width;
        QScrollArea* scroll = window.getPageScroll();
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "width " << width;
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "width " << width;
        for (QLabel* warning : warnings) {
            EXPECT_LE(warning->mapTo(scroll->widget(), QPoint(warning->width(), 0)).x(), scroll->viewport()->width());
            EXPECT_LE(warning->height(), warning->heightForWidth(warning->width()) + 4);
        }
    }
    std::vector<QObject*> objects{window.getPageScroll()};
    for (QObject* o : window.getPageScroll()->findChildren<QObject*>()) objects.push_back(o);
    for (QObject* o : objects)
        EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(o).isEmpty()) << o->metaObject()->className();
}

// A test's description wraps within the page instead of running off its right edge.
TEST_F(PageLayout, TestDescriptionsWrapWithinThePage) {
    const std::string longer =
        "Checks that each logical processor runs the arithmetic, logic and memory instructions that the program was "
        "given, and that every result equals the one computed before, on each logical processor in turn.";
    changedMachine({{"Checks the processor's general-purpose registers.", longer}});
    QELWindow& window = openWindow();
    auto page = confirm(window, device(PROCESSOR));
    ASSERT_NE(page, nullptr);
    ASSERT_GT(roundsToSettle(window), 0);
    QScrollArea* scroll = window.getPageScroll();
    GradientLabel* cell = nullptr;
    for (auto* c : page->getDeviceTestComposite()->findChildren<GradientLabel*>("testCell"))
        if (c->text() == QString::fromStdString(longer)) cell = c;
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->wordWrap());
    EXPECT_LE(cell->mapTo(scroll->widget(), QPoint(cell->width(), 0)).x(), scroll->viewport()->width());
    EXPECT_GE(cell->height(), cell->heightForWidth(cell->width()));
    EXPECT_GE(cell->height(), 2 * cell->fontMetrics().lineSpacing()) << "the description needs more than one line";
}

// The sound device's short page, in English and German, at the window's usual size and a small one:
// its scroll range ends where its content does (the room below the test table it keeps free),
// not further down in blank space.
TEST_F(PageLayout, TheShortSoundConfirmationPageScrollsNoFurtherThanItsContent) {
    QELWindow& window = openWindow();
    const int below = GuiEnumConstants::TITLE_HIEGHT() + 20;
    for (const char* language : {"en", "de"}) {
        staged.writeConfig({{"vntrinc.customer", "linux"}, {"vntrinc.language", language}});
        Msg::initialise();
        DiagnosticAgent::getInstance().setLanguage(language);
        auto page = confirm(window, device(SOUND));
        ASSERT_NE(page, nullptr) << language;
        for (const QSize size : {QSize(WindowSize::WIDTH, WindowSize::HEIGHT), QSize(800, 420)}) {
            window.getShell()->resize(size);
            ASSERT_GT(roundsToSettle(window), 0) << language;
            QScrollArea* scroll = window.getPageScroll();
            QWidget* content = scroll->widget();
            const QWidget* table = page->getDeviceTestComposite();
            ASSERT_NE(table, nullptr) << language;
            const int tableBottom = table->mapTo(content, QPoint(0, table->height())).y();
            const int reach = std::max(content->height() - scroll->viewport()->height(), 0);
            EXPECT_LE(content->height(), std::max(scroll->viewport()->height(), tableBottom + below))
                << language << " at " << size.width() << "x" << size.height() << ": the page runs on below its table ("
                << content->height() << " high, its table ends at " << tableBottom << ")";
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), reach) << language;
            // Nor does it end before its last line where the window is too small for it.
            if (reach > 0) expectScrollsToTheEnd(scroll, language);
        }
    }
    window.getShell()->resize(WindowSize::WIDTH, WindowSize::HEIGHT);
}

// Cancel of a run whose tests ask questions is disabled and drawn so, does not light up under the
// mouse, and the page's texts do not promise it; a run without questions offers it. Both pages.
TEST_F(PageLayout, CancelIsOffAndSaidToBeOffWhenTheTestsAskQuestions) {
    openWindow();
    struct Case {
        const char* page;
        std::function<std::shared_ptr<AbstractTestRunningPage>(const std::shared_ptr<IScriptType>&)> make;
    };
    const Case pages[] = {
        {"advanced", [](const auto& s) { return std::static_pointer_cast<AbstractTestRunningPage>(AdvTestRunningPage::getInstance(s)); }},
        {"standard", [](const auto& s) { return std::static_pointer_cast<AbstractTestRunningPage>(TestRunningPage::getInstance(s)); }},
    };
    for (const Case& c : pages) {
        for (const auto& [guid, interactive] : {std::pair{SOUND, true}, std::pair{UNATTENDED_DISK, false}}) {
            auto scenario = device(guid);
            ASSERT_EQ(scenario->containsInteractiveTests(), interactive) << guid;
            auto page = c.make(scenario);
            QWidget host;
            host.resize(WindowSize::WIDTH, WindowSize::HEIGHT);
            page->createComposite(&host);
            host.show();
            QAbstractButton* cancel = page->getCancelButton();
            ASSERT_NE(cancel, nullptr) << c.page;
            EXPECT_EQ(cancel->isEnabled(), !interactive) << c.page << " " << guid;
            const QPalette p = cancel->palette();
            const QColor active = p.color(QPalette::Active, QPalette::ButtonText);
            EXPECT_NE(p.color(QPalette::Disabled, QPalette::ButtonText), active) << c.page;
            EXPECT_GE(WidgetFactory::contrastRatio(p.color(QPalette::Disabled, QPalette::ButtonText),
                                                   p.color(QPalette::Disabled, QPalette::Button)),
                      4.5);
            QEvent enter(QEvent::Enter);
            QCoreApplication::sendEvent(cancel, &enter);
            if (interactive) {
                EXPECT_EQ(cancel->palette().color(QPalette::Active, QPalette::ButtonText), active) << c.page << ": no red";
                EXPECT_EQ(page->getPageDescription(), text("TestRunningPage.stopDescriptionInteractive")) << c.page;
                EXPECT_FALSE(page->getPageDescription().contains(text("TestRunningPage.cancelButton"))) << c.page;
            } else {
                EXPECT_EQ(cancel->palette().color(QPalette::Active, QPalette::ButtonText),
                          WidgetFactory::ColorType::CANCEL_BUTTON.getColor())
                    << c.page;
                EXPECT_EQ(page->getPageDescription(), text("TestRunningPage.stopDescription")) << c.page;
            }
        }
    }
}

// While a run darkens the navigation, its headings and links keep a contrast of 4.5 to 1 on the
// panel, greyed apart from their usual colours; they come back afterwards.
TEST_F(PageLayout, DarkNavigationStaysReadable) {
    QELWindow& window = openWindow();
    LinkPanel* panel = window.getLinkPanel();
    const QStringList headingTexts{text("QELWindow.deviceCategories"), text("QELWindow.testScripts"),
                                   text("QELWindow.systemReports"), text("QELWindow.other")};
    std::vector<QLabel*> headings;
    for (QLabel* l : panel->findChildren<QLabel*>())
        if (headingTexts.contains(l->text())) headings.push_back(l);
    ASSERT_EQ(headings.size(), 4u);
    using F = WidgetFactory;
    auto contrast = [](QWidget* w) {
        return F::contrastRatio(w->palette().color(QPalette::WindowText), F::getBackground(w->parentWidget()));
    };
    window.enableLinks(false);
    for (QLabel* h : headings) {
        EXPECT_GE(contrast(h), 4.5) << h->text().toStdString();
        EXPECT_NE(h->palette().color(QPalette::WindowText), F::ColorType::DEFAULT_TEXT.getColor());
    }
    for (const char* name : {"home", "audio", "systemTest", "versionInformation"}) {
        LinkLabel* link = panel->getLink(name);
        EXPECT_FALSE(link->isEnabled()) << name;
        EXPECT_GE(F::contrastRatio(link->getForeground(), F::getBackground(link->parentWidget())), 4.5) << name;
    }
    window.enableLinks(true);
    for (QLabel* h : headings) EXPECT_EQ(h->palette().color(QPalette::WindowText), F::ColorType::DEFAULT_TEXT.getColor());
    EXPECT_TRUE(panel->getLink("home")->isEnabled());
}

// A new help window opens centred over the main window wherever that stands, not in the screen's
// corner.
TEST_F(PageLayout, TheHelpWindowOpensOverTheMainWindow) {
    QELWindow& window = openWindow();
    fs::create_directories(staged / "Help");
    vntrtest::writeFile(staged / "Help/VNTrHelp.html", "<html><body>Help</body></html>");
    window.getShell()->move(180, 120);
    QTest::qWait(0);
    QWidget* help = ControlListenerHelper::openCompiledHelp();
    ASSERT_NE(help, nullptr);
    const QPoint helpCentre = help->frameGeometry().center(), mainCentre = window.getShell()->frameGeometry().center();
    EXPECT_LE((helpCentre - mainCentre).manhattanLength(), 4)
        << "help at " << help->x() << "," << help->y() << ", main at " << window.getShell()->x() << ","
        << window.getShell()->y();
    help->close();
}

// Escape closes the help window, as it does a dialog; its text keeps clear of the window's edge.
TEST_F(PageLayout, TheHelpWindowClosesOnEscapeAndItsTextKeepsClearOfTheEdge) {
    openWindow();
    fs::create_directories(staged / "Help");
    vntrtest::writeFile(staged / "Help/VNTrHelp.html", "<html><body><p>Help</p></body></html>");
    QPointer<QWidget> help = ControlListenerHelper::openCompiledHelp();
    auto* browser = qobject_cast<QTextBrowser*>(help.data());
    ASSERT_NE(browser, nullptr);
    // Shown first: a window that never showed would pass the check below as well.
    ASSERT_TRUE(browser->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser));
    EXPECT_GE(browser->cursorRect(QTextCursor(browser->document())).left(), 8);
    QTest::keyClick(browser, Qt::Key_Escape);
    EXPECT_TRUE(help.isNull() || !help->isVisible());
}
