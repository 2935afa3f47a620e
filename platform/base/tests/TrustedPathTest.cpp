// What root may trust: a path is trusted only when the file, each folder from "/" down and each
// link on the way are root's and writable by neither group nor others; a sticky folder of root's
// is passed through when the entry below it is root's. The cases build a small tree in a private
// folder and give parts of it to another user (nobody), which needs root.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "base/TrustedPath.h"

namespace fs = std::filesystem;
using vntr::base::checkOwnedBy;
using vntr::base::checkRootOnly;

namespace {

constexpr uid_t NOBODY = 65534;

class TrustedPath : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
        std::string tmpl = (fs::temp_directory_path() / "vntr-trust-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = fs::canonical(tmpl).string();
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    std::string at(const std::string& rel) const { return dir + "/" + rel; }
    void folder(const std::string& rel, mode_t mode, uid_t uid = 0) {
        ASSERT_EQ(::mkdir(at(rel).c_str(), 0700), 0) << rel;
        ASSERT_EQ(::chmod(at(rel).c_str(), mode), 0);
        ASSERT_EQ(::chown(at(rel).c_str(), uid, 0), 0);
    }
    void file(const std::string& rel, mode_t mode, uid_t uid = 0) {
        std::ofstream(at(rel)) << "code";
        ASSERT_EQ(::chmod(at(rel).c_str(), mode), 0);
        ASSERT_EQ(::chown(at(rel).c_str(), uid, 0), 0);
    }
    void link(const std::string& rel, const std::string& to, uid_t uid = 0) {
        ASSERT_EQ(::symlink(to.c_str(), at(rel).c_str()), 0) << rel;
        ASSERT_EQ(::lchown(at(rel).c_str(), uid, 0), 0);
    }

    std::string dir;
};

TEST_F(TrustedPath, EveryStepFromTheTopMustBeRootsAlone) {
    folder("inst", 0755);
    file("inst/lib.so", 0755);
    file("inst/open.so", 0666);
    file("inst/group.so", 0775);
    file("inst/users.so", 0755, NOBODY);
    folder("open", 0777);
    file("open/lib.so", 0755);
    folder("users", 0755, NOBODY);
    file("users/lib.so", 0755);
    folder("shared", 01777);
    file("shared/lib.so", 0755);
    file("shared/users.so", 0755, NOBODY);
    folder("shared/inst", 0755);
    file("shared/inst/lib.so", 0755);
    folder("usersticky", 01777, NOBODY);
    file("usersticky/lib.so", 0755);
    // A trusted folder whose link points into a folder others can write: the target's folders count.
    folder("snap", 0755);
    link("snap/vntr5j", at("open/lib.so"));
    link("snap/good", at("inst/lib.so"));
    link("snap/relative", "../inst/lib.so");
    link("snap/users", at("inst/lib.so"), NOBODY);
    link("shared/link", at("inst/lib.so"));
    link("shared/userslink", at("inst/lib.so"), NOBODY);
    link("snap/loop", "loop");
    link("snap/dotdot", "../inst/../inst/./lib.so");

    struct Case {
        const char* path;
        const char* fault;      // a part of the reason, or nullptr when trusted
        const char* resolved;   // where a trusted path leads
    };
    const Case cases[] = {
        {"inst/lib.so", nullptr, "inst/lib.so"},
        {"inst", nullptr, "inst"},
        {"inst/open.so", "/inst/open.so\" is writable by group or others", nullptr},
        {"inst/group.so", "/inst/group.so\" is writable by group or others", nullptr},
        {"inst/users.so", "/inst/users.so\" is owned by user 65534, not by root", nullptr},
        {"open/lib.so", "/open\" is a folder writable by group or others", nullptr},
        {"users/lib.so", "/users\" is owned by user 65534, not by root", nullptr},
        {"shared/lib.so", nullptr, "shared/lib.so"},
        {"shared/inst/lib.so", nullptr, "shared/inst/lib.so"},
        {"shared/users.so", "/shared/users.so\" is owned by user 65534, not by root", nullptr},
        {"usersticky/lib.so", "/usersticky\" is owned by user 65534, not by root", nullptr},
        {"snap/vntr5j", "/open\" is a folder writable by group or others", nullptr},
        {"snap/good", nullptr, "inst/lib.so"},
        {"snap/relative", nullptr, "inst/lib.so"},
        {"snap/dotdot", nullptr, "inst/lib.so"},
        {"snap/users", "/snap/users\" is owned by user 65534, not by root", nullptr},
        {"shared/link", nullptr, "inst/lib.so"},
        {"shared/userslink", "/shared/userslink\" is owned by user 65534, not by root", nullptr},
        {"snap/loop", "goes through too many links", nullptr},
        {"inst/missing.so", "/inst/missing.so\" cannot be examined: No such file or directory", nullptr},
        {"inst/lib.so/x", "/inst/lib.so\" is not a folder", nullptr},
    };
    for (const Case& c : cases) {
        const vntr::base::TrustVerdict v = checkRootOnly(at(c.path));
        EXPECT_EQ(v.trusted, c.fault == nullptr) << c.path << ": " << v.reason;
        if (c.fault != nullptr) {
            EXPECT_NE(v.reason.find(c.fault), std::string::npos) << c.path << ": " << v.reason;
            EXPECT_EQ(v.reason.front(), '"') << v.reason;
        } else {
            EXPECT_EQ(v.reason, "") << c.path;
            EXPECT_EQ(v.resolved, at(c.resolved)) << c.path;
        }
    }
}

TEST_F(TrustedPath, EveryLibraryInAFolderIsChecked) {
    struct Case {
        const char* name;
        mode_t mode;
        uid_t uid;
        bool trusted;  // whether the folder still passes with this file in it
    };
    const Case cases[] = {
        {"libOmrelBind.so", 0755, 0, true},
        {"libOmrelBind.so", 0666, 0, false},
        {"libassimp.so.5.2", 0644, NOBODY, false},
        {"libfoo.so.x", 0644, NOBODY, false},
        {"notes.solution", 0666, NOBODY, true},
        {"readme.so-called", 0666, 0, true},
        {".so", 0666, 0, true},
        {"program", 0777, NOBODY, true},
    };
    for (const Case& c : cases) {
        folder("inst", 0755);
        file("inst/libkuvo5.so", 0755);
        file(std::string("inst/") + c.name, c.mode, c.uid);
        const vntr::base::TrustVerdict v = vntr::base::checkLibrariesIn(at("inst"), 0);
        EXPECT_EQ(v.trusted, c.trusted) << c.name << ": " << v.reason;
        if (!c.trusted) {
            EXPECT_NE(v.reason.find(std::string("/inst/") + c.name + "\""), std::string::npos) << v.reason;
        }
        fs::remove_all(at("inst"));
    }
    EXPECT_FALSE(vntr::base::checkLibrariesIn(at("missing"), 0).trusted);
}

// An installation tree: every entry below the folder, at any depth, is root's alone, and no folder
// of it one others can write, even sticky; a link in it answers for the whole path it leads to, and
// a folder it leads to for all it holds, each folder walked once.
TEST_F(TrustedPath, EveryEntryOfATreeIsChecked) {
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* fault;  // a part of the reason, or nullptr when the tree still passes
    };
    const Case cases[] = {
        {"as installed", [] {}, nullptr},
        {"a settings file others can write", [this] { file("inst/Configuration/open.properties", 0666); },
         "/inst/Configuration/open.properties\" is writable by group or others"},
        {"a folder of another user", [this] { folder("inst/Configuration/theirs", 0755, NOBODY); },
         "/inst/Configuration/theirs\" is owned by user 65534, not by root"},
        {"a plugin folder others can write", [this] { folder("inst/platforms", 0777); },
         "/inst/platforms\" is a folder writable by group or others"},
        {"a file deep down of another user", [this] { file("inst/Modules/mod/lib.so", 0644, NOBODY); },
         "/inst/Modules/mod/lib.so\" is owned by user 65534, not by root"},
        {"a link of root's to a file of root's", [this] { link("inst/vntr5j", "vntr5qelw32"); }, nullptr},
        {"a link into a folder others can write",
         [this] {
             folder("open", 0777);
             file("open/lib.so", 0755);
             link("inst/Modules/mod/libx.so", at("open/lib.so"));
         },
         "/open\" is a folder writable by group or others"},
        {"a link of another user", [this] { link("inst/vntr5j", "vntr5qelw32", NOBODY); },
         "/inst/vntr5j\" is owned by user 65534, not by root"},
        // Another user could add a library the loader takes (tls/ below a program's folder) after
        // the check: sticky or not, no folder of the tree, nor the tree's own, may be one others can write.
        {"a sticky folder of root's others can write", [this] { folder("inst/tls", 01777); },
         "/inst/tls\" is a folder writable by group or others"},
        {"the installation folder itself sticky and writable by others",
         [this] { ASSERT_EQ(::chmod(at("inst").c_str(), 01777), 0); }, "/inst\" is a folder writable by group or others"},
        // A folder a link leads to is one of the installation's: the loader searches tls/ -> /tmp as
        // it would a tls/ of the tree.
        {"a link to a sticky folder of root's others can write",
         [this] {
             folder("elsewhere", 01777);
             link("inst/tls", at("elsewhere"));
         },
         "/elsewhere\" is a folder writable by group or others (where the link"},
        {"a link to a folder of root's holding another user's library",
         [this] {
             folder("elsewhere", 0755);
             file("elsewhere/libx.so", 0644, NOBODY);
             link("inst/tls", at("elsewhere"));
         },
         "/elsewhere/libx.so\" is owned by user 65534, not by root (where the link"},
        {"a link to a folder of root's with a subfolder others can write",
         [this] {
             folder("elsewhere", 0755);
             folder("elsewhere/x86_64", 01777);
             link("inst/tls", "../elsewhere");
         },
         "/elsewhere/x86_64\" is a folder writable by group or others (where the link"},
        {"a link to a folder of root's, and one back up to the installation itself",
         [this] {
             folder("elsewhere", 0755);
             file("elsewhere/libx.so", 0644);
             link("elsewhere/up", at("inst"));
             link("inst/Help", at("elsewhere"));
             link("inst/Modules/mod/top", "../..");
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder("inst", 0755);
        file("inst/vntr5qelw32", 0755);
        folder("inst/Configuration", 0755);
        file("inst/Configuration/config.xml", 0644);
        folder("inst/Logging", 0755);
        folder("inst/Modules", 0755);
        folder("inst/Modules/mod", 0755);
        c.plant();
        const vntr::base::TrustVerdict v = vntr::base::checkTreeOwnedBy(at("inst"), 0);
        EXPECT_EQ(v.trusted, c.fault == nullptr) << v.reason;
        if (c.fault != nullptr) {
            EXPECT_NE(v.reason.find(c.fault), std::string::npos) << v.reason;
        }
        fs::remove_all(at("inst"));
        fs::remove_all(at("open"));
        fs::remove_all(at("elsewhere"));
    }
    EXPECT_FALSE(vntr::base::checkTreeOwnedBy(at("missing"), 0).trusted);
}

TEST_F(TrustedPath, ARelativePathIsWalkedFromTheWorkingFolder) {
    folder("inst", 0755);
    file("inst/lib.so", 0755);
    const fs::path before = fs::current_path();
    fs::current_path(at("inst"));
    const vntr::base::TrustVerdict v = checkRootOnly("./lib.so");
    fs::current_path(before);
    EXPECT_TRUE(v.trusted) << v.reason;
    EXPECT_EQ(v.resolved, at("inst/lib.so"));
    EXPECT_FALSE(checkRootOnly("").trusted);
}

TEST_F(TrustedPath, AnotherUserTrustsRootAndThemselvesOnly) {
    folder("home", 0755, NOBODY);
    file("home/mine.so", 0644, NOBODY);
    file("home/theirs.so", 0644, NOBODY - 1);
    file("home/roots.so", 0644);
    file("home/open.so", 0666, NOBODY);

    struct Case {
        const char* path;
        const char* fault;
    };
    for (const Case& c : {Case{"home/mine.so", nullptr}, Case{"home/roots.so", nullptr},
                          Case{"home/theirs.so", "is owned by user 65533, not by root or user 65534"},
                          Case{"home/open.so", "is writable by group or others"}}) {
        const vntr::base::TrustVerdict v = checkOwnedBy(at(c.path), NOBODY);
        EXPECT_EQ(v.trusted, c.fault == nullptr) << c.path << ": " << v.reason;
        if (c.fault != nullptr) {
            EXPECT_NE(v.reason.find(c.fault), std::string::npos) << c.path << ": " << v.reason;
        }
    }
    // Root itself trusts none of the user's files.
    EXPECT_FALSE(checkRootOnly(at("home/roots.so")).trusted);
}

}  // namespace
