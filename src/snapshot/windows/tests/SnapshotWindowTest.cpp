/*
 * Runs the snapshot windows end to end on Qt's offscreen platform: the stand-alone run with its
 * progress window and exit question, a run whose profiling fails, and the page's widget tree
 * checked against golden text. The fixture stages configuration and images, makes sure the
 * application exists and fixes the engine's clock, so that runs repeat. A timer-driven Driver
 * answers message dialogs from a queue and closes the snapshot window. Meanwhile, a listener holds
 * profiling back until the progress window has been seen.
 */
#include "SnapshotTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>

#include "EngineCall.h"
#include "runtime/Msg.h"
#include "snapshot/windows/ProfilerProgressWindow.h"
#include "snapshot/windows/SnapshotWindows.h"
#include "snapshot/windows/SysInfoSnapShotPage.h"
#include "widgets/GradientLabel.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/WindowSize.h"

using namespace snapshottest;

namespace {

class SnapshotWindows : public SnapshotFixture {
protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        SnapshotFixture::SetUp();
        fs::copy_file(vntrtest::installTree() / "Configuration/Customization.properties",
                      staged / "Configuration/Customization.properties");
        fs::create_directory_symlink(vntrtest::installTree() / "Images", staged / "Images");
        installSnapshotWindows();
        ASSERT_TRUE(QtSnapshotUi::ensureApplication());
        seedProfileFolder();
        seedOobe32(1);
        SysInfoSnapShot::loadVNTLibrary();
        // The engine's clock is fixed so that each run profiles at the same time; PageDumps later
        // moves it forward.
        bindings::invoke(VNTR_PELGRA_ENTRY("__clock_set"), {bindings::I(1714979289)});
    }
};

