// The state folder: where it is, and that it is made with its parents (mode 0755 whatever the file
// mask) by whatever writes below it, and refused once another user could change it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/StateFolder.h"

namespace fs = std::filesystem;
using vntr::base::insideStateFolder;
using vntr::base::makeClosedFolder;
using vntr::base::makeFolder;
using vntr::base::stateFolderFor;

namespace {

TEST(StateFolderLocation, VariableElseRootsElseTheUsersStateHome) {
    struct Row {
        bool root;
        const char* variable;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Row rows[] = {
        {true, nullptr, "/s", "/h", "/var/lib/vantrel"},
        {true, "/tmp/t/state/", "/s", "/h", "/tmp/t/state"},
        {true, "relative", "/s", "/h", "/var/lib/vantrel"},
        {true, "", "/s", "/h", "/var/lib/vantrel"},
        {false, nullptr, "/s", "/h", "/s/vantrel"},
        {false, "/v", "/s", "/h", "/v"},
        {false, nullptr, "rel", "/h", "/h/.local/state/vantrel"},
        {false, nullptr, nullptr, nullptr, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(stateFolderFor(r.root, r.variable, r.xdg, r.home), fs::path(r.expected))
            << r.root << " " << (r.variable ? r.variable : "-");
}

TEST(StateFolderLocation, InsideComparesWholeNames) {
    EXPECT_TRUE(insideStateFolder("/var/lib/vantrel", "/var/lib/vantrel/"));
    EXPECT_TRUE(insideStateFolder("/var/lib/vantrel/profiles", "/var/lib/vantrel"));
    EXPECT_TRUE(insideStateFolder("/var/lib/vantrel/a/../drives", "/var/lib/vantrel"));
    EXPECT_FALSE(insideStateFolder("/var/lib/vantrel2/profiles", "/var/lib/vantrel"));
    EXPECT_FALSE(insideStateFolder("/var/lib/vantrel/../x", "/var/lib/vantrel"));
    EXPECT_FALSE(insideStateFolder("/var/lib/vantrel", ""));
}

class StateFolderMaking : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "vntr-state-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = fs::canonical(tmpl);
        fs::permissions(dir, fs::perms(0755));
        // A tight file mask must not leave the made folders unreadable for others.
        oldMask = ::umask(077);
    }
    void TearDown() override {
        ::umask(oldMask);
        if (!dir.empty()) fs::remove_all(dir);
    }
    static unsigned modeOf(const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    fs::path dir;
    mode_t oldMask = 022;
};

TEST_F(StateFolderMaking, AFolderBelowTheStateFolderBringsItsParents) {
    const fs::path state = dir / "a" / "b" / "state";
    ASSERT_EQ(makeFolder(state / "profiles" / "x", state), "");
    for (const fs::path& p : {dir / "a", dir / "a" / "b", state, state / "profiles", state / "profiles" / "x"}) {
        EXPECT_EQ(modeOf(p), 0755u) << p;
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid()) << p;
    }
    // Made again: nothing to do.
    EXPECT_EQ(makeFolder(state / "profiles", state), "");
}

TEST_F(StateFolderMaking, OutsideTheStateFolderOnlyTheLastLevelIsMade) {
    const fs::path state = dir / "state";
    EXPECT_EQ(makeFolder(dir / "p", state), "");
    EXPECT_EQ(modeOf(dir / "p"), 0755u);
    EXPECT_NE(makeFolder(dir / "q" / "r", state), "");
    EXPECT_FALSE(fs::exists(dir / "q"));
    EXPECT_FALSE(fs::exists(state));
    EXPECT_EQ(makeFolder(dir / "q" / "r", state, true), "");
    EXPECT_TRUE(fs::is_directory(dir / "q" / "r"));
}

TEST_F(StateFolderMaking, AStateFolderOthersCanChangeIsRefused) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& state);
        const char* reason;  // empty: used
    };
    const Case cases[] = {
        {"0755", [](const fs::path& s) { fs::create_directory(s); }, ""},
        {"others write", [](const fs::path& s) { fs::create_directory(s); fs::permissions(s, fs::perms(0777)); },
         "writable"},
        {"group writes", [](const fs::path& s) { fs::create_directory(s); fs::permissions(s, fs::perms(0775)); },
         "writable"},
        {"sticky and open", [](const fs::path& s) { fs::create_directory(s); fs::permissions(s, fs::perms(01777)); },
         "writable"},
        {"a file", [](const fs::path& s) { ::close(::creat(s.c_str(), 0644)); }, "not a folder"},
        {"a link to an open folder",
         [](const fs::path& s) {
             fs::create_directory(s.string() + "-open");
             fs::permissions(s.string() + "-open", fs::perms(0777));
             fs::create_directory_symlink(s.string() + "-open", s);
         },
         "writable"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path state = dir / ("state" + std::to_string(n++));
        c.prepare(state);
        std::string why = makeFolder(state / "drives", state);
        if (*c.reason == '\0') {
            EXPECT_EQ(why, "") << c.name;
            EXPECT_TRUE(fs::is_directory(state / "drives")) << c.name;
        } else {
            EXPECT_NE(why.find("The state folder \"" + state.string() + "\" cannot be used"), std::string::npos)
                << c.name << ": " << why;
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
            EXPECT_FALSE(fs::exists(state / "drives")) << c.name;
        }
    }
}

