/*
 * Checks how profiling fails. Each failure must return false, put its reason in the error holder,
 * leave the current holder empty and leave the profile folder as it was. Table-driven cases each
 * prepare files before one call. A scoped file-size limit cuts a profile write short. A last test
 * checks that a failed run clears the comparison while devices already fetched stay readable. Each
 * test picks its own machine, because the fixture only loads the engine and fixes the clock.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <functional>

#include "PelgraTestSupport.h"

using namespace pelgratest;
using namespace vntrinc::pelgrabind;

namespace {

class ProfilingFailure : public ::testing::Test {
protected:
    void SetUp() override {
        loadEngine();
        fixClock(T0);
    }
    vntrtest::TempDir dir;
};

// Files grow past this size only in a failure test: a write beyond it fails (EFBIG).
class FileSizeLimit {
public:
    // getrlimit fills both the soft and the hard limit, and only the soft one is lowered, so the
    // destructor can put back exactly what was there. SIGXFSZ is ignored before the limit is
    // lowered: a write past the limit then fails with EFBIG instead of the signal ending the test
    // process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // This undoes the constructor in reverse order. The limit is raised before the signal's
    // previous handling comes back, so the small limit is never in force while SIGXFSZ has its
    // default action.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }

private:
    rlimit saved{};
    void (*previous)(int) = nullptr;
};

}  // namespace

// A failed profiling answers false with the reason in the error holder, leaves the current holder
// empty and writes no file: neither a profile, nor a temporary file, nor the marker.
TEST_F(ProfilingFailure, ReturnsFalseWithTheReasonAndLeavesNoFile) {
    useMachine(machines() / "baseline.xml");
    fs::path profiles = dir / "profiles";
    // The baseline lies inside the profile folder, which the loop deletes and recreates, so a
    // case's prepare step must write it after that.
    fs::path baseline = dir / "profiles/base.xml";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string baseline, filter, folder;
        std::string errorPart;
        std::vector<std::string> filesAfter;  // in the profile folder
    } cases[] = {
        {"no profile folder", [] {}, "", "", "", "No profile folder was given.", {}},
        {"missing profile folder", [] {}, "", "", (dir / "none").string(), "does not exist", {}},
        {"unwritable profile folder", [] {}, "", "", "/proc/self", "The profile cannot be written", {}},
        {"malformed baseline", [&] { vntrtest::writeFile(baseline, "<profile format=\"1\"><device"); }, baseline.string(), "",
         profiles.string(), "The baseline profile " + baseline.string() + " cannot be used: not well-formed XML", {"base.xml"}},
        {"baseline of another kind", [&] { vntrtest::writeFile(baseline, "<machine name=\"m\"/>"); }, baseline.string(), "",
         profiles.string(), "cannot be used: the root element is not <profile>", {"base.xml"}},
        {"baseline device of an unknown type",
         [&] { vntrtest::writeFile(baseline, "<profile format=\"1\"><device identity=\"x\" type=\"Toaster\"/></profile>"); },
         baseline.string(), "", profiles.string(), "unknown device type \"Toaster\"", {"base.xml"}},
        {"missing baseline", [] {}, baseline.string(), "", profiles.string(), "cannot be used: the file does not exist", {}},
        {"missing filter", [] {}, "", (dir / "none.xml").string(), profiles.string(),
         "The profile filter " + (dir / "none.xml").string() + " cannot be used: the file does not exist", {}},
        {"counted filter key without text",
         [&] {
             vntrtest::writeFile(dir / "filter.xml",
                                 "<F><Device><DeviceType needDisplayed=\"true\">CPU</DeviceType>"
                                 "<Properties><Key needDisplayed=\"true\"/></Properties></Device></F>");
         },
         "", (dir / "filter.xml").string(), profiles.string(), "<Key> counts but does not begin with text", {}},
        {"marker cannot be put in place", [&] { fs::create_directories(profiles / "profileBase.info"); }, "", "",
         profiles.string(), "The baseline marker cannot be written", {"profileBase.info"}},
    };
    // Each case starts from an empty profile folder. filesAfter then lists only what prepare put
    // there, such as the baseline, or the folder that blocks the marker, which must survive alone
    // without any profile next to it.
    for (const Case& c : cases) {
        fs::remove_all(profiles);
        fs::create_directories(profiles);
        c.prepare();
        // In the first three cases the folder passed is empty, missing or /proc/self, not the
        // profiles folder. Checking profiles afterwards still shows that nothing landed there.
        Profiled p = profile(c.baseline, c.filter, c.folder);
        EXPECT_FALSE(p.result) << c.name;
        EXPECT_NE(p.error.find(c.errorPart), std::string::npos) << c.name << ": " << p.error;
        EXPECT_EQ(p.current, "") << c.name;
        EXPECT_EQ(filesIn(profiles), c.filesAfter) << c.name;
    }
}

// The profile is written to a temporary file and renamed: a write that fails half-way leaves
// nothing behind.
TEST_F(ProfilingFailure, AWriteThatFailsHalfWayLeavesNoPartialFile) {
    useMachine(machines() / "baseline.xml");
    Profiled p;
    {
        // The limit applies to the whole process, and only inside this block. 512 bytes is too
        // small for the profile of this machine. The limit is gone again before the asserts below
        // run.
        FileSizeLimit limit(512);
        p = profile("", "", dir.path().string());
    }
    EXPECT_FALSE(p.result);
    EXPECT_NE(p.error.find("The profile cannot be written: Cannot write"), std::string::npos) << p.error;
    // An empty folder means no profile, no leftover temporary file and no marker.
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// A failed run reports no comparison, and the devices of the last good one stay readable.
TEST_F(ProfilingFailure, AFailedRunReportsNoComparisonAndKeepsEarlierDevicesReadable) {
    useMachine(machines() / "baseline.xml");
    Profiled first = profile("", "", dir.path().string());
    ASSERT_TRUE(first.result) << first.error;
    useMachine(machines() / "current.xml");
    // Against the first profile, the current machine lacks one device. That device is fetched
    // before the failing run.
    Profiled second = profile(first.current, "", dir.path().string());
    ASSERT_TRUE(second.result) << second.error;
    auto missing = missingDevices();
    ASSERT_EQ(missing.size(), 1u);

    // The baseline file does not exist, so this run fails while the baseline is being read.
    Profiled failed = profile((dir / "no-such-profile.xml").string(), "", dir.path().string());
    EXPECT_FALSE(failed.result);
    EXPECT_TRUE(newDevices().empty());
    EXPECT_TRUE(missingDevices().empty());
    // The device fetched before the failed run still answers its name and its first module's guid.
    EXPECT_EQ(missing[0]->name(), "HD Audio Controller");
    EXPECT_EQ(missing[0]->firstModule()->guid(), "sounddiag");
}