// Holds profiling until the progress window has been looked at, however busy the machine. The
// limit only ends a run whose window never shows.
class HoldingListener : public ProfileMessageEventListener {
public:
    explicit HoldingListener(const std::atomic<bool>& seen) : seen(seen) {}
    void progressChanged(const ProfileMessageEvent&) override {
        // The limit starts at the first progress event and then holds for the whole run, so all
        // events share one 30 s budget.
        if (!until) until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // This polls every 10 ms on the calling thread; the Driver sets seen from the UI thread's
        // timer.
        while (!seen.load() && std::chrono::steady_clock::now() < *until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    // A reference, so the Driver that owns the flag must outlive every call to progressChanged.
    const std::atomic<bool>& seen;
    std::optional<std::chrono::steady_clock::time_point> until;  // profiling calls on one thread
};

// The window colour as "#rrggbb".
QString colourOf(const QWidget* w) { return w->palette().color(QPalette::Window).name(); }

// The widget tree below w: kinds, texts, colours, sizes and grid cells.
void dump(const QWidget* w, int depth, QString& out) {
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        // Other windows, such as dialogs, are left out of the tree.
        if (c == nullptr || c->isWindow()) continue;
        QString line = QString(depth * 2, ' ');
        if (auto* g = dynamic_cast<GradientLabel*>(c)) {
            line += "GradientLabel";
            if (!g->text().isEmpty()) line += " \"" + g->text() + "\"";
            if (g->hasGradient()) {
                line += " gradient";
            } else {
                line += " bg " + colourOf(g);
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(c)) {
            line += "Group \"" + group->title() + "\" bg " + colourOf(group);
        } else if (auto* label = qobject_cast<QLabel*>(c)) {
            if (!label->pixmap().isNull()) line += "Image";
            else line += "Label \"" + label->text().replace("\n", "\\n") + "\"";
            if (label->wordWrap()) line += " wrap";
        } else {
            line += QString(c->metaObject()->className()) + " bg " + colourOf(c);
        }
        // Names beginning with qt_ are left out, so that only names the program set appear.
        if (!c->objectName().isEmpty() && !c->objectName().startsWith("qt_")) line += " #" + c->objectName();
        // Only fixed heights, where the minimum equals the maximum, are printed.
        if (c->minimumHeight() == c->maximumHeight()) line += " h=" + QString::number(c->minimumHeight());
        // The cell is read from the parent's grid, which is the one that placed c.
        if (auto* grid = qobject_cast<QGridLayout*>(w->layout())) {
            int index = grid->indexOf(c), row, column, rowSpan, columnSpan;
            if (index >= 0) {
                grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
                line += QString(" [%1,%2").arg(row).arg(column);
                if (columnSpan != 1) line += " span " + QString::number(columnSpan);
                line += "]";
            }
        }
        out += line + "\n";
        // Depth first: each child's subtree follows its own line, indented two more spaces.
        dump(c, depth + 1, out);
    }
}

// Builds the page the way its host does, into a grid on a PRIMARY background, so backgrounds
// copied from the parent read as that colour. The parent is a local, so the whole tree is
// destroyed on return and each dump starts from nothing.
std::string pageDump(SysInfoSnapShot& snapshot) {
    QWidget parent;
    SnapshotGrid::setGrid(&parent, 1);
    WidgetFactory::setBackgroundColor(&parent, WidgetFactory::ColorType::PRIMARY.getColor());
    SysInfoSnapShotPage page(snapshot);
    page.createComposite(&parent);
    QString out;
    dump(&parent, 0, out);
    return out.toStdString();
}

// Answers the modal dialogs from a queue and closes the snapshot window when asked to.
struct Driver {
    // Button texts to click, one for each dialog, in order.
    std::deque<QString> answers;
    // Each dialog that was answered, as "title: message".
    std::vector<std::string> seen;
    // Close requests sent so far; a test may start this at 1 so that only one close is sent.
    int closes = 0;
    std::atomic<bool> progressSeen{false};
    QRect progressGeometry;
    bool progressEnabled = true;
    bool stayedOpenAfterNo = false;
    QTimer timer;

    void tick() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (modal->objectName() == MessageDialogFactory::DIALOG_NAME) {
                // With no answers left, the dialog stays open.
                if (answers.empty()) return;
                auto* message = modal->findChild<QLabel*>("message");
                seen.push_back((modal->windowTitle() + ": " + (message ? message->text() : QString())).toStdString());
                QString answer = answers.front();
                answers.pop_front();
                for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
                    if (b->text() == answer) {
                        b->click();
                        return;
                    }
                // If no button has the answer's text, the answer is still used up and the dialog
                // stays open.
                return;
            }
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (QWidget* w : top->findChildren<QWidget*>("profilerProgressWindow"))
                if (w->isVisible() && !progressSeen) {
                    progressGeometry = w->geometry();
                    progressEnabled = w->isEnabled();
                    progressSeen = true;
                }
            // A close is sent only when no modal dialog is up, so none goes out while the exit
            // question is still open.
            if (top->objectName() == "snapshotWindow" && top->isVisible() && !QApplication::activeModalWidget()) {
                // Seeing the window again after the first close means the "No" answer kept it
                // open.
                if (closes == 1) stayedOpenAfterNo = true;
                // At most two closes are sent: the first is answered No and the second Yes.
                if (closes < 2) {
                    ++closes;
                    // Queued with top as the context, so the close runs from the event loop
                    // outside this timer slot, and is dropped if the window is gone.
                    QTimer::singleShot(0, top, [top] { top->close(); });
                }
            }
        }
    }
    void start() {
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        timer.start(20);
    }
};

}  // namespace

// The window run: the progress window (400 x 100, centred, disabled), then the snapshot window; a
// close answered No keeps it, Yes closes it, and the start ends with 0.
TEST_F(SnapshotWindows, WindowRunConfirmsTheExit) {
    WindowsRegistry::setIntegerValue(TOOL_KEY, "RunCount", 4);
    Driver driver;
    // The listener holds profiling until the Driver has recorded the progress window, so its
    // geometry and state can be checked.
    SysInfoSnapShot::getInstance().addProfileMessageEventListener(std::make_shared<HoldingListener>(driver.progressSeen));
    driver.answers = {"No", "Yes"};
    driver.start();
    EXPECT_EQ(exitCodeOf([] { SysInfoSnapShot::main({"-r"}); }), 0);
    EXPECT_TRUE(driver.progressSeen);
    EXPECT_EQ(driver.progressGeometry.size(), QSize(400, 100));
    QRect screen = WindowSize::primaryMonitorBounds();
    // Only the horizontal centre is checked, within 10 pixels.
    EXPECT_NEAR(driver.progressGeometry.center().x(), screen.center().x(), 10);
    EXPECT_FALSE(driver.progressEnabled);
    EXPECT_TRUE(driver.stayedOpenAfterNo);
    // The main window's exit question, under the snapshot's title.
    const std::string asked = "Vantrel System Snapshot: " + Msg::getString("QELWindow.exitConfirmation");
    // Two identical questions: the first was answered No, the second Yes.
    EXPECT_EQ(driver.seen, (std::vector<std::string>{asked, asked}));
    EXPECT_EQ(SysInfoSnapShot::getInstance().getMode(), SnapShotModeEnum::STAND_ALONE_MODE);
}

