// snaplaunch starting the installation's "vntr5j", the snapshot program.

#include <gtest/gtest.h>

#include "LauncherRun.h"

using namespace launchertest;

TEST(LauncherProgram, InstallationLinksVntr5jToTheMainProgram) {
    fs::path link = vntrtest::installTree() / "vntr5j";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "vntr5qelw32");
    // The installation's own store names the installation.
    EXPECT_NE(vntrtest::readFile(vntrtest::installTree() / "registry.xml")
                  .find("<string name=\"profilerPath\" value=\"" + vntrtest::installTree().string() + "\""),
              std::string::npos);
}

TEST(LauncherProgram, RunsTheSnapshotSwitchAndEndsWithItsCode) {
    vntrtest::TempDir work;
    Outcome out = launch(work, store(text("profilerPath", vntrtest::installTree().string())), {"-r"});
    // This build's main program answers "-r" with -11, which a parent sees as 245.
    EXPECT_EQ(out.code, 245) << out.err;
}
