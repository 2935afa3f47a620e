/*
 * Checks a frame against its golden PNG below the source tree or, when VNTR_UPDATE_GOLDEN is
 * exactly "1", writes the frame as the new golden image and checks nothing.
 */
#include "GoldenImage.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "TestFiles.h"

namespace vntrtest {

void expectGoldenImage(const d3d9layer::Image& image, const std::filesystem::path& goldenRelativeToSource,
                       int tolerance, double maxShare) {
    const std::filesystem::path golden = sourceDir() / goldenRelativeToSource;
    const std::string name = golden.filename().string();
    const char* update = std::getenv("VNTR_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(golden.parent_path());
        ASSERT_TRUE(d3d9layer::writePng(golden.string(), image));
        return;
    }
    d3d9layer::Image expected;
    ASSERT_TRUE(d3d9layer::readImage(golden.string(), expected)) << golden;
    std::string summary;
    bool same = d3d9layer::sameImage(image, expected, tolerance, maxShare, &summary);
    // A frame that does not match is saved in the test's temporary folder under the golden image's
    // file name, so two goldens with the same name overwrite each other there.
    if (!same) d3d9layer::writePng((std::filesystem::path(::testing::TempDir()) / name).string(), image);
    EXPECT_TRUE(same) << name << ": " << summary;
}

}  // namespace vntrtest
