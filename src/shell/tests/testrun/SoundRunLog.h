#pragma once
// The event log at the end of the sound card's road, which both running pages must leave alike.

#include <QtTest/QTest>

#include "LogFileWindow.h"
#include "ResultsTestSupport.h"
#include "SaveDialogDriver.h"
#include "TestFiles.h"

namespace resultstest {

// Opens the event log from the results page's link by keyboard and saves it as text and as HTML
// under the frozen clock: both equal the golden files of the sound card's run.
inline void expectSoundRunLogsEqualGolden(QWidget* logLink) {
    ASSERT_NE(logLink, nullptr);
    AbstractTestMessageEvent::setClock(&frozenClock);
    QTest::keyClick(logLink, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([] { return LogFileWindow::current() != nullptr; }, 3000));
    vntrtest::TempDir folder;
    DialogDriver driver;
    driver.file(folder / "sound.txt");
    LogFileWindow::current()->save(LogFileWindow::current()->getShell());
    driver.file(folder / "sound.html");
    LogFileWindow::current()->save(LogFileWindow::current()->getShell());
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(vntrtest::compareWithGolden(readText(folder / "sound.txt"), "src/shell/tests/testrun/golden/sound-run.txt"), "");
    EXPECT_EQ(vntrtest::compareWithGolden(readText(folder / "sound.html"), "src/shell/tests/testrun/golden/sound-run.html"), "");
    LogFileWindow::current()->getShell()->close();
}

}  // namespace resultstest
