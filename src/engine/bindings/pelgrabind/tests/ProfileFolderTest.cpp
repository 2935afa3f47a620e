// The profile folder and the profiles in it: a folder another user could change is refused, a
// baseline is read only when it is a plain file within the bound, profiles are written for root and
// its group only, and a profile is never written that its own reader would refuse.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "PelgraTestSupport.h"

using namespace pelgratest;

namespace {

// Used as both the uid and the gid in chown, so the linked folder belongs to a user other than the
// root running the test.
constexpr uid_t NOBODY = 65534;

class ProfileFolder : public ::testing::Test {
protected:
    // Each test starts with the engine loaded, the clock at T0 and the baseline fixture as the
    // machine, in a fresh temporary folder dir.
    void SetUp() override {
        loadEngine();
        fixClock(T0);
        useMachine(machines() / "baseline.xml");
    }
    // lstat reports a symbolic link's own mode, not its target's. The mask keeps the permission,
    // setuid, setgid and sticky bits. If lstat fails the result is 0, which can never equal an
    // expected 0640.
    static unsigned modeOf(const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    vntrtest::TempDir dir;
};

TEST_F(ProfileFolder, FoldersOthersCanChangeAndBaselinesThatAreNoPlainFileAreRefused) {
    // Only root can hand a folder to another uid with chown.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const fs::path profiles = dir / "profiles";
    const fs::path baseline = profiles / "base.xml";
    struct Case {
        const char* name;
        std::function<fs::path()> prepare;  // the folder to profile into
        bool withBaseline;
        std::string errorPart;
    };
    const Case cases[] = {
        {"folder others can write",
         [&] {
             fs::create_directory(profiles);
             fs::permissions(profiles, fs::perms(0777));
             return profiles;
         },
         false, "\"" + profiles.string() + "\" is a folder writable by group or others"},
        {"folder others can write, sticky",
         [&] {
             fs::create_directory(profiles);
             fs::permissions(profiles, fs::perms(01777));
             return profiles;
         },
         false, "is refused: \"" + profiles.string() + "\" is writable by group or others"},
        {"link to a user's folder",
         [&] {
             fs::create_directory(dir / "users");
             // A failed chown would leave the folder owned by root, and the case would then test
             // nothing, so its result is checked.
             EXPECT_EQ(::chown((dir / "users").c_str(), NOBODY, NOBODY), 0);
             fs::create_directory_symlink(dir / "users", profiles);
             return profiles;
         },
         false, "is refused: \"" + (dir / "users").string() + "\""},
        {"inside a folder others can write",
         [&] {
             fs::create_directories(dir / "open" / "profiles");
             fs::permissions(dir / "open", fs::perms(0777));
             return dir / "open" / "profiles";
         },
         false, "is refused: \"" + (dir / "open").string() + "\""},
        {"baseline a named pipe",
         [&] {
             fs::create_directory(profiles);
             EXPECT_EQ(::mkfifo(baseline.c_str(), 0600), 0);
             return profiles;
         },
         true, "The baseline profile " + baseline.string() + " cannot be used: it is not a plain file"},
        {"baseline a link",
         [&] {
             fs::create_directory(profiles);
             vntrtest::writeFile(dir / "elsewhere.xml", "<profile format=\"1\"/>");
             fs::create_symlink(dir / "elsewhere.xml", baseline);
             return profiles;
         },
         true, "cannot be used: it is a symbolic link"},
        {"baseline of 4 GiB",
         [&] {
             fs::create_directory(profiles);
             vntrtest::writeFile(baseline, "<profile format=\"1\">");
             // This extends the file to 4 << 30 = 4294967296 bytes, far past the 8 MiB bound named
             // in the error. Only the opening tag has real content.
             fs::resize_file(baseline, std::uintmax_t(4) << 30);
             return profiles;
         },
         true, "cannot be used: it is larger than 8 MiB"},
    };
    for (const Case& c : cases) {
        // The cases reuse the same paths, so the contents of dir are removed while dir itself
        // stays.
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
        const fs::path folder = c.prepare();
        // The folder's listing must be the same after the failed call, so neither a profile nor
        // the marker may have been written.
        std::vector<std::string> before = filesIn(folder);
        Profiled p = profile(c.withBaseline ? baseline.string() : "", "", folder.string());
        EXPECT_FALSE(p.result) << c.name;
        EXPECT_NE(p.error.find(c.errorPart), std::string::npos) << c.name << ": " << p.error;
        EXPECT_EQ(filesIn(folder), before) << c.name;
    }
}

TEST_F(ProfileFolder, ProfilesAreForRootAndItsGroupOnly) {
    // A zero umask narrows nothing. The 0640 checked below must therefore come from the engine
    // itself, not from a restrictive umask. The old mask is restored right after the call.
    const mode_t saved = ::umask(0);
    Profiled p = profile("", "", dir.path().string());
    ::umask(saved);
    ASSERT_TRUE(p.result) << p.error;
    EXPECT_EQ(modeOf(p.current), 0640u);
    EXPECT_EQ(modeOf(dir / "profileBase.info"), 0640u);
}

// Two module guids that differ only in bytes that are not UTF-8 are one guid in a profile: the
// profile reads back, and the next run compares against it.
TEST_F(ProfileFolder, GuidsThatDifferOnlyInBytesAProfileCannotCarryStillReadBack) {
    // The two module guids differ only in a last byte that is not valid UTF-8.
    vntrtest::writeFile(dir / "machine.xml",
                        "<machine name=\"m\">\n"
                        "  <module guid=\"mod\xFF\" name=\"First\"/>\n"
                        "  <module guid=\"mod\xFE\" name=\"Second\"/>\n"
                        "  <device guid=\"sys\" type=\"System\" name=\"PC\">\n"
                        "    <device guid=\"a\" type=\"HardDrive\" name=\"A\"><module ref=\"mod\xFF\"/></device>\n"
                        "    <device guid=\"b\" type=\"HardDrive\" name=\"B\"><module ref=\"mod\xFE\"/></device>\n"
                        "  </device>\n"
                        "</machine>\n");
    useMachine(dir / "machine.xml");
    const fs::path profiles = dir / "profiles";
    fs::create_directory(profiles);
    Profiled first = profile("", "", profiles.string());
    ASSERT_TRUE(first.result) << first.error;
    // The second profile is stamped a minute later, and it is compared against the first, which is
    // read back from disk.
    fixClock(T0 + 60);
    Profiled second = profile(first.current, "", profiles.string());
    ASSERT_TRUE(second.result) << second.error;
    // Finding nothing new or missing shows that the first profile, with its replaced guid, read
    // back and matched the same inventory.
    EXPECT_TRUE(newDevices().empty());
    EXPECT_TRUE(missingDevices().empty());
    const std::string text = vntrtest::readFile(first.current);
    // The invalid byte is written as U+FFFD, so both guids become the same. Only the module named
    // First appears in the profile; Second is left out.
    EXPECT_NE(text.find("guid=\"mod\xEF\xBF\xBD\" name=\"First\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Second"), std::string::npos) << text;
}

}  // namespace
