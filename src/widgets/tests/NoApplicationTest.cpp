// What works before any QApplication exists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "widgets/ImageManager.h"
#include "widgets/DisplayProbe.h"
#include "widgets/GuiEnumConstants.h"
#include "widgets/Page.h"
#include "widgets/UiThread.h"
#include "runtime/ProcessExit.h"

using namespace vntrinc;

TEST(BeforeTheApplication, DescriptorsAndTheTitleHeightReadTheFile) {
    vntrtest::StagedLook look;
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    ImageDescriptor logo = ImageManager::LOGO.getDescriptor();
    EXPECT_EQ(logo.getURL().scheme().toStdString(), "file");
    EXPECT_EQ(logo.getURL().toLocalFile().toStdString(), (look.staged / "Images/vantrel-logo.jpg").string());
    EXPECT_EQ(logo.getImageSize(), QSize(200, 50));
    EXPECT_EQ(Page::TITLE_HIEGHT(), 60);
}

TEST(BeforeTheApplication, TheTitleHeightFollowsTheLogo) {
    vntrtest::StagedLook look;
    std::filesystem::copy_file(look.staged / "Images/back.jpg", look.staged / "Images/vantrel-logo.jpg",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(Page::TITLE_HIEGHT(), 34);
    // The shared layout constant is the logo's own height, without the title bar's 10.
    EXPECT_EQ(GuiEnumConstants::TITLE_HIEGHT(), 24);
}

TEST(BeforeTheApplication, AnUnreadableLogoGivesTheFixedHeightAndOneErrorLine) {
    vntrtest::StagedLook look;
    look.staged.write("Images/vantrel-logo.jpg", "broken");
    EXPECT_EQ(Page::TITLE_HIEGHT(), Page::FALLBACK_TITLE_HEIGHT);
    EXPECT_EQ(Page::TITLE_HIEGHT(), Page::FALLBACK_TITLE_HEIGHT);
    auto lines = vntrtest::readLines(look.staged.logFile());
    int errors = 0;
    for (const std::string& l : lines)
        if (l.find("vantrel-logo.jpg cannot be read") != std::string::npos) ++errors;
    EXPECT_EQ(errors, 1);
}

// The reason names the display, but quotes the value only when it is short printable text: one that
// could garble a terminal or the log is named by its variable. A platform that needs no display opens.
TEST(BeforeTheApplication, TheReasonQuotesOnlyAPlainDisplayName) {
    const struct {
        const char* platform;
        std::string display;
        std::string why;
    } rows[] = {
        {"xcb", "/nonexistent/x", "the X display \"/nonexistent/x\" cannot be opened"},
        {"xcb", ":1\x1b[2J", "the X display that DISPLAY names cannot be opened"},
        {"xcb", "/nonexistent/" + std::string(120, 'a'), "the X display that DISPLAY names cannot be opened"},
        {"offscreen", "/nonexistent/x", ""},
    };
    for (const auto& row : rows) {
        ::setenv("QT_QPA_PLATFORM", row.platform, 1);
        ::setenv("DISPLAY", row.display.c_str(), 1);
        EXPECT_EQ(Ui::whyDisplayCannotOpen(), row.why) << row.platform << " " << row.display;
    }
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
}

// Qt's platform failing inside the QApplication all the same (here a plugin that does not exist)
// ends through the one exit with the line of a display that cannot be opened and -11, not in Qt's
// abort().
void makeTheApplication() {
    ProcessExit::setHook({});
    static int argc = 1;
    static char name[] = "noapp";
    static char* argv[] = {name, nullptr};
    Ui::createApplication(argc, argv);
}

TEST(BeforeTheApplication, APlatformThatFailsInsideQtEndsWithTheLineAnd245) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv("QT_QPA_PLATFORM", "vntr-no-such-platform", 1);
    ::setenv("DISPLAY", ":0", 1);  // a display named: this platform is Qt's to try
    EXPECT_EXIT(makeTheApplication(), ::testing::ExitedWithCode(245),
                "No display to open: the platform .vntr-no-such-platform. cannot be opened\\.");
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
}