// Each level below the state folder answers as the state folder does: a drives/ that another user
// owns or can write is refused, and nothing is made in it.
TEST_F(StateFolderMaking, ALevelBelowTheStateFolderOthersCanChangeIsRefused) {
    struct Case {
        const char* name;
        bool rootOnly;  // giving a folder to another user needs root
        void (*prepare)(const fs::path& drives);
        const char* reason;
    };
    const Case cases[] = {
        {"another user's", true, [](const fs::path& d) { fs::create_directory(d); (void)!::chown(d.c_str(), 65534, 65534); },
         "is owned by user 65534"},
        {"others write", false, [](const fs::path& d) { fs::create_directory(d); fs::permissions(d, fs::perms(0777)); },
         "writable by group or others"},
        {"sticky and open", false, [](const fs::path& d) { fs::create_directory(d); fs::permissions(d, fs::perms(01777)); },
         "writable by group or others"},
        {"a link to an open folder", false,
         [](const fs::path& d) {
             fs::create_directory(d.string() + "-open");
             fs::permissions(d.string() + "-open", fs::perms(01777));
             fs::create_directory_symlink(d.string() + "-open", d);
         },
         "writable by group or others"},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (c.rootOnly && ::geteuid() != 0) continue;
        const fs::path state = dir / ("state" + std::to_string(n++));
        fs::create_directory(state);
        c.prepare(state / "drives");
        std::string why = makeFolder(state / "drives" / "x", state);
        EXPECT_NE(why.find("The state folder \"" + state.string() + "\" cannot be used"), std::string::npos) << c.name << ": " << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
        EXPECT_FALSE(fs::exists(state / "drives" / "x")) << c.name;
    }
}

// A folder that a setting places anywhere (a drive folder): nothing is made in a folder another
// user could change, and the folder itself must be closed; a root-only one is made with its parents.
TEST_F(StateFolderMaking, AFolderElsewhereIsMadeOnlyWhereNobodyElseCanChangeIt) {
    const fs::path state = dir / "state";
    const fs::path theirs = dir / "theirs", open = dir / "open", sticky = dir / "sticky";
    for (const fs::path& p : {theirs, open, sticky}) fs::create_directory(p);
    fs::permissions(open, fs::perms(0777));
    fs::permissions(sticky, fs::perms(01777));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        const std::string why = makeClosedFolder(theirs / "drives", state);
        EXPECT_NE(why.find("The folder \"" + (theirs / "drives").string() + "\" cannot be used: \"" + theirs.string() +
                           "\" is owned by user 65534"),
                  std::string::npos)
            << why;
        EXPECT_FALSE(fs::exists(theirs / "drives"));
    }
    EXPECT_NE(makeClosedFolder(open / "drives", state).find("\"" + open.string() + "\" is a folder writable by group or others"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(open / "drives"));
    EXPECT_NE(makeClosedFolder(sticky, state).find("writable by group or others"), std::string::npos);
    // Below a sticky folder of ours (as below /tmp) a closed folder of our own is made.
    EXPECT_EQ(makeClosedFolder(sticky / "a" / "drives", state), "");
    EXPECT_EQ(modeOf(sticky / "a" / "drives"), 0755u);
    EXPECT_EQ(makeClosedFolder(sticky / "a" / "drives", state), "");
}

// The whole path counts, not only the state folder's own mode: under a parent others can write, a
// state folder closed in itself can be renamed away and another put in its place. A sticky parent
// (as /tmp) lets nobody but the owner rename it.
TEST_F(StateFolderMaking, AStateFolderUnderAParentOthersCanWriteIsRefused) {
    const struct {
        const char* name;
        unsigned parentMode;
        bool used;
    } rows[] = {{"open parent", 0777, false}, {"group-writable parent", 0775, false}, {"sticky parent", 01777, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path parent = dir / row.name;
        const fs::path state = parent / "state";
        fs::create_directories(state);
        fs::permissions(state, fs::perms(0755));
        fs::permissions(parent, fs::perms(row.parentMode));
        const std::string why = makeFolder(state / "drives", state);
        if (row.used) {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_EQ(why, "The state folder \"" + state.string() + "\" cannot be used: \"" + parent.string() +
                               "\" is a folder writable by group or others");
        }
        EXPECT_EQ(fs::is_directory(state / "drives"), row.used);
    }
}

}  // namespace
