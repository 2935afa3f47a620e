// Files in a folder that others may write: what is planted there under the file's name (a link, a
// hard link to another file, a pipe, a folder, another user's file) is never written into; a file of
// our own is used and its mode narrowed; a new one gets exactly the mode asked for.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/FolderFile.h"

namespace fs = std::filesystem;
using vntr::base::FileOpen;

namespace {

// A fresh folder whose name carries the process id. Tests open its subfolder "in", and the victim
// file lies one level up, outside "in", where planted links and hard links point. Each case makes
// its own Folder, and the constructor first clears what an earlier one left.
struct Folder {
    fs::path dir = fs::temp_directory_path() / ("vntr-folderfile-" + std::to_string(::getpid()));
    Folder() {
        fs::remove_all(dir);
        fs::create_directories(dir / "in");
    }
    ~Folder() { fs::remove_all(dir); }
    // f / "app.log" names dir/in/app.log, the file under test.
    fs::path operator/(const std::string& name) const { return dir / "in" / name; }
};

std::string contentOf(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// lstat reads a link's own entry, not the victim it points at. The result is 0 when nothing stands
// under the name.
unsigned modeOf(const fs::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What stands under the name before the open.
enum class Planted { Nothing, OwnFile, LinkToFile, HardLink, Pipe, Folder, OthersFile };

// The read end of a planted pipe, so that a wrong open does not block but shows in what arrives.
int pipeReader = -1;

// Always makes the victim outside "in" with mode 0644, then puts the chosen thing under
// in/app.log. Every case can then check that the victim's content and mode did not change.
void plant(const Folder& f, Planted what) {
    const fs::path target = f.dir / "victim";
    std::ofstream(target) << "victim\n";
    ::chmod(target.c_str(), 0644);
    const fs::path file = f / "app.log";
    switch (what) {
    case Planted::Nothing: break;
    case Planted::OwnFile:
        std::ofstream(file) << "old\n";
        ::chmod(file.c_str(), 0666);
        break;
    case Planted::LinkToFile: fs::create_symlink(target, file); break;
    case Planted::HardLink: fs::create_hard_link(target, file); break;
    case Planted::Pipe:
        ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
        // O_NONBLOCK lets this read-end open return even though no writer has the pipe open yet.
        pipeReader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        break;
    case Planted::Folder: fs::create_directory(file); break;
    case Planted::OthersFile:
        std::ofstream(file) << "user's\n";
        ::chmod(file.c_str(), 0666);
        // Uid and gid 65534 stand for another user. Only root can give a file away, which is why
        // the loops skip this case when not running as root.
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        break;
    }
}

TEST(FolderFile, WritesOnlyIntoItsOwnPlainFiles) {
    struct Case {
        const char* name;
        Planted planted;
        FileOpen how;
        bool opened;
        const char* content;  // of app.log after writing "new\n", when opened
    };
    // An existing own file is refused only with New. Append keeps "old\n" before the write, and
    // Truncate drops it. Every planted thing other than an own file is refused in every mode.
    const Case cases[] = {
        {"missing, appended", Planted::Nothing, FileOpen::Append, true, "new\n"},
        {"missing, truncated", Planted::Nothing, FileOpen::Truncate, true, "new\n"},
        {"missing, new", Planted::Nothing, FileOpen::New, true, "new\n"},
        {"own file, appended", Planted::OwnFile, FileOpen::Append, true, "old\nnew\n"},
        {"own file, truncated", Planted::OwnFile, FileOpen::Truncate, true, "new\n"},
        {"own file, new", Planted::OwnFile, FileOpen::New, false, nullptr},
        {"link", Planted::LinkToFile, FileOpen::Append, false, nullptr},
        {"link, truncated", Planted::LinkToFile, FileOpen::Truncate, false, nullptr},
        {"hard link", Planted::HardLink, FileOpen::Append, false, nullptr},
        {"pipe", Planted::Pipe, FileOpen::Append, false, nullptr},
        {"folder", Planted::Folder, FileOpen::Append, false, nullptr},
        {"another user's file", Planted::OthersFile, FileOpen::Append, false, nullptr},
        {"another user's file, truncated", Planted::OthersFile, FileOpen::Truncate, false, nullptr},
    };
    // A zero umask makes the expected 0640 independent of the umask the runner had. The old umask
    // is restored after the loop.
    const mode_t mask = ::umask(0);
    for (const Case& c : cases) {
        if (c.planted == Planted::OthersFile && ::geteuid() != 0) continue;  // only root can give a file away
        Folder f;
        plant(f, c.planted);
        std::string reason;
        vntr::base::Descriptor folder = vntr::base::openFolder(f.dir / "in", reason);
        ASSERT_TRUE(folder) << reason;
        vntr::base::Descriptor fd = vntr::base::openFolderFile(folder.get(), "app.log", c.how, 0640, reason);
        EXPECT_EQ(static_cast<bool>(fd), c.opened) << c.name << ": " << reason;
        if (fd) {
            EXPECT_TRUE(vntr::base::writeAll(fd.get(), "new\n"));
            EXPECT_EQ(contentOf(f / "app.log"), c.content) << c.name;
            // The file ends at 0640 whether it was just made or was our own file at 0666, so
            // opening also narrows the mode.
            EXPECT_EQ(modeOf(f / "app.log"), 0640u) << c.name;
        } else {
            EXPECT_FALSE(reason.empty()) << c.name;
        }
        // The victim is unchanged in every case: no link or hard link was written through.
        EXPECT_EQ(contentOf(f.dir / "victim"), "victim\n") << c.name;
        EXPECT_EQ(modeOf(f.dir / "victim"), 0644u) << c.name;
        if (c.planted == Planted::OthersFile) {
            EXPECT_EQ(contentOf(f / "app.log"), "user's\n") << c.name;
            EXPECT_EQ(modeOf(f / "app.log"), 0666u) << c.name;
        }
        if (c.planted == Planted::Pipe) {
            char byte;
            // The read returns 0 or -1 when no byte arrived; a positive count would mean the open
            // wrote into the pipe. The read end is closed here because each pipe case plants a new
            // one.
            EXPECT_LE(::read(pipeReader, &byte, 1), 0) << c.name;
            ::close(pipeReader);
        }
    }
    ::umask(mask);
}

TEST(FolderFile, AFolderThatIsALinkIsRefused) {
    Folder f;
    fs::create_directory_symlink(f.dir / "in", f.dir / "link");
    std::string reason;
    EXPECT_FALSE(vntr::base::openFolder(f.dir / "link", reason));
    // A folder reached through a link is refused with this exact reason. A missing folder is
    // refused too, and only the real folder opens.
    EXPECT_EQ(reason, "it is a link");
    EXPECT_FALSE(vntr::base::openFolder(f.dir / "missing", reason));
    EXPECT_TRUE(vntr::base::openFolder(f.dir / "in", reason));
}

TEST(FolderFile, NamesThatLeaveTheFolderAreRefused) {
    Folder f;
    std::string reason;
    vntr::base::Descriptor folder = vntr::base::openFolder(f.dir / "in", reason);
    // Each name would leave the single folder level, or name no file. Both calls refuse them all.
    // The check after the loop confirms that "../escaped", which would land in dir itself, was
    // never created.
    for (const char* name : {"", ".", "..", "../escaped", "sub/file"}) {
        EXPECT_FALSE(vntr::base::openFolderFile(folder.get(), name, FileOpen::Append, 0640, reason)) << name;
        EXPECT_FALSE(vntr::base::narrowFolderFileMode(folder.get(), name, 0640)) << name;
    }
    EXPECT_FALSE(fs::exists(f.dir / "escaped"));
}

TEST(FolderFile, NarrowsOnlyItsOwnPlainFiles) {
    struct Case {
        const char* name;
        Planted planted;
        bool narrowed;
    };
    // Narrowing follows the same rule as opening: only our own plain file has its mode changed.
    const Case cases[] = {
        {"own file", Planted::OwnFile, true},
        {"link", Planted::LinkToFile, false},
        {"hard link", Planted::HardLink, false},
        {"pipe", Planted::Pipe, false},
        {"another user's file", Planted::OthersFile, false},
    };
    for (const Case& c : cases) {
        if (c.planted == Planted::OthersFile && ::geteuid() != 0) continue;
        Folder f;
        plant(f, c.planted);
        std::string reason;
        vntr::base::Descriptor folder = vntr::base::openFolder(f.dir / "in", reason);
        EXPECT_EQ(vntr::base::narrowFolderFileMode(folder.get(), "app.log", 0640), c.narrowed) << c.name;
        if (c.narrowed) {
            EXPECT_EQ(modeOf(f / "app.log"), 0640u) << c.name;
        }
        EXPECT_EQ(modeOf(f.dir / "victim"), 0644u) << c.name;
        if (c.planted == Planted::OthersFile) {
            EXPECT_EQ(modeOf(f / "app.log"), 0666u) << c.name;
        }
    }
}

}  // namespace

// A folder below an open one: each step is taken without following a link, so a link planted at
// any depth is refused rather than followed out of the folder.
TEST(FolderFile, AFolderBelowIsReachedWithoutFollowingALink) {
    Folder f;
    // The links point at real folders outside "in", and outside/b exists. Following a link would
    // therefore succeed, so a refusal shows that no link is followed.
    fs::create_directories(f / "a/b");
    fs::create_directories(f.dir / "outside/b");
    fs::create_directory_symlink(f.dir / "outside", f / "link");
    fs::create_directory_symlink(f.dir / "outside/b", f / "a/deep");
    std::string reason;
    vntr::base::Descriptor folder = vntr::base::openFolder(f.dir / "in", reason);
    ASSERT_TRUE(folder);
    struct stat expected {}, got {};
    // Three spellings of one path: empty and "." components and a trailing slash are skipped. Each
    // must reach the same inode as in/a/b.
    for (const char* below : {"a/b", "./a/./b/", "a//b"}) {
        vntr::base::Descriptor d = vntr::base::openFolderBelow(folder.get(), below, reason);
        ASSERT_TRUE(d) << below << ": " << reason;
        ASSERT_EQ(::stat((f / "a/b").c_str(), &expected), 0);
        ASSERT_EQ(::fstat(d.get(), &got), 0);
        EXPECT_EQ(got.st_ino, expected.st_ino) << below;
    }
    vntr::base::Descriptor self = vntr::base::openFolderBelow(folder.get(), "", reason);
    ASSERT_TRUE(self);
    // An empty path gives the folder itself, but as a new descriptor, so closing it leaves the
    // caller's descriptor open.
    EXPECT_NE(self.get(), folder.get());
    // A link is refused whether it is the first step ("link", "link/b") or a later one ("a/deep").
    // A missing step reports the system's error, and ".." or an absolute path is refused outright.
    const std::pair<const char*, std::string> refused[] = {
        {"link", "\"link\" is a link"},
        {"link/b", "\"link\" is a link"},
        {"a/deep", "\"deep\" is a link"},
        {"a/missing", "\"missing\": No such file or directory"},
        {"../in/a", "not a path below the folder"},
        {"/tmp", "not a path below the folder"},
    };
    for (const auto& [below, why] : refused) {
        EXPECT_FALSE(vntr::base::openFolderBelow(folder.get(), below, reason)) << below;
        EXPECT_EQ(reason, why) << below;
    }
}

// A synced whole write syncs the folder after the rename too; a folder held only as a path (one the
// process may not list) cannot be synced by it, and the write still succeeds there.
TEST(FolderFile, ASyncedWholeWriteWorksInAFolderHeldOnlyAsAPath) {
    Folder f;
    // A folder opened O_RDONLY can be synced; one opened O_PATH can only name the folder. The
    // write must succeed with either.
    for (int flags : {O_RDONLY, O_PATH}) {
        SCOPED_TRACE(flags == O_PATH ? "O_PATH" : "O_RDONLY");
        vntr::base::Descriptor folder(::open((f.dir / "in").c_str(), flags | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder);
        std::string reason;
        ASSERT_TRUE(vntr::base::writeFolderFileWhole(folder.get(), "results.xml", "<RESULTS/>", 0644, true, reason)) << reason;
        EXPECT_EQ(contentOf(f / "results.xml"), "<RESULTS/>");
        EXPECT_EQ(modeOf(f / "results.xml"), 0644u);
        // The folder holds a single entry: results.xml, replaced whole by the second pass, with no
        // temporary file left.
        EXPECT_EQ(std::distance(fs::directory_iterator(f.dir / "in"), fs::directory_iterator()), 1);
    }
}
