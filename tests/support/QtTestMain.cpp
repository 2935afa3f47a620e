// The main of the widget tests: one QApplication made through the toolkit, offscreen unless the
// environment names a platform.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "widgets/UiThread.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = vntrinc::Ui::createApplication(argc, argv);
    const int result = RUN_ALL_TESTS();
    // The program ends the same way (ProcessExit): its window, pages and engine threads are never
    // torn down, so static destructors must not run under their feet after the application is gone.
    std::fflush(nullptr);
    std::_Exit(result);
}
