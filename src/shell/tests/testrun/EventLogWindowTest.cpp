// The event-log window opened from the results page: both layouts, the keys and the mouse on both
// links, a second request, and Save (golden files, the HTML rule of the name, overwrite, errors);
// and the about popup.

#include "ResultsTestSupport.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolBar>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <functional>

#include "LogFileWindow.h"
#include "SaveDialogDriver.h"
#include "engine/MessageEventGroupParser.h"
#include "runtime/Exceptions.h"
#include "runtime/VMArgumentsManager.h"
#include "widgets/Page.h"

using namespace resultstest;

namespace {

class EventLogWindow : public FinishedRuns {
protected:
    void TearDown() override {
        if (LogFileWindow* w = LogFileWindow::current()) w->close();
        LogFileWindow::setWritableCheck({});
        LogFileWindow::setFileWriter({});
        QTest::qWait(20);
        FinishedRuns::TearDown();
    }
    // A run whose log holds a device name with markup.
    FinishedRun markedRun() { return run({{"odd", "disk.read"}, {"odd", "disk.scan"}, {"modem", "comm.dialtone"}}); }

    LogFileWindow* openFrom(QWidget* link, int how) {
        if (how == 0) click(link);
        if (how == 1) QTest::keyClick(link, Qt::Key_Return);
        if (how == 2) QTest::keyClick(link, Qt::Key_Space);
        EXPECT_TRUE(QTest::qWaitFor([] { return LogFileWindow::current() != nullptr; }, 3000));
        return LogFileWindow::current();
    }
    static QString shownText() {
        auto* view = LogFileWindow::current()->getShell()->findChild<QPlainTextEdit*>("logText");
        return view ? view->toPlainText() : QString();
    }
    static std::string logOf(EventArray events, bool html = false) {
        return MessageEventGroupParser::getInstance().getMessageEventGroupsTextLog(events, html);
    }
    void save(DialogDriver& driver) {
        LogFileWindow::current()->save(LogFileWindow::current()->getShell());
        EXPECT_TRUE(driver.done());
    }
};

}  // namespace

