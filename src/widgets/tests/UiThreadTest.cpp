/*
 * Tests for the Ui helpers. They cover how the display check reads the environment, the
 * application's style and the UI-thread check, the ordering of asyncExec, syncExec from another
 * thread, logged failures in event-loop entries, exit requests, Qt translations and the mapping
 * from shell styles to window flags. Several tests post a function that calls
 * QCoreApplication::exit, then call exec() so that the posted work runs before the loop ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "runtime/ProcessExit.h"
#include "widgets/Style.h"
#include "widgets/UiThread.h"

using namespace vntrinc;

namespace {

struct EnvCase {
    const char* platform;
    const char* display;
    const char* wayland;
    bool opens;
};

// A null value unsets the variable; any other value, including an empty string, is set with
// overwrite.
void setOrUnset(const char* name, const char* value) {
    if (value == nullptr)
        unsetenv(name);
    else
        setenv(name, value, 1);
}

}  // namespace

TEST(UiThread, DisplayCheckFollowsTheEnvironment) {
    // offscreen and minimal open with no display at all. xcb needs DISPLAY, and wayland needs
    // WAYLAND_DISPLAY, with DISPLAY alone not enough. An unset platform accepts either variable,
    // an empty platform string opens nothing, and options after a colon do not change the answer.
    const EnvCase cases[] = {
        {"offscreen", nullptr, nullptr, true},   {"minimal", nullptr, nullptr, true},
        {"xcb", nullptr, nullptr, false},        {"xcb", ":99", nullptr, true},
        {"wayland", ":0", nullptr, false},       {"wayland", nullptr, "wayland-0", true},
        {nullptr, nullptr, nullptr, false},      {nullptr, ":0", nullptr, true},
        {nullptr, nullptr, "wayland-0", true},   {"", nullptr, nullptr, false},
        {"offscreen:fontengine=freetype", nullptr, nullptr, true},
    };
    // Only the platform variable is saved and put back; an unset variable comes back as an empty
    // string.
    std::string saved = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    for (const EnvCase& c : cases) {
        setOrUnset("QT_QPA_PLATFORM", c.platform);
        setOrUnset("DISPLAY", c.display);
        setOrUnset("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(Ui::canOpenDisplay(), c.opens)
            << (c.platform ? c.platform : "-") << " " << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
    }
    setenv("QT_QPA_PLATFORM", saved.c_str(), 1);
}

TEST(UiThread, TheApplicationIsFusionAndTheCheckKnowsItsThread) {
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_TRUE(Ui::isUiThread());
    EXPECT_NO_THROW(Ui::checkUiThread());
    std::string failure;
    // Called from another thread, the check throws an IllegalStateException with its display
    // message.
    std::thread worker([&] { failure = vntrtest::failureOf([] { Ui::checkUiThread(); }); });
    worker.join();
    EXPECT_EQ(failure, "IllegalStateException: The display has not been created yet.");
}

TEST(UiThread, AsyncExecKeepsEachThreadsOrderAndDropsTasksOfDeletedContexts) {
    std::vector<int> seen;
    std::thread worker([&] {
        // The tasks are posted from the worker but run on the UI thread inside exec(), so seen is
        // only ever written there.
        for (int i = 0; i < 50; ++i) Ui::asyncExec([&seen, i] { seen.push_back(i); });
    });
    worker.join();
    auto* context = new QObject();
    // A task tied to a context deleted before the loop runs is dropped. The final size of 50 shows
    // that -1 was never pushed.
    Ui::asyncExec([&seen] { seen.push_back(-1); }, context);
    delete context;
    Ui::asyncExec([] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
}

TEST(UiThread, SyncExecRunsOnTheUiThreadAndCarriesFailuresBack) {
    // On the UI thread it runs at once.
    bool ran = false;
    // On the UI thread the function runs before syncExec returns, with no event loop needed.
    Ui::syncExec([&] { ran = true; });
    EXPECT_TRUE(ran);

    std::vector<std::string> results;
    std::thread worker([&] {
        Qt::HANDLE uiThread = nullptr;
        // From the worker, syncExec waits until the running UI loop has run the function. That is
        // why exec() must start before join().
        Ui::syncExec([&] { uiThread = QThread::currentThreadId(); });
        results.push_back(uiThread == QThread::currentThreadId() ? "same thread" : "ui thread");
        // An exception thrown on the UI thread is thrown again in the waiting worker.
        results.push_back(vntrtest::failureOf([] { Ui::syncExec([] { throw IOException("disk full"); }); }));
        Ui::asyncExec([] { QCoreApplication::exit(0); });
    });
    QCoreApplication::exec();
    worker.join();
    EXPECT_EQ(results, (std::vector<std::string>{"ui thread", "IOException: disk full"}));
}

// A throwing slot or posted function is logged, and the loop handles the next event.
TEST(UiThread, FailuresInEntriesFromQtAreLoggedAndTheLoopGoesOn) {
    vntrtest::StagedInstallation staged;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] { throw IllegalArgumentException("slot broke"); });
    timer.setSingleShot(true);
    timer.start(0);
    Ui::asyncExec([] { throw IOException("posted broke"); });
    bool after = false;
    // Fires after both failures have been handled, which shows the loop kept dispatching events.
    QTimer::singleShot(20, [&] {
        after = true;
        QCoreApplication::exit(0);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(after);
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "IllegalArgumentException: slot broke"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "IOException: posted broke"));
    // Logged failures leave no exit request behind.
    EXPECT_FALSE(Ui::takeExitRequest().has_value());
}

TEST(UiThread, AnExitRequestedInAPostedFunctionEndsTheLoopWithItsCode) {
    vntrtest::StagedInstallation staged;
    ProcessExit::throwOnExit();
    bool later = false;
    // After throwOnExit, an exit(-7) inside a posted function ends exec() with -7 and leaves -7
    // for takeExitRequest. It is not logged as an unexpected failure.
    Ui::asyncExec([] { ProcessExit::exit(-7); });
    // Would only fire if the loop outlived the exit request.
    QTimer::singleShot(2000, [&] { later = true; });
    EXPECT_EQ(QCoreApplication::exec(), -7);
    EXPECT_EQ(Ui::takeExitRequest(), std::optional<int>(-7));
    EXPECT_FALSE(later);
    EXPECT_FALSE(vntrtest::containsLine(staged.logFile(), "Unexpected failure"));
}

// Qt's own texts (its file dialog's labels, its standard buttons) follow the program's language
// where Qt has them; English and a language without them leave them as they are, and as root a
// translation others could change is not read.
TEST(UiThread, QtsOwnTextsFollowTheProgramsLanguage) {
    const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
    EXPECT_EQ(lookIn, "Look in:");
    // English and an unknown language both load nothing and return false.
    EXPECT_FALSE(Ui::loadQtTranslations("en", "GB"));
    EXPECT_FALSE(Ui::loadQtTranslations("xx", ""));
    // As root, a copy of the German file in a directory that anyone can write to is refused, and
    // the text stays untranslated.
    if (::geteuid() == 0) {
        vntrtest::TempDir open;
        std::filesystem::copy_file("/usr/share/qt6/translations/qtbase_de.qm", open / "qtbase_de.qm");
        std::filesystem::permissions(open.path(), std::filesystem::perms::all);
        EXPECT_FALSE(Ui::loadQtTranslations("de", "", open.path().string()));
    }
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), lookIn);
    // Loading German for Germany succeeds, and from then on Qt's file-dialog label comes back
    // translated.
    ASSERT_TRUE(Ui::loadQtTranslations("de", "DE"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Suchen in:");
}

TEST(Style, ShellStylesBecomeWindowFlagsAndModality) {
    struct Case {
        int style;
        bool close, min, max, title;
        Qt::WindowModality modality;
    };
    // Each row lists which of the close, minimise, maximise and title hints a style gives, and
    // which modality it gives. The progress shell lacks a close button, and PRIMARY_MODAL makes a
    // dialog window-modal.
    const Case cases[] = {
        {Style::SHELL_TRIM, true, true, true, true, Qt::NonModal},
        {Style::MESSAGE_DIALOG, true, false, false, true, Qt::ApplicationModal},
        {Style::PROGRESS_SHELL, false, false, false, true, Qt::ApplicationModal},
        {Style::DIALOG_TRIM | Style::PRIMARY_MODAL, true, false, false, true, Qt::WindowModal},
    };
    for (const Case& c : cases) {
        QWidget shell;
        Style::applyShellStyle(&shell, c.style);
        Qt::WindowFlags f = shell.windowFlags();
        EXPECT_EQ(f.testFlag(Qt::WindowCloseButtonHint), c.close) << std::hex << c.style;
        EXPECT_EQ(f.testFlag(Qt::WindowMinimizeButtonHint), c.min) << std::hex << c.style;
        EXPECT_EQ(f.testFlag(Qt::WindowMaximizeButtonHint), c.max) << std::hex << c.style;
        EXPECT_EQ(f.testFlag(Qt::WindowTitleHint), c.title) << std::hex << c.style;
        EXPECT_EQ(shell.windowModality(), c.modality) << std::hex << c.style;
    }
}
