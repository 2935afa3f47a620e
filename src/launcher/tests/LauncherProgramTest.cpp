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

// The snapshot program's own exit code reaches the launcher's parent: without the OOBE flag it
// refuses to start (-3, seen as 253); with it, a start below the maximum only counts (0).
TEST(LauncherProgram, RunsTheSnapshotSwitchAndEndsWithItsCode) {
    const std::string launcherKey = store(text("profilerPath", vntrtest::installTree().string()));
    const std::string keysEnd = "</registry>\n";
    const std::string withOobe =
        launcherKey.substr(0, launcherKey.size() - keysEnd.size()) +
        "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Setup\">\n"
        "    <integer name=\"OOBEComplete\" value=\"1\" />\n  </key>\n"
        "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Snapshot\">\n"
        "    <integer name=\"MaxRun\" value=\"3\" />\n  </key>\n" + keysEnd;
    const struct {
        const char* what;
        std::string store;
        int code;
        bool counted;
    } cases[] = {
        {"no OOBE flag", launcherKey, 253, false},
        {"OOBE flag, first start", withOobe, 0, true},
    };
    ::setenv("VNTR_MACHINE", (vntrtest::installTree() / "Machines/sample-machine.xml").c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vntrtest::TempDir work;
        Outcome out = launch(work, c.store, {"-r"});
        EXPECT_EQ(out.code, c.code) << out.err;
        // The snapshot counts its start in the store the launcher was given, and only when it runs.
        const bool counted = vntrtest::readFile(work / "registry.xml").find("name=\"RunCount\" value=\"1\"") != std::string::npos;
        EXPECT_EQ(counted, c.counted) << vntrtest::readFile(work / "registry.xml");
    }
}
