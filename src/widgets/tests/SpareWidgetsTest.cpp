/*
 * Tests for VNTProgressBar, VNTProgressDialogBox and WrapLayout with its WrapData. The bar tests
 * cover value checks, the size rules, the timer-driven blip and how it wraps, and the end of the
 * animation at 100. The dialog is driven through run(): the work reads the labels and the
 * indicator while the dialog is up, and it must be closed again afterwards, even when the work
 * throws. The layout tests place fixed-height Sized children and check each child's rectangle and
 * computeSize.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "widgets/VNTProgressBar.h"
#include "widgets/VNTProgressDialogBox.h"
#include "widgets/WrapLayout.h"

using namespace vntrinc;

namespace {

// A child that asks for a fixed height.
class Sized : public QWidget {
public:
    // sizeHint is always 40 wide, with the height given here. This lets row heights in WrapLayout
    // be chosen exactly.
    Sized(QWidget* parent, int h) : QWidget(parent), h(h) {}
    QSize sizeHint() const override { return {40, h}; }

private:
    int h;
};

}  // namespace

TEST(ProgressBar, ValuesOutsideZeroToHundredAreLoggedAndShowZero) {
    vntrtest::StagedLook look;
    QWidget parent;
    VNTProgressBar bar(&parent, 0, false);
    struct Case {
        int value;
        int shown;
        bool logged;
    };
    // Before each case the value is set to 55. A rejected value then shows up as a reset to 0, not
    // as the old value kept. The bounds are exclusive: -1 and 101 are both logged, while 0 and 100
    // are accepted.
    for (Case c : {Case{101, 0, true}, Case{-1, 0, true}, Case{0, 0, false}, Case{100, 100, false}, Case{42, 42, false}}) {
        bar.setProgressValue(55);
        bar.setProgressValue(c.value);
        EXPECT_EQ(bar.getProgressValue(), c.shown) << c.value;
        EXPECT_EQ(vntrtest::containsLine(look.staged.logFile(),
                                         "The progress value: " + std::to_string(c.value) +
                                             " is invalid.  The value has to be inbetween -1 and 101.  Setting the "
                                             "progress value to 0"),
                  c.logged)
            << c.value;
    }
}

TEST(ProgressBar, SizeIsTheLargerOfThePictureAndTheHints) {
    vntrtest::StagedLook look;
    VNTProgressBar bar(nullptr, 0, true);
    // With no hints the size is the picture's, 150x15. A hint only ever enlarges it: (100, 20)
    // gives max(150, 100) by max(15, 20), which is 150x20.
    EXPECT_EQ(bar.computeSize(-1, -1, false), QSize(150, 15));
    EXPECT_EQ(bar.computeSize(300, -1, false), QSize(300, 15));
    EXPECT_EQ(bar.computeSize(100, 20, true), QSize(150, 20));
    EXPECT_EQ(bar.sizeHint(), QSize(150, 15));
    EXPECT_EQ(bar.size(), QSize(150, 15));
    EXPECT_EQ(bar.getProgressImage().size(), QSize(150, 15));
}

TEST(ProgressBar, TheBlipMovesTheDrawingOnlyWhileTheAnimationRuns) {
    vntrtest::StagedLook look;
    VNTProgressBar running(nullptr, 0, true);
    VNTProgressBar still(nullptr, 0, false);
    running.setProgressValue(30);
    still.setProgressValue(30);
    running.show();
    still.show();
    QImage firstRunning = running.grab().toImage();
    QImage firstStill = still.grab().toImage();
    // The blip position of the still bar, taken before waiting, to show that its timer keeps
    // moving the blip.
    int before = still.getBlipPosition();
    // The timer keeps going while the animation is off: both blips move, only one drawing changes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return running.grab().toImage() != firstRunning && still.getBlipPosition() != before; }, 10000));
    EXPECT_EQ(still.grab().toImage(), firstStill);
    // Without animation only the text is drawn: no red from the picture.
    bool red = false;
    // Checks every pixel of the still bar's first frame for pure red.
    for (int y = 0; y < firstStill.height(); ++y)
        for (int x = 0; x < firstStill.width(); ++x) red = red || firstStill.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_FALSE(red);
}

TEST(ProgressBar, TheBlipWrapsPastTheClientWidthLessItsSize) {
    vntrtest::StagedLook look;
    VNTProgressBar bar(nullptr, 0, false);
    // A new bar starts with the blip at 7.
    ASSERT_EQ(bar.getBlipPosition(), 7);
    int ticks = 0;
    do {
        bar.animate();
        ++ticks;
    } while (bar.getBlipPosition() != 0 && ticks < 1000);
    // Each tick moves the blip by one until it reaches 150 - 4 = 146, the client width less the
    // blip's size, and the next tick wraps it to 0. From 7 that takes 139 ticks plus the wrap, so
    // 140 in all.
    EXPECT_EQ(ticks, 150 - 4 - 7 + 1);
}

TEST(ProgressBar, ReachingHundredEndsTheAnimation) {
    vntrtest::StagedLook look;
    VNTProgressBar bar(nullptr, 0, true);
    // At 99 a tick keeps the blip effect. Once the value reaches 100, the next tick turns it off.
    bar.setProgressValue(99);
    bar.animate();
    EXPECT_TRUE(bar.isBlipEffectShown());
    bar.setProgressValue(100);
    bar.animate();
    EXPECT_FALSE(bar.isBlipEffectShown());
}

TEST(ProgressBar, MissingColoursAreRefusedAndTheTimerGoesWithTheBar) {
    vntrtest::StagedLook look;
    auto* bar = new VNTProgressBar(nullptr, 0, true);
    // Both setters refuse an invalid QColor with the same variable name, "bColor".
    EXPECT_EQ(vntrtest::failureOf([&] { bar->setBlipColor(QColor()); }),
              "NullPointerException: The variable \"bColor\" cannot be null.");
    EXPECT_EQ(vntrtest::failureOf([&] { bar->setBackground(QColor()); }),
              "NullPointerException: The variable \"bColor\" cannot be null.");
    bar->setBackground(QColor(Qt::blue));
    EXPECT_EQ(bar->getBackground(), QColor(Qt::blue));
    // The animation timer is a child of the bar, running at a 35 ms interval. Because it is a
    // child, deleting the bar deletes it too, which the QPointer then shows as null.
    QPointer<QTimer> timer = bar->findChild<QTimer*>();
    ASSERT_FALSE(timer.isNull());
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 35);
    delete bar;
    EXPECT_TRUE(timer.isNull());
}

TEST(ProgressDialogBox, HasNoCancelButtonAndRetitlesItsParent) {
    vntrtest::StagedLook look;
    look.staged.write("Resources/qel.properties", "title=Vantrel Diagnostics\n");
    // Both values of showCancel are tried, and in each case the dialog ends up with no QPushButton
    // at all.
    for (bool showCancel : {true, false}) {
        QWidget parent;
        parent.setWindowTitle("before");
        VNTProgressDialogBox dialog(&parent, showCancel);
        // Building the dialog already sets the parent's title from the staged qel.properties and
        // gives the parent an icon.
        EXPECT_EQ(parent.windowTitle(), "Vantrel Diagnostics");
        EXPECT_FALSE(parent.windowIcon().isNull());
        QString seenMessage, seenSubTask;
        int seenValue = -1;
        // The labels and the indicator are read inside the work, while the dialog is up. After
        // three of four units of work, the indicator holds 3.
        dialog.run([&](ProgressMonitor& monitor) {
            monitor.beginTask("Counting", 4);
            monitor.worked(3);
            monitor.subTask("third");
            seenMessage = dialog.getMessageLabel()->text();
            seenSubTask = dialog.getSubTaskLabel()->text();
            seenValue = dialog.getProgressIndicator()->value();
        });
        EXPECT_EQ(seenMessage, "Counting");
        EXPECT_EQ(seenSubTask, "third");
        EXPECT_EQ(seenValue, 3);
        EXPECT_TRUE(dialog.findChildren<QPushButton*>().isEmpty());
        EXPECT_EQ(dialog.windowTitle(), "Vantrel Diagnostics");
        EXPECT_TRUE(dialog.isModal() || dialog.windowModality() == Qt::ApplicationModal);
        EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        // Once run returns, the dialog is hidden again.
        EXPECT_FALSE(dialog.isVisible());
    }
    // A null parent is refused at construction.
    EXPECT_EQ(vntrtest::failureOf([] { VNTProgressDialogBox(nullptr, true); }),
              "NullPointerException: The variable \"parent\" cannot be null.");
}

TEST(ProgressDialogBox, AFailingWorkClosesTheDialogAndReachesTheCaller) {
    vntrtest::StagedLook look;
    look.staged.write("Resources/qel.properties", "title=Vantrel Diagnostics\n");
    QWidget parent;
    VNTProgressDialogBox dialog(&parent, false);
    EXPECT_EQ(vntrtest::failureOf([&] {
                  // The exception thrown by the work leaves run unchanged, and the dialog is
                  // hidden all the same.
                  dialog.run([](ProgressMonitor&) { throw IllegalStateException("work broke"); });
              }),
              "IllegalStateException: work broke");
    EXPECT_FALSE(dialog.isVisible());
}

TEST(WrapLayout, FiveChildrenInTwoColumns) {
    QWidget host;
    auto* layout = new WrapLayout(2);
    host.setLayout(layout);
    // Two columns in a 200-wide host make each column 100 wide. The rows are max(10, 30) = 30,
    // then max(20, 5) = 20 at y 30, then 0 at y 50.
    const int heights[] = {10, 30, 20, 5, 0};
    std::vector<QWidget*> children;
    for (int h : heights) {
        children.push_back(new Sized(&host, h));
        layout->addWidget(children.back());
    }
    host.resize(200, 300);
    layout->setGeometry(QRect(0, 0, 200, 300));
    const QRect expected[] = {{0, 0, 100, 10}, {100, 0, 100, 30}, {0, 30, 100, 20}, {100, 30, 100, 5}, {0, 50, 100, 0}};
    for (size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i]->geometry(), expected[i]) << i;
    // The computed size is one column wide by the sum of the row heights: 100 by 30 + 20 + 0 = 50.
    EXPECT_EQ(layout->computeSize(200, -1, false), QSize(100, 50));
}

TEST(WrapLayout, SizeIsOneColumnWideAndTheRowsHigh) {
    struct Case {
        int columns;
        std::vector<int> heights;
        int wHint;
        QSize expected;
    };
    // Widths are the hint divided by the columns, with integer division: 300 / 3 = 100, 101 / 2 =
    // 50, -1 / 2 = 0 and -1 / 1 = -1. Heights add up each row's tallest child: the rows {10, 30,
    // 20} and {5} give 30 + 5 = 35, and no children give 0.
    const Case cases[] = {
        {3, {10, 30, 20, 5}, 300, {100, 35}},
        {3, {10, 30, 20}, 300, {100, 30}},
        {1, {}, 200, {200, 0}},
        {2, {7}, 101, {50, 7}},
        {2, {7}, -1, {0, 7}},
        {1, {7}, -1, {-1, 7}},
    };
    for (const Case& c : cases) {
        QWidget host;
        // The default constructor gives one column, which getColumns confirms.
        auto* layout = c.columns == 1 ? new WrapLayout() : new WrapLayout(c.columns);
        host.setLayout(layout);
        for (int h : c.heights) layout->addWidget(new Sized(&host, h));
        // The height hint of 999 has no effect on any result.
        EXPECT_EQ(layout->computeSize(c.wHint, 999, true), c.expected) << c.columns << " " << c.wHint;
        EXPECT_EQ(layout->getColumns(), c.columns);
    }
}

TEST(WrapLayout, DataRefusesNegativeSizes) {
    struct Case {
        int width, height;
        std::string failure;
    };
    // Width is checked before height, so a pair of negative sizes reports the width. Zero is
    // allowed. "no failure" is what failureOf returns when nothing was thrown.
    const Case cases[] = {
        {-1, 5, "IllegalArgumentException: The width cannot be less than zero."},
        {5, -1, "IllegalArgumentException: The height cannot be less than zero."},
        {-1, -1, "IllegalArgumentException: The width cannot be less than zero."},
        {0, 0, "no failure"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vntrtest::failureOf([&] { WrapData(true, true, c.width, c.height); }), c.failure);
    // A pair built without data gets data that stretches both ways and spans 1 by 1. Given data is
    // kept as it is.
    WrapLayout::WidgetPair pair(nullptr, std::nullopt);
    EXPECT_TRUE(pair.data.stretchHorizontal && pair.data.stretchVertical);
    EXPECT_EQ(pair.data.width, 1);
    EXPECT_EQ(pair.data.height, 1);
    WrapLayout::WidgetPair given(nullptr, WrapData(false, true, 3, 4));
    EXPECT_FALSE(given.data.stretchHorizontal);
    EXPECT_EQ(given.data.width, 3);
}
