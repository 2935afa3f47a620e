// The switches for tests: honoured for any user but root; for root only below a marker of a build's
// tree that root alone can change.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "base/TestSwitches.h"

namespace fs = std::filesystem;
using vntr::base::TEST_BUILD_MARKER;
using vntr::base::testSwitchesHonouredFor;
using vntr::base::testSwitchNote;

namespace {

// Each test gets its own fresh folder `dir` at mode 0755, with `bin` three levels below it
// standing for an executable's folder. A marker can then be laid beside the executable, in
// `install` above the module's folder, or in `dir` itself.
class TestSwitchMarker : public ::testing::Test {
protected:
    void SetUp() override {
        // Not in the temporary folder: the marker counts only where no folder on its path is one
        // that others can write, sticky or not. /run is root's alone and holds no marker above.
        std::string tmpl = ((::geteuid() == 0 ? fs::path("/run") : fs::temp_directory_path()) / "vntr-switches-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        // canonical resolves any link in the temporary path, so every folder from "/" down to
        // `bin` is a real folder; a link on the way would make the marker count for nothing, as
        // the end of the root test shows.
        dir = fs::canonical(tmpl);
        ::chmod(dir.c_str(), 0755);
        bin = dir / "install/Modules/module";
        fs::create_directories(bin);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The marker is written and then given `mode`. When the test runs as root the file is root's,
    // so only the mode (or a later chown) decides whether it counts.
    void mark(const fs::path& folder, mode_t mode = 0644) {
        std::ofstream(folder / TEST_BUILD_MARKER) << "a build's tree\n";
        ::chmod((folder / TEST_BUILD_MARKER).c_str(), mode);
    }

    fs::path dir;
    fs::path bin;
};

TEST_F(TestSwitchMarker, AnyUserButRootIsAlwaysSteeredByThem) {
    // For a caller that is not root the folder plays no part: even an empty one is honoured.
    EXPECT_TRUE(testSwitchesHonouredFor(false, bin));
    EXPECT_TRUE(testSwitchesHonouredFor(false, ""));
}

TEST_F(TestSwitchMarker, RootHonoursThemOnlyBelowAMarkerOnlyRootCanChange) {
    // Every row relies on the marker being root's and on chown to another user, so without root
    // none of them can be laid.
    if (::geteuid() != 0) GTEST_SKIP() << "the marker counts only when it is root's";
    struct Row {
        const char* what;
        // lay builds the row's layout on the fixture's folders; the lambdas capture by reference
        // to reach mark, dir and bin.
        std::function<void()> lay;
        bool honoured;
    };
    const Row rows[] = {
        {"no marker: an installation", [] {}, false},
        {"beside the executable", [&] { mark(bin); }, true},
        {"in the installation tree above a module's folder", [&] { mark(dir / "install"); }, true},
        {"in the build folder above the tests' folder", [&] { mark(dir); }, true},
        {"writable by others", [&] { mark(bin, 0666); }, false},
        {"writable by its group", [&] { mark(bin, 0664); }, false},
        {"a user's", [&] {
             mark(bin);
             // The marker keeps its 0644 mode, so ownership alone is what refuses it.
             ASSERT_EQ(::chown((bin / TEST_BUILD_MARKER).c_str(), 65534, 65534), 0);
         }, false},
        {"a link to a good one", [&] {
             mark(dir);
             // The link's target would pass on its own, but a marker reached through a link is
             // refused.
             fs::create_symlink(dir / TEST_BUILD_MARKER, bin / TEST_BUILD_MARKER);
         }, false},
        {"a folder", [&] { fs::create_directory(bin / TEST_BUILD_MARKER); }, false},
        {"a bad one nearer than a good one", [&] {
             mark(dir);
             // The nearer marker beside the executable decides: its 0666 mode refuses the switches
             // even though a good marker stands higher up in dir.
             mark(bin, 0666);
         }, false},
        {"in a folder others can write", [&] {
             mark(bin);
             ::chmod((dir / "install").c_str(), 0777);
         }, false},
        {"in a sticky folder others can write above the installation", [&] {
             mark(dir);
             ::chmod(dir.c_str(), 01777);
         }, false},
        {"beside the executable, below a sticky folder others can write", [&] {
             mark(bin);
             ::chmod((dir / "install").c_str(), 01777);
         }, false},
        {"a hard link of a root file", [&] {
             mark(dir / "install");
             // Both names are root's file with mode 0644, yet the second name for the file is
             // refused.
             fs::create_hard_link(dir / "install" / TEST_BUILD_MARKER, bin / TEST_BUILD_MARKER);
         }, false},
    };
    // Each row starts from the fixture's bare layout, and the steps below restore it so that no
    // marker or mode carries into the next row.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        r.lay();
        EXPECT_EQ(testSwitchesHonouredFor(true, bin), r.honoured);
        ::chmod(dir.c_str(), 0755);
        fs::remove_all(dir / "install");
        fs::remove(dir / TEST_BUILD_MARKER);
        fs::create_directories(bin);
    }
    // Found only along the path itself: a folder reached through a link says nothing.
    mark(bin);
    fs::create_directory_symlink(bin, dir / "linked");
    EXPECT_FALSE(testSwitchesHonouredFor(true, dir / "linked")) << "through a link";
    EXPECT_TRUE(testSwitchesHonouredFor(true, bin)) << "the same marker, not through a link";
    // A relative folder is refused even though, taken from the right working folder, it could name
    // bin.
    EXPECT_FALSE(testSwitchesHonouredFor(true, "install/Modules/module")) << "a relative folder";
    EXPECT_FALSE(testSwitchesHonouredFor(true, "")) << "no folder";
}

// The log's line for each switch that is set: honoured and what it does, or refused, why and what
// is used instead, the value quoted on the line as the log quotes outside text.
TEST(TestSwitchNote, SaysWhatIsDoneWithTheValue) {
    // The notes are only checked where the running copy honours the switches at all.
    if (!vntr::base::testSwitchesHonoured()) GTEST_SKIP() << "this copy does not honour the switches";
    const std::string notState = " is refused: it is not an absolute path; the default state folder is used.";
    const std::string notSkip = " is refused: only \"skip\" has an effect; the behaviours run at their own pace.";
    const std::string notSeconds =
        " is refused: it is not a whole number of seconds from 1 to 600; the display's opening keeps the program's own bound.";
    const struct {
        const char* name;
        std::string value;
        bool honoured;
        // The line is checked whole, for example "The switch for tests
        // VNTR_DISPLAY_SECONDS=\"0600\" is honoured: the display's opening may take 600 seconds.",
        // so a leading zero still reads as 600.
        std::string says;  // after "The switch for tests NAME="
    } rows[] = {
        {"VNTR_STATE_FOLDER", "/tmp/state/", true, "\"/tmp/state/\" is honoured: it names the state folder."},
        {"VNTR_STATE_FOLDER", "tmp/state", false, "\"tmp/state\"" + notState},
        {"VNTR_STATE_FOLDER", "", false, "\"\"" + notState},
        {"VNTR_ENGINE_DELAYS", "skip", true,
         "\"skip\" is honoured: the engine runs the behaviours on its manual clock, without their delays."},
        {"VNTR_ENGINE_DELAYS", "Skip", false, "\"Skip\"" + notSkip},
        {"VNTR_ENGINE_DELAYS", "skip ", false, "\"skip \"" + notSkip},
        {"VNTR_DISPLAY_SECONDS", "1", true, "\"1\" is honoured: the display's opening may take 1 second."},
        {"VNTR_DISPLAY_SECONDS", "0600", true, "\"0600\" is honoured: the display's opening may take 600 seconds."},
        {"VNTR_DISPLAY_SECONDS", "0", false, "\"0\"" + notSeconds},
        {"VNTR_DISPLAY_SECONDS", "601", false, "\"601\"" + notSeconds},
        {"VNTR_DISPLAY_SECONDS", "-5", false, "\"-5\"" + notSeconds},
        {"VNTR_DISPLAY_SECONDS", "90s", false, "\"90s\"" + notSeconds},
        {"VNTR_DISPLAY_SECONDS", "5\nINFO  forged - a line", false, "\"5\\nINFO  forged - a line\"" + notSeconds},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name + ("=" + row.value));
        // The variable's old value, or its absence, is kept so that the process environment is
        // left as it was for later tests.
        const char* was = std::getenv(row.name);
        const std::optional<std::string> before = was ? std::optional<std::string>(was) : std::nullopt;
        ::setenv(row.name, row.value.c_str(), 1);
        const vntr::base::TestSwitchNote note = testSwitchNote(row.name);
        EXPECT_EQ(note.line, std::string("The switch for tests ") + row.name + "=" + row.says);
        EXPECT_EQ(note.honoured, row.honoured);
        ::unsetenv(row.name);
        // A switch that is not set yields no line at all.
        EXPECT_EQ(testSwitchNote(row.name).line, "") << "unset";
        // When the variable had no value before, the unsetenv above already restored it.
        if (before) ::setenv(row.name, before->c_str(), 1);
    }
}

}  // namespace
