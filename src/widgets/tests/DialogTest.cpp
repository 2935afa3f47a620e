/*
 * Tests message dialogs and progress shells. Each dialog test hands whenLoopRuns the steps to take
 * on the dialog, then makes the blocking call that opens it. It then checks the call's result and
 * whatever the steps recorded. openDialog finds the dialog as the active modal widget carrying
 * MessageDialogFactory's object name. Every test holds a StagedLook for its whole run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>

#include <thread>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/ProgressDialog.h"
#include "widgets/UiThread.h"
#include "widgets/WindowSize.h"

using namespace vntrinc;
using vntrtest::whenLoopRuns;

namespace {

// Null when no modal widget is active or the active one is not a message dialog, so a test asserts
// or fails instead of acting on another window.
QWidget* openDialog() {
    QWidget* w = QApplication::activeModalWidget();
    return w != nullptr && w->objectName() == MessageDialogFactory::DIALOG_NAME ? w : nullptr;
}

// The three ways a dialog is ended: a button click, the Escape key, or a close request like the
// one from the title bar's close box.
enum class Action { BUTTON, ESCAPE, CLOSE_BOX };

struct DialogCase {
    std::vector<QString> buttons;
    Action action;
    int button;
    int expected;
};

}  // namespace

TEST(MessageDialogs, TheResultIsThePressedButtonOrMinusOne) {
    vntrtest::StagedLook look;
    // Button clicks give the button's index; Escape and closing give -1 with two, one or no
    // buttons.
    const DialogCase cases[] = {
        {{"Yes", "No", "Cancel"}, Action::BUTTON, 0, 0}, {{"Yes", "No", "Cancel"}, Action::BUTTON, 2, 2},
        {{"Yes", "No"}, Action::ESCAPE, 0, -1},          {{"Yes", "No"}, Action::CLOSE_BOX, 0, -1},
        {{"OK"}, Action::ESCAPE, 0, -1},                 {{"OK"}, Action::CLOSE_BOX, 0, -1},
        {{}, Action::ESCAPE, 0, -1},                     {{}, Action::CLOSE_BOX, 0, -1},
    };
    for (const DialogCase& c : cases) {
        int buttonCount = -1;
        whenLoopRuns([&] {
            QWidget* dialog = openDialog();
            ASSERT_NE(dialog, nullptr);
            // Counted before acting, since the dialog goes away afterwards.
            buttonCount = dialog->findChildren<QPushButton*>().size();
            switch (c.action) {
                case Action::BUTTON:
                    // Buttons are found by object name, button0 for the first.
                    QTest::mouseClick(dialog->findChild<QPushButton*>(QString("button%1").arg(c.button)), Qt::LeftButton);
                    break;
                case Action::ESCAPE: QTest::keyClick(dialog, Qt::Key_Escape); break;
                case Action::CLOSE_BOX: dialog->close(); break;
            }
        });
        EXPECT_EQ(MessageDialogFactory::createQuestionDiaglog(nullptr, "Title", "Message", c.buttons), c.expected);
        EXPECT_EQ(buttonCount, static_cast<int>(c.buttons.size()));
    }
}

TEST(MessageDialogs, EnterPressesTheFirstButton) {
    vntrtest::StagedLook look;
    // Return goes to the dialog's first button, so the result is 0.
    whenLoopRuns([] { QTest::keyClick(openDialog(), Qt::Key_Return); });
    EXPECT_EQ(MessageDialogFactory::createWarningDiaglog(nullptr, "T", "M", {"First", "Second"}), 0);
}

TEST(MessageDialogs, EachKindShowsItsTitleMessageAndModality) {
    vntrtest::StagedLook look;
    using Open = int (*)(QWidget*, const QString&, const QString&, const std::vector<QString>&);
    // All five dialog kinds share one signature, so each is run through the same steps: click the
    // second button and expect 1.
    for (Open open : {&MessageDialogFactory::createErrorDialog, &MessageDialogFactory::createInformationDiaglog,
                      &MessageDialogFactory::createConfirmationDiaglog, &MessageDialogFactory::createQuestionDiaglog,
                      &MessageDialogFactory::createWarningDiaglog}) {
        QString title, message;
        Qt::WindowModality modality = Qt::NonModal;
        bool closeBox = false;
        whenLoopRuns([&] {
            QWidget* d = openDialog();
            title = d->windowTitle();
            message = d->findChild<QLabel*>("message")->text();
            modality = d->windowModality();
            closeBox = d->windowFlags().testFlag(Qt::WindowCloseButtonHint);
            QTest::mouseClick(d->findChild<QPushButton*>("button1"), Qt::LeftButton);
        });
        EXPECT_EQ(open(nullptr, "The title", "The message", {"A", "B"}), 1);
        EXPECT_EQ(title, "The title");
        EXPECT_EQ(message, "The message");
        EXPECT_EQ(modality, Qt::ApplicationModal);
        EXPECT_TRUE(closeBox);
    }
}

TEST(MessageDialogs, DialogsAreCentredOnTheirParentOrOnThePrimaryScreen) {
    vntrtest::StagedLook look;
    QWidget parent;
    // A 60 by 40 parent at (300, 200), narrower than the dialog, so the centring offset is
    // negative.
    parent.setGeometry(300, 200, 60, 40);
    QRect dialogFrame, withoutParent;
    whenLoopRuns([&] {
        dialogFrame = openDialog()->frameGeometry();
        openDialog()->close();
    });
    MessageDialogFactory::createInformationDiaglog(&parent, "T", "A message wider than its small parent", {"OK"});
    // Larger than its parent: negative offsets are kept.
    EXPECT_EQ(dialogFrame.topLeft(), QPoint(300 + (60 - dialogFrame.width()) / 2, 200 + (40 - dialogFrame.height()) / 2));
    // Example: a dialog 300 wide would sit at x = 300 + (60 - 300) / 2 = 180, left of the parent,
    // not clamped the way centeredOnMonitor clamps.
    EXPECT_LT(dialogFrame.x(), 300);

    whenLoopRuns([&] {
        withoutParent = openDialog()->frameGeometry();
        openDialog()->close();
    });
    MessageDialogFactory::createErrorDialog(nullptr, "T", "M", {"OK"});
    // Centres are compared within one pixel, since each halving divides integers and may drop half
    // a pixel.
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    QRect hidden(WindowSize::centeredOnMonitor(screen, QRect(0, 0, 640, 480)), QSize(640, 480));
    // Centred on the hidden parent, itself centred on the screen: the dialog's centre is the screen's.
    EXPECT_LE(std::abs(withoutParent.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(withoutParent.center().y() - screen.center().y()), 1);
    (void)hidden;
}

// The dialog's own loop serves a worker's syncExec while the dialog is open.
TEST(MessageDialogs, AWorkersSyncExecIsServedWhileADialogIsOpen) {
    vntrtest::StagedLook look;
    std::thread worker;
    bool served = false;
    // The worker starts only once the dialog's loop runs. Its syncExec waits for the UI thread,
    // which can serve it only through the dialog's loop, and its asyncExec then closes the dialog.
    whenLoopRuns([&] {
        worker = std::thread([&] {
            Ui::syncExec([&] { served = openDialog() != nullptr; });
            Ui::asyncExec([] { openDialog()->close(); });
        });
    });
    // Closed without a button, so the result is -1; the worker is joined only after the dialog has
    // returned.
    EXPECT_EQ(MessageDialogFactory::createQuestionDiaglog(nullptr, "T", "M", {"Yes", "No"}), -1);
    worker.join();
    EXPECT_TRUE(served);
}

TEST(ProgressShell, TakesNoInputAndOnlyItsOwnerClosesIt) {
    vntrtest::StagedLook look;
    QWidget owner;
    // The owner is shown at a known frame so that the shell's centring over it can be checked.
    owner.setGeometry(100, 100, 800, 600);
    owner.show();
    ProgressDialog progress;
    QWidget* shell = progress.createProgressShell(&owner, "Working", "Enumerating the hardware", true);
    ASSERT_EQ(progress.getShell(), shell);
    EXPECT_TRUE(shell->isVisible());
    // Disabled, so the shell takes no keyboard or mouse input.
    EXPECT_FALSE(shell->isEnabled());
    EXPECT_EQ(shell->windowModality(), Qt::ApplicationModal);
    Qt::WindowFlags f = shell->windowFlags();
    EXPECT_FALSE(f.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(f.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(f.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(shell->windowTitle(), "Working");
    EXPECT_EQ(shell->frameGeometry().topLeft(),
              WindowSize::centeredOnParent(owner.frameGeometry(), shell->frameGeometry()));
    // A maximum of 0 is checked because QProgressBar shows a busy indicator when its minimum and
    // maximum are both 0.
    EXPECT_EQ(shell->findChild<QProgressBar*>("bar")->maximum(), 0);

    // Close requests, Escape and clicks change nothing.
    EXPECT_FALSE(shell->close());
    QTest::keyClick(shell, Qt::Key_Escape);
    QTest::mouseClick(shell, Qt::LeftButton);
    QCloseEvent closeRequest;
    QApplication::sendEvent(shell, &closeRequest);
    EXPECT_TRUE(shell->isVisible());
    progress.getUpdateLabel()->setText("Reading the drives");
    EXPECT_EQ(progress.getUpdateLabel()->text(), "Reading the drives");

    // A QPointer becomes null when the widget it tracks is deleted, so this checks that dispose
    // destroyed the shell.
    QPointer<QWidget> watch(shell);
    ProgressDialog::dispose(shell);
    EXPECT_TRUE(watch.isNull());
}

TEST(ProgressShell, WithoutABarTheMessageIsCentredBesideTheIcon) {
    vntrtest::StagedLook look;
    ProgressDialog progress;
    QWidget* shell = progress.createProgressShell(nullptr, "Closing", "Please wait", false);
    EXPECT_EQ(shell->findChild<QProgressBar*>("bar"), nullptr);
    QLabel* message = shell->findChild<QLabel*>("message");
    ASSERT_NE(message, nullptr);
    // The message is the second item of its parent's layout, beside the icon, and must be
    // vertically centred there.
    EXPECT_EQ(message->parentWidget()->layout()->itemAt(1)->alignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);
    // Even without an owner the shell has a parent widget, one that is not shown.
    EXPECT_TRUE(shell->parentWidget() != nullptr && !shell->parentWidget()->isVisible());
    ProgressDialog::dispose(shell);
}

// A dialog is at least as wide as its title in the title bar's bold font, beside the title bar's
// icon and buttons: a test's long name is not cut short there.
TEST(MessageDialogs, ADialogIsAtLeastAsWideAsItsTitle) {
    vntrtest::StagedLook look;
    // The same font that WindowSize::titleBarWidth uses: the title bar's font, bold.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    // Titles from one letter up to a long one.
    for (const QString& title : {QString("T"), QString("MIDI Playback Loopback Test"),
                                QString("Optical drive: the audio playback test of the second CD-RW drive on the port")}) {
        int width = 0;
        whenLoopRuns([&] {
            QWidget* d = openDialog();
            width = d->width();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        MessageDialogFactory::createInformationDiaglog(nullptr, title, "OK?", {"OK"});
        // The 100 allowed beside the text is less than the 150 that titleBarWidth adds, leaving
        // room for the width being capped at the screen's available width.
        EXPECT_GE(width, QFontMetrics(titleFont).horizontalAdvance(title) + 100) << title.toStdString();
    }
}
