/*
 * Tests for WindowSize placement. The two pure functions take a monitor or parent rectangle and a
 * window rectangle and return the top-left corner, which the tests check with worked numbers. The
 * widget functions apply the same rules to frame geometry, and a null shell is refused.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "TestSupport.h"
#include "widgets/WindowSize.h"

using namespace vntrinc;

TEST(WindowSize, WindowsAreCentredOnTheMonitorButNeverBeyondItsCorner) {
    struct Case {
        QRect monitor, window;
        QPoint expected;
    };
    // The offset is half the free space, added to the monitor's origin and cut off at its corner.
    // For example, (1024 - 980) / 2 = 22 and (768 - 700) / 2 = 34; 299 / 2 truncates to 149. A
    // window wider than the monitor stays at the monitor's x of 1920, while y gives 100 + (768 -
    // 100) / 2 = 434. The window's own position (50, 50) is ignored.
    const Case cases[] = {
        {{0, 0, 1024, 768}, {0, 0, 980, 700}, {22, 34}},
        {{0, 0, 800, 600}, {50, 50, 980, 700}, {0, 0}},
        {{-1280, 0, 1280, 1024}, {0, 0, 980, 700}, {-1280 + 150, 162}},
        {{0, 0, 1279, 1024}, {0, 0, 980, 700}, {149, 162}},
        {{1920, 100, 1024, 768}, {0, 0, 2000, 100}, {1920, 434}},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowSize::centeredOnMonitor(c.monitor, c.window), c.expected) << c.monitor.x();
}

TEST(WindowSize, ChildrenAreCentredOverTheParentWithoutClamping) {
    struct Case {
        QRect parent, child;
        QPoint expected;
    };
    // The same half-space rule is used without clamping, and negative halves truncate toward zero.
    // For example, 100 + (600 - 301) / 2 = 249, 100 + (600 - 800) / 2 = 0, 100 + (600 - 1001) / 2
    // = -100, and -500 + (100 - 50) / 2 = -475.
    const Case cases[] = {
        {{100, 100, 600, 400}, {0, 0, 301, 101}, {249, 249}},
        {{100, 100, 600, 400}, {0, 0, 800, 600}, {0, 0}},
        {{100, 100, 600, 400}, {0, 0, 1001, 600}, {-100, 0}},
        {{-500, 10, 100, 100}, {0, 0, 50, 50}, {-475, 35}},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowSize::centeredOnParent(c.parent, c.child), c.expected);
}

TEST(WindowSize, ShellsAreSizedAndPlacedByTheirFrames) {
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    QWidget shell;
    // This starting position is replaced, because the frame is centred on the primary screen at
    // 980x700.
    shell.move(3, 3);
    WindowSize::setToPrimaryWindowSize(&shell);
    EXPECT_EQ(shell.frameGeometry().size(), QSize(980, 700));
    EXPECT_EQ(shell.frameGeometry().topLeft(), WindowSize::centeredOnMonitor(screen, QRect(0, 0, 980, 700)));

    QWidget parent, child;
    parent.setGeometry(100, 100, 600, 400);
    child.resize(301, 101);
    // The frame of the child lands where centeredOnParent puts it, at (249, 249).
    WindowSize::centerChildShell(&parent, &child);
    EXPECT_EQ(child.frameGeometry().topLeft(), QPoint(249, 249));

    EXPECT_EQ(vntrtest::failureOf([] { WindowSize::centerGUI(nullptr); }),
              "NullPointerException: The variable \"shell\" cannot be null.");
    // The parent is checked before the child, so passing two nulls names parentShell.
    EXPECT_EQ(vntrtest::failureOf([] { WindowSize::centerChildShell(nullptr, nullptr); }),
              "NullPointerException: The variable \"parentShell\" cannot be null.");
    EXPECT_EQ(vntrtest::failureOf([&] { WindowSize::centerChildShell(&parent, nullptr); }),
              "NullPointerException: The variable \"childShell\" cannot be null.");
}