// A failed profiling in the window run: the error dialog with the engine's text comes before the
// snapshot window, whose page says that the snapshot could not be taken.
TEST_F(SnapshotWindows, FailedProfilingIsSaidBeforeTheWindow) {
    WindowsRegistry::setIntegerValue(TOOL_KEY, "RunCount", 4);
    useMachine("/nonexistent/machine.xml");
    Driver driver;
    driver.answers = {"OK", "Yes"};
    // Starting at 1, the Driver sends a single close, answered by "Yes"; "OK" goes to the error
    // dialog shown before it.
    driver.closes = 1;
    driver.start();
    EXPECT_EQ(exitCodeOf([] { SysInfoSnapShot::main({"-r"}); }), 0);
    ASSERT_EQ(driver.seen.size(), 2u);
    // rfind at position 0 tests for a prefix.
    EXPECT_EQ(driver.seen[0].rfind("System snapshot failed: The system snapshot could not be taken: ", 0), 0u)
        << driver.seen[0];
    EXPECT_NE(driver.seen[0].find("machine"), std::string::npos) << driver.seen[0];
}

// The page hosted as the main window does: QEL_MODE, the counter forced, the progress window over
// a parent window, then createComposite. Then the stand-alone page after a comparison, after one
// without differences, and after a failure.
TEST_F(SnapshotWindows, PageDumps) {
    SysInfoSnapShot& snapshot = SysInfoSnapShot::getInstance();
    snapshot.setMode(SnapShotModeEnum::QEL_MODE);
    snapshot.getRegistryChecker().forceRegistryRunSettings();
    useMachine(pelgraMachines() / "baseline.xml");
    {
        QWidget mainWindow;
        mainWindow.setGeometry(100, 100, 980, 700);
        mainWindow.show();
        auto progress = ProfilerProgressWindow::create(&mainWindow, &snapshot);
        QRect parentBounds = mainWindow.geometry();
        // Centred over the parent: at 100,100 and 980 x 700, a 400 x 100 window goes to 100 + 290
        // = 390 and 100 + 300 = 400.
        EXPECT_EQ(progress->getShell()->pos(), QPoint(parentBounds.x() + (980 - 400) / 2, parentBounds.y() + (700 - 100) / 2));
        EXPECT_EQ(progress->getShell()->size(), QSize(400, 100));
        EXPECT_TRUE(progress->run());
        EXPECT_EQ(progress->getShell(), nullptr) << "disposed";
    }
    EXPECT_EQ(vntrtest::compareWithGolden(pageDump(snapshot), "src/snapshot/windows/tests/golden/qel-first-run.txt"), "");

    snapshot.setMode(SnapShotModeEnum::STAND_ALONE_MODE);
    useMachine(pelgraMachines() / "current.xml");
    // A minute later, so that this profile's time differs from the baseline's.
    bindings::invoke(VNTR_PELGRA_ENTRY("__clock_set"), {bindings::I(1714979289 + 60)});
    ASSERT_TRUE(snapshot.profileSystem());
    EXPECT_EQ(vntrtest::compareWithGolden(pageDump(snapshot), "src/snapshot/windows/tests/golden/added-removed.txt"), "");

    useMachine(pelgraMachines() / "baseline.xml");
    // Two minutes after the start, back on the baseline machine.
    bindings::invoke(VNTR_PELGRA_ENTRY("__clock_set"), {bindings::I(1714979289 + 120)});
    ASSERT_TRUE(snapshot.profileSystem());
    EXPECT_EQ(vntrtest::compareWithGolden(pageDump(snapshot), "src/snapshot/windows/tests/golden/no-differences.txt"),
              "");

    useMachine("/nonexistent/machine.xml");
    ASSERT_FALSE(snapshot.profileSystem());
    std::string failed = pageDump(snapshot);
    EXPECT_NE(failed.find("The system snapshot could not be taken: "), std::string::npos) << failed;
    // A failed profile must not show the comparison's wording.
    EXPECT_EQ(failed.find("No devices have been added"), std::string::npos) << failed;
}