// Either link, by mouse, Enter or Space, opens the one window, puts the focus into it and shows
// the run's log as text; the close box ends it and the next request makes a new one.
TEST_F(EventLogWindow, BothLinksOpenTheTextLayoutWithTheFocus) {
    QELWindow& window = open();
    auto finished = markedRun();
    auto page = hand(window, finished);
    struct Case {
        LinkLabel* link;
        int how;
    };
    for (const Case& c : {Case{page->getLogLink(), 0}, Case{page->getLogImage(), 0}, Case{page->getLogLink(), 1},
                          Case{page->getLogImage(), 2}}) {
        SCOPED_TRACE(c.how);
        LogFileWindow* log = openFrom(c.link, c.how);
        ASSERT_NE(log, nullptr);
        QWidget* shell = log->getShell();
        EXPECT_TRUE(shell->isVisible());
        EXPECT_EQ(shell->windowTitle(), text("LogFileWindow.title"));
        EXPECT_EQ(shell->size(), QSize(600, 400));
        EXPECT_EQ(shell->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(shell->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_TRUE(shell->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(shell->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_EQ(shell->findChild<QAction*>("closeAction"), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() && shell->isAncestorOf(QApplication::focusWidget()); }, 2000));
        EXPECT_EQ(shownText().toStdString(), logOf(finished.events));
        EXPECT_TRUE(shownText().contains("Disk <b>&"));
        shell->close();
        EXPECT_EQ(LogFileWindow::current(), nullptr);
    }
}

// A second request while the window is open shows, and saves, the new events.
TEST_F(EventLogWindow, ASecondRequestShowsAndSavesTheNewEvents) {
    QELWindow& window = open();
    auto first = run({{"disk1", "disk.scan"}});
    auto page = hand(window, first);
    LogFileWindow* log = openFrom(page->getLogLink(), 0);
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(shownText().contains("Surface Scan Test"));
    auto second = run({{"mouse", "input.slow"}});
    EXPECT_EQ(&LogFileWindow::getInstance(second.events, window.getShell()), log);
    QTest::qWait(20);
    EXPECT_FALSE(shownText().contains("Surface Scan Test"));
    EXPECT_TRUE(shownText().contains("Pointer Test"));
    EXPECT_TRUE(QApplication::focusWidget() && log->getShell()->isAncestorOf(QApplication::focusWidget()));

    vntrtest::TempDir folder;
    DialogDriver driver;
    driver.file(folder / "second.txt");
    save(driver);
    EXPECT_EQ(readText(folder / "second.txt"), logOf(second.events));
}

// "old.event.log" of "TRUE" gives one block per test run with the device and test names as plain
// text and the version line; other values the text layout.
TEST_F(EventLogWindow, GroupedLayout) {
    QELWindow& window = open();
    auto finished = markedRun();
    hand(window, finished);
    for (const auto& [value, grouped] : std::vector<std::pair<std::string, bool>>{{"TRUE", true}, {"yes", false}}) {
        SCOPED_TRACE(value);
        Settings::set("old.event.log", value);
        LogFileWindow* log = openFrom(named<LinkLabel>("logLink").at(0), 0);
        ASSERT_NE(log, nullptr);
        QWidget* shell = log->getShell();
        EXPECT_EQ(shell->findChild<QPlainTextEdit*>("logText") == nullptr, grouped);
        if (grouped) {
            auto devices = shell->findChildren<QLabel*>("groupDeviceName");
            ASSERT_EQ(devices.size(), 3u);
            EXPECT_EQ(devices[0]->text(), "Disk <b>&");
            EXPECT_EQ(devices[0]->textFormat(), Qt::PlainText);
            EXPECT_EQ(shell->findChildren<QLabel*>("groupTestName")[1]->text(), "Surface Scan Test");
            // Four lines per event.
            size_t events = finished.events.size();
            EXPECT_EQ(static_cast<size_t>(shell->findChildren<GradientLabel*>("messageLine").size()), 4 * events);
            auto* version = shell->findChild<QLabel*>("versionLine");
            ASSERT_NE(version, nullptr);
            EXPECT_EQ(version->text(), text("productVersion") + ": 5.0.1");
        }
        log->close();
        Settings::remove("old.event.log");
    }
}

// The KVO_RSS customer's window has no title bar, is maximised and has a Close item.
TEST_F(EventLogWindow, KvoRssWindowIsFramelessAndMaximisedWithClose) {
    QELWindow& window = open("kvo_rss");
    auto finished = markedRun();
    LogFileWindow& log = LogFileWindow::getInstance(finished.events, window.getShell());
    QWidget* shell = log.getShell();
    EXPECT_TRUE(shell->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(shell->isMaximized());
    auto* closeAction = shell->findChild<QAction*>("closeAction");
    ASSERT_NE(closeAction, nullptr);
    closeAction->trigger();
    EXPECT_EQ(LogFileWindow::current(), nullptr);
}

// Save as text and as HTML, byte for byte; ".html" anywhere in the name makes HTML; the dialog
// offers both filters, starts in the home folder with the default name, then in the last folder.
TEST_F(EventLogWindow, SavedFilesEqualTheGoldenFiles) {
    QELWindow& window = open();
    auto finished = markedRun();
    LogFileWindow::getInstance(finished.events, window.getShell());
    vntrtest::TempDir folder;
    DialogDriver driver;
    driver.file(folder / "events.txt");
    save(driver);
    driver.file(folder / "events.html");
    save(driver);
    driver.file(folder / "log.html.txt");
    save(driver);
    driver.file(folder / "LOG.HTML");
    save(driver);
    EXPECT_EQ(vntrtest::compareWithGolden(readText(folder / "events.txt"), "src/shell/tests/testrun/golden/events.txt"), "");
    EXPECT_EQ(vntrtest::compareWithGolden(readText(folder / "events.html"), "src/shell/tests/testrun/golden/events.html"), "");
    const std::string html = readText(folder / "log.html.txt");
    EXPECT_TRUE(html.starts_with("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                                 "<html><head><title>log.html.txt</title></head><body>"));
    EXPECT_TRUE(html.ends_with("</body></html>"));
    EXPECT_EQ(readText(folder / "LOG.HTML"), logOf(finished.events));
    EXPECT_NE(readText(folder / "events.html").find("Disk &lt;b&gt;&amp;"), std::string::npos);

    ASSERT_EQ(driver.folders.size(), 4u);
    EXPECT_EQ(fs::path(driver.folders[0] + "/").lexically_normal(), fs::absolute(VMArgumentsManager::getVntrHome().value_or(".")).lexically_normal().string() + "/");
    EXPECT_EQ(fs::path(driver.proposed[0]).filename(), text("LogFileWindow.savedFileName").toStdString());
    EXPECT_EQ(fs::path(driver.folders[1]), folder.path());
    EXPECT_EQ(fs::path(driver.proposed[1]).filename(), text("LogFileWindow.savedFileName").toStdString());
    EXPECT_EQ(driver.filters[0], (QStringList{"*.txt", "*.html"}));
}

// A name without an extension takes the extension of the chosen type, and the format follows it;
// a name with an extension keeps it whatever type is chosen.
TEST_F(EventLogWindow, ANameWithoutExtensionTakesTheChosenType) {
    QELWindow& window = open();
    auto finished = markedRun();
    LogFileWindow::getInstance(finished.events, window.getShell());
    vntrtest::TempDir folder;
    const std::string name = text("LogFileWindow.savedFileName").toStdString();
    struct Case {
        std::string typed;
        QString filter;
        std::string written;
        bool html;
    } cases[] = {
        {name, {}, name + ".txt", false},
        {name, "*.html", name + ".html", true},
        {"notes", "*.txt", "notes.txt", false},
        {"kept.txt", "*.html", "kept.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed + " " + c.filter.toStdString());
        DialogDriver driver;
        driver.file(folder / c.typed, c.filter);
        save(driver);
        EXPECT_TRUE(driver.titles.empty()) << "no question about replacing a file";
        EXPECT_FALSE(fs::exists(folder / c.typed) && c.typed != c.written);
        ASSERT_TRUE(fs::exists(folder / c.written));
        EXPECT_EQ(readText(folder / c.written).starts_with("<META"), c.html);
        EXPECT_EQ(LogFileWindow::getLastSavedFile(), folder / c.written);
    }
}

// An HTML file's title is escaped like its body.
TEST_F(EventLogWindow, HtmlTitleOfAMarkedNameStaysText) {
    open();
    AbstractTestMessageEvent::setClock(&frozenClock);
    const std::string html = LogFileWindow::renderLog({}, "a<b>&.html");
    EXPECT_NE(html.find("<title>a&lt;b&gt;&amp;.html</title>"), std::string::npos);
    EXPECT_EQ(LogFileWindow::renderLog({}, "plain.txt"), logOf({}));
}

// Overwriting asks; Cancel writes nothing yet the next dialog opens in that folder; a file that
// may not be changed, and a failed write, give their error dialogs and leave the file as it was.
TEST_F(EventLogWindow, OverwriteAndErrors) {
    QELWindow& window = open();
    auto finished = markedRun();
    LogFileWindow::getInstance(finished.events, window.getShell());
    vntrtest::TempDir folder;
    const fs::path file = folder / "kept.txt";
    vntrtest::writeFile(file, "earlier");

    DialogDriver driver;
    driver.file(file);
    driver.button(1);  // Cancel
    save(driver);
    EXPECT_EQ(readText(file), "earlier");
    ASSERT_EQ(driver.titles.size(), 1u);
    EXPECT_EQ(driver.titles[0], text("LogFileWindow.overwriteErrorTitle").toStdString());
    EXPECT_NE(driver.messages[0].find(file.string()), std::string::npos);

    driver.file({});  // the dialog itself cancelled
    save(driver);
    EXPECT_EQ(fs::path(driver.folders.back()), folder.path());
    EXPECT_GE(logged("Save dialog was cancelled or an error occured."), 1u);

    LogFileWindow::setFileWriter([](const fs::path& f, const std::string&) { throw IOException("cannot write " + f.string()); });
    driver.file(file);
    driver.button(0);  // OK: replace
    driver.button(0);  // the error
    save(driver);
    EXPECT_EQ(readText(file), "earlier");
    ASSERT_EQ(driver.titles.size(), 3u);
    EXPECT_EQ(driver.titles[2], text("LogFileWindow.writeErrorTitle").toStdString());
    EXPECT_EQ(driver.messages[2], Msg::getString("LogFileWindow.fileErrorWriting").replace(
                                      Msg::getString("LogFileWindow.fileErrorWriting").find("{0}"), 3, file.string()));

    LogFileWindow::setFileWriter({});
    LogFileWindow::setWritableCheck([](const fs::path&) { return false; });
    driver.file(file);
    driver.button(0);
    save(driver);
    EXPECT_EQ(readText(file), "earlier");
    ASSERT_EQ(driver.titles.size(), 4u);
    EXPECT_EQ(driver.titles[3], text("LogFileWindow.writeErrorTitle").toStdString());
    EXPECT_NE(driver.messages[3].find("not allowed"), std::string::npos);

    LogFileWindow::setWritableCheck({});
    driver.file(file);
    driver.button(0);
    save(driver);
    EXPECT_EQ(readText(file), logOf(finished.events));
}

// A device name that is not UTF-8 is saved as valid UTF-8, text and HTML alike; the file is written
// whole in the chosen folder, and a link planted under its name is replaced, its target untouched.
TEST_F(EventLogWindow, TheSavedLogIsUtf8AndNeverWrittenThroughALink) {
    std::string xml = readText(vntrtest::sourceDir() / "src/shell/tests/testrun/data/results.xml");
    const std::string marked = "name=\"Disk &lt;b&gt;&amp;\"";
    ASSERT_NE(xml.find(marked), std::string::npos);
    xml.replace(xml.find(marked), marked.size(), "name=\"Disk \xFF\xFEone\"");
    vntrtest::writeFile(staged / "machine.xml", xml);
    machinetest::useMachine(staged / "machine.xml");
    QELWindow& window = open();
    auto finished = run({{"odd", "disk.read"}});
    LogFileWindow::getInstance(finished.events, window.getShell());
    vntrtest::TempDir folder, elsewhere;
    vntrtest::writeFile(elsewhere / "target.txt", "kept");
    for (const char* name : {"events.txt", "events.html"}) {
        SCOPED_TRACE(name);
        fs::create_symlink(elsewhere / "target.txt", folder / name);
        DialogDriver driver;
        driver.file(folder / name);
        driver.button(0);  // replace
        save(driver);
        EXPECT_EQ(readText(elsewhere / "target.txt"), "kept");
        ASSERT_FALSE(fs::is_symlink(folder / name));
        const std::string saved = readText(folder / name);
        EXPECT_NE(saved.find("Disk \xEF\xBF\xBD\xEF\xBF\xBDone"), std::string::npos) << saved;
        EXPECT_EQ(QString::fromUtf8(saved).toUtf8().toStdString(), saved) << "not valid UTF-8";
    }
    // Nothing but the two files: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

// A link planted below the chosen folder, on the way to the file named there, is not followed: the
// save ends with the writing error and nothing is written where the link leads; a real folder on
// that way is written into.
TEST_F(EventLogWindow, ALinkBelowTheChosenFolderIsNotFollowed) {
    QELWindow& window = open();
    auto finished = markedRun();
    LogFileWindow::getInstance(finished.events, window.getShell());
    vntrtest::TempDir folder, elsewhere;
    fs::create_directories(elsewhere / "inner");
    fs::create_directory_symlink(elsewhere.path(), folder / "link");
    fs::create_directories(folder / "real/inner");
    fs::create_directory_symlink(elsewhere / "inner", folder / "real/deep");
    DialogDriver driver;
    size_t errors = 0;
    // Each name is typed into a dialog that shows the folder: the one of the last file saved.
    auto fromTheFolder = [&] {
        driver.file(folder / ("before" + std::to_string(errors) + ".txt"));
        save(driver);
    };
    for (const char* typed : {"link/inner/events.txt", "link/events.txt", "real/deep/events.txt"}) {
        SCOPED_TRACE(typed);
        fromTheFolder();
        driver.file(typed);
        driver.button(0);  // the error
        save(driver);
        EXPECT_EQ(fs::path(driver.folders.back()), folder.path());
        ASSERT_EQ(driver.titles.size(), ++errors);
        EXPECT_EQ(driver.titles.back(), text("LogFileWindow.writeErrorTitle").toStdString());
    }
    EXPECT_TRUE(fs::is_empty(elsewhere / "inner"));
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
    fromTheFolder();
    driver.file("real/inner/events.txt");
    save(driver);
    EXPECT_EQ(readText(folder / "real/inner/events.txt"), logOf(finished.events));
}

// The real check in a child process as user nobody: a file in a folder that only root may change,
// and a file only root may write, are not writable; one in a folder of nobody's own is.
TEST(EventLogWritableCheck, AsAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    vntrtest::TempDir folder;
    ::chmod(folder.path().c_str(), 0755);
    const fs::path rootFile = folder / "root.txt";
    vntrtest::writeFile(rootFile, "root");
    ::chmod(rootFile.c_str(), 0644);
    const fs::path own = folder / "nobody";
    fs::create_directory(own);
    const uid_t nobody = 65534;
    ASSERT_EQ(::chown(own.c_str(), nobody, nobody), 0);
    const fs::path ownFile = own / "mine.txt";
    vntrtest::writeFile(ownFile, "mine");
    ASSERT_EQ(::chown(ownFile.c_str(), nobody, nobody), 0);
    EXPECT_TRUE(LogFileWindow::isWritableFile(rootFile));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(10);
        int code = 0;
        if (LogFileWindow::isWritableFile(rootFile)) code |= 1;
        if (!LogFileWindow::isWritableFile(ownFile)) code |= 2;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Saving over a file that only root may change, as user nobody, gives the permission dialog and
// leaves the file as it was.
TEST_F(EventLogWindow, PermissionDialogAsUserNobody) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    QELWindow& window = open();
    auto finished = markedRun();
    LogFileWindow::getInstance(finished.events, window.getShell());
    vntrtest::TempDir folder;
    ::chmod(folder.path().c_str(), 0755);
    const fs::path file = folder / "root.txt";
    vntrtest::writeFile(file, "earlier");
    ::chmod(file.c_str(), 0644);
    DialogDriver driver;
    driver.file(file);
    driver.button(0);
    ASSERT_EQ(::seteuid(65534), 0);
    LogFileWindow::current()->save(LogFileWindow::current()->getShell());
    ASSERT_EQ(::seteuid(0), 0);
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(readText(file), "earlier");
    ASSERT_EQ(driver.titles.size(), 1u);
    EXPECT_EQ(driver.titles[0], text("LogFileWindow.writeErrorTitle").toStdString());
    const std::string expected = Msg::getString("LogFileWindow.fileWritePermissionError");
    EXPECT_EQ(driver.messages[0], std::string(expected).replace(expected.find("{0}"), 3, file.string()));
}

// The about popup: the page in a resizable application-modal popup of 800 x 350, titled, centred
// on the shell of the link; null arguments are refused.
TEST_F(EventLogWindow, AboutPopup) {
    QELWindow& window = open();
    class Shown : public AbstractPage {
    public:
        void createComposite(QWidget* parent) override { new QLabel("about text", parent); }
    };
    auto page = std::make_shared<Shown>();
    LinkLabel* link = WidgetFactory::getLinkLabel(window.getShell()->centralWidget(), 0, "About");
    ControlListenerHelper::showAboutPage(link, &CursorManager::HAND, page);
    QTest::keyClick(link, Qt::Key_Return);
    QWidget* popup = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (popup = window.getShell()->findChild<QWidget*>("aboutPopup")) != nullptr; }, 2000));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->size(), QSize(800, 350));
    EXPECT_EQ(popup->windowTitle(), text("title"));
    EXPECT_EQ(popup->windowModality(), Qt::ApplicationModal);
    EXPECT_NE(popup->findChild<QLabel*>(), nullptr);
    const QRect parent = window.getShell()->frameGeometry();
    EXPECT_NEAR(popup->frameGeometry().center().x(), parent.center().x(), 2);
    popup->close();
    delete link;

    EXPECT_THROW(ControlListenerHelper::showAboutPage(nullptr, &CursorManager::HAND, page), NullPointerException);
    EXPECT_THROW(ControlListenerHelper::showAboutPage(window.getShell(), nullptr, page), NullPointerException);
    EXPECT_THROW(ControlListenerHelper::showAboutPage(window.getShell(), &CursorManager::HAND, nullptr), NullPointerException);
    EXPECT_THROW(ControlListenerHelper::displayAboutPagePopUp(nullptr, page), NullPointerException);
    EXPECT_THROW(LogFileWindow::getInstance({}, nullptr), NullPointerException);
}
