// What works before any QApplication exists.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "widgets/ImageManager.h"
#include "widgets/GuiEnumConstants.h"
#include "widgets/Page.h"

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
