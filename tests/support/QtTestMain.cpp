// The main of the widget tests: one QApplication made through the toolkit, offscreen unless the
// environment names a platform.
#include <QApplication>

#include <gtest/gtest.h>

#include "widgets/UiThread.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = vntrinc::Ui::createApplication(argc, argv);
    return RUN_ALL_TESTS();
}
