// The installation walk against a tree that changes under it, and its depth bound. Needs root: the
// folder put in place belongs to another user.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/TrustedPath.h"
#include "base/TrustedPathTesting.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t OTHER_USER = 65534;

class TreeWalk : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
        std::string tmpl = (fs::temp_directory_path() / "vntr-walk-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        ::umask(022);
        top = fs::canonical(tmpl);
        fs::permissions(top, fs::perms(0755));
    }
    void TearDown() override {
        vntr::base::setTreeWalkHook(nullptr);
        if (!top.empty()) fs::remove_all(top);
    }
    fs::path top;
};

// What the hook does to the examined folder, and where.
struct Swap {
    fs::path examined, aside, replacement;
    bool done = false;
};
Swap swap;

void swapWhenExamined(const std::string& folder) {
    if (swap.done || fs::path(folder) != swap.examined) return;
    swap.done = true;
    fs::rename(swap.examined, swap.aside);
    fs::rename(swap.replacement, swap.examined);
}


// A folder replaced between its examination and its opening: the one opened is not walked. The
// replacement is another user's folder, never examined, whose entries are all root's.
TEST_F(TreeWalk, AFolderSwappedAfterItsExaminationIsRefused) {
    const struct {
        const char* name;
        bool link;
    } rows[] = {{"by another folder", false}, {"by a link", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(top / "inst");
        fs::remove_all(top / "aside");
        fs::create_directories(top / "inst/Modules");
        std::ofstream(top / "inst/Modules/lib.so") << "code";
        fs::create_directories(top / "theirs");
        std::ofstream(top / "theirs/lib.so") << "code";
        if (row.link) {
            fs::remove_all(top / "theirs");
            fs::create_directory_symlink(top / "elsewhere", top / "theirs");
            fs::create_directories(top / "elsewhere");
        } else {
            ASSERT_EQ(::chown((top / "theirs").c_str(), OTHER_USER, 0), 0);
        }
        swap = Swap{top / "inst/Modules", top / "aside", top / "theirs"};
        vntr::base::setTreeWalkHook(swapWhenExamined);
        const vntr::base::TrustVerdict v = vntr::base::checkTreeOwnedBy((top / "inst").string(), 0);
        vntr::base::setTreeWalkHook(nullptr);
        EXPECT_TRUE(swap.done);
        EXPECT_FALSE(v.trusted);
        const std::string at = "\"" + (top / "inst/Modules").string() + "\" ";
        EXPECT_EQ(v.reason.rfind(at, 0), 0u) << v.reason;
        if (!row.link) {
            EXPECT_EQ(v.reason, at + "changed while it was examined");
        }
        fs::remove_all(top / "elsewhere");
    }
}

// Folders nest at most 64 levels below the installation: the 64th is walked, the 65th refused.
TEST_F(TreeWalk, FoldersDeeperThanTheBoundAreRefused) {
    for (int levels : {64, 65}) {
        SCOPED_TRACE(levels);
        fs::remove_all(top / "inst");
        fs::path deepest = top / "inst";
        for (int i = 0; i < levels; ++i) deepest /= "d";
        fs::create_directories(deepest);
        const vntr::base::TrustVerdict v = vntr::base::checkTreeOwnedBy((top / "inst").string(), 0);
        if (levels == 64) {
            EXPECT_TRUE(v.trusted) << v.reason;
        } else {
            EXPECT_EQ(v.reason, "\"" + deepest.string() + "\" lies too deep");
        }
    }
}

}  // namespace
