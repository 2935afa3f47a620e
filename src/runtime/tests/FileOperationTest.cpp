/*
 * Tests FileOperation's copy, move and directory deletion on real files in a temporary folder.
 * They cover buffer boundaries, targets that are the source itself, links at the target or inside
 * a tree, argument errors and a file that cannot be deleted. Deletion permissions are checked
 * through a user without privileges, so under root the work moves to a forked child.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "TestSupport.h"
#include "runtime/Exceptions.h"
#include "runtime/FileOperation.h"

using vntrtest::failureOf;

using namespace vntrinc;
namespace fs = std::filesystem;

namespace {

std::string s(const fs::path& p) { return p.string(); }

// Used as both the user id and the group id that the child process switches to.
constexpr uid_t NOBODY = 65534;

// Runs work as a user without privileges and returns what it returns. Root may delete anything, so
// as root the work runs in a child process that has become user nobody.
std::string asUnprivilegedUser(const std::function<std::string()>& work) {
    // Run in-process when not root, an exception from work propagates to the test instead of being
    // turned into text.
    if (::geteuid() != 0) return work();
    int out[2];
    // These returns are texts that never match an expectation, so setup trouble shows up as a
    // failed comparison.
    if (::pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(out[0]);
        std::string result;
        // Supplementary groups and the group ids are dropped while still root, because once the
        // user id changes they can no longer be changed. The final geteuid check confirms the
        // switch.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
            ::setresuid(NOBODY, NOBODY, NOBODY) != 0 || ::geteuid() != NOBODY) {
            result = "could not become user nobody";
        } else {
            try {
                // An exception cannot cross the process boundary, so it is turned into text for
                // the parent.
                result = work();
            } catch (const std::exception& e) {
                result = std::string("failure: ") + e.what();
            }
        }
        // This loop handles partial writes. _exit then skips the exit handlers and static
        // destructors copied from the parent.
        for (size_t done = 0; done < result.size();) {
            ssize_t n = ::write(out[1], result.data() + done, result.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    std::string result;
    char buffer[4096];
    // The loop reads until end of file, retries after EINTR and stops on any other error.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A crash or nonzero exit is added to the text so the comparison fails visibly.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (the child process ended abnormally)";
    return result;
}

}  // namespace

TEST(FileOperation, CopiesAndMovesIntoAFolder) {
    vntrtest::TempDir dir;
    // Sizes 0, exactly one buffer, and one byte past a buffer test an empty copy and the step into
    // a second read.
    for (size_t size : {size_t{0}, size_t{1}, FileOperation::BUFFER_SIZE, FileOperation::BUFFER_SIZE + 1,
                        size_t{5000}}) {
        std::string content;
        // The bytes vary, so a shifted or repeated block would not compare equal. For example, i =
        // 37 gives 259 % 256 = 3.
        for (size_t i = 0; i < size; ++i) content += static_cast<char>(i * 7 % 256);
        fs::path input = dir / ("in" + std::to_string(size) + ".bin");
        vntrtest::writeFile(input, content);
        // The folder and its parents are made as needed.
        FileOperation::copyFile(s(input), s(dir / "new/nested"));
        EXPECT_EQ(vntrtest::readFile(dir / "new/nested" / input.filename()), content) << size;
        EXPECT_EQ(vntrtest::readFile(input), content);
    }

    vntrtest::writeFile(dir / "a.txt", "new content");
    // The old target is longer than the new file, so an exact match shows it was replaced rather
    // than overwritten in place.
    vntrtest::writeFile(dir / "out/a.txt", "old content that is longer");
    FileOperation::moveFile(s(dir / "a.txt"), s(dir / "out"));
    EXPECT_EQ(vntrtest::readFile(dir / "out/a.txt"), "new content");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
}

TEST(FileOperation, CopyOrMoveIntoItsOwnFolderKeepsTheFile) {
    vntrtest::TempDir dir;
    fs::path file = dir / "data/file.txt";
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "data", dir / "alias");
    // A hard link of the same name in another folder is the same file too.
    fs::create_directories(dir / "hard");
    // Every case names the folder that already holds the file: directly, with a trailing
    // separator, through a directory link, or through a hard link. Each must neither fail nor harm
    // the file.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"copy", [&] { FileOperation::copyFile(s(file), s(dir / "data")); }},
        {"copy, trailing separator", [&] { FileOperation::copyFile(s(file), s(dir / "data") + "/"); }},
        {"copy through a linked folder", [&] { FileOperation::copyFile(s(file), s(dir / "alias")); }},
        {"move", [&] { FileOperation::moveFile(s(file), s(dir / "data")); }},
        {"move through a linked folder", [&] { FileOperation::moveFile(s(file), s(dir / "alias")); }},
        {"move from a linked folder", [&] { FileOperation::moveFile(s(dir / "alias/file.txt"), s(dir / "data")); }},
        {"move onto a hard link", [&] {
             // The hard link is made inside this case, the last one, so earlier cases see a folder
             // "hard" that is still empty.
             fs::create_hard_link(file, dir / "hard/file.txt");
             FileOperation::moveFile(s(file), s(dir / "hard"));
         }},
    };
    for (const auto& [name, call] : cases) {
        // The file is rewritten before each case, so damage from one case cannot hide another.
        vntrtest::writeFile(file, "keep me");
        EXPECT_EQ(failureOf(call), "no failure") << name;
        EXPECT_EQ(vntrtest::readFile(file), "keep me") << name;
    }
}

TEST(FileOperation, CopyDoesNotWriteThroughALinkAtTheTarget) {
    vntrtest::TempDir dir;
    vntrtest::writeFile(dir / "in/file.txt", "new");
    vntrtest::writeFile(dir / "victim", "precious");
    fs::create_directories(dir / "out");
    // The target name is a link to a file outside the output folder. The copy must fail rather
    // than write through it.
    fs::create_symlink(dir / "victim", dir / "out/file.txt");
    EXPECT_NE(failureOf([&] { FileOperation::copyFile(s(dir / "in/file.txt"), s(dir / "out")); }), "no failure");
    EXPECT_EQ(vntrtest::readFile(dir / "victim"), "precious");
}

TEST(FileOperation, ArgumentErrors) {
    vntrtest::TempDir dir;
    vntrtest::writeFile(dir / "file", "x");
    fs::create_directories(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "link");
    std::string missing = s(dir / "missing");
    // Each call must fail with exactly this text. The checks after the loop show that no rejected
    // call removed or moved the inputs.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { FileOperation::copyFile(missing, s(dir.path())); },
         "IllegalArgumentException: The input file does not exist: " + missing},
        {[&] { FileOperation::moveFile(s(dir / "folder"), s(dir.path())); },
         "IllegalArgumentException: The input is not a file: " + s(dir / "folder")},
        {[&] { FileOperation::copyFile(s(dir / "file"), s(dir / "file")); },
         "IllegalArgumentException: The output is a file, not a directory: " + s(dir / "file")},
        {[&] { FileOperation::copyFile(std::nullopt, std::nullopt); },
         "NullPointerException: The variable \"input\" cannot be null."},
        {[&] { FileOperation::moveFile(s(dir / "file"), std::nullopt); },
         "NullPointerException: The variable \"output\" cannot be null."},
        {[&] { FileOperation::deleteDirectory(missing); },
         "IllegalArgumentException: The directory does not exist: " + missing},
        {[&] { FileOperation::deleteDirectory(s(dir / "file")); },
         "IllegalArgumentException: The directory is not an actual directory: " + s(dir / "file")},
        {[&] { FileOperation::deleteDirectory(s(dir / "link")); },
         "IllegalArgumentException: The directory is not an actual directory: " + s(dir / "link")},
        {[&] { FileOperation::deleteDirectory(std::nullopt); },
         "NullPointerException: The variable \"directory\" cannot be null."},
    };
    for (const auto& [call, expected] : cases) EXPECT_EQ(failureOf(call), expected);
    EXPECT_TRUE(fs::exists(dir / "file"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(FileOperation, DeleteDirectoryRemovesLinksButNeverWhatTheyNameOutsideTheTree) {
    vntrtest::TempDir dir;
    fs::path tree = dir / "tree";
    vntrtest::writeFile(dir / "outside/keep.txt", "outside");
    vntrtest::writeFile(tree / "a/b/c/deep.txt", "deep");
    vntrtest::writeFile(tree / "top.txt", "top");
    fs::create_directories(tree / "empty");
    fs::create_directory_symlink(dir / "outside", tree / "a/to-outside");
    fs::create_symlink(dir / "outside/keep.txt", tree / "a/b/to-file");
    fs::create_symlink(dir / "nowhere", tree / "dangling");

    // A trailing separator is accepted. Links inside the tree, including a dangling one, are
    // removed as links, so the folder and file they name outside survive.
    FileOperation::deleteDirectory(s(tree) + "/");
    // symlink_status does not follow links, so any leftover link named "tree" would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(vntrtest::readFile(dir / "outside/keep.txt"), "outside");
}

TEST(FileOperation, DeleteDirectoryStopsAtAFileItCannotDelete) {
    vntrtest::TempDir dir;
    if (::geteuid() == 0) {
        // Under root, the temporary folder is handed to the user the child becomes, so that child
        // can create the tree inside it.
        ASSERT_EQ(::chown(dir.path().c_str(), NOBODY, NOBODY), 0);
    }
    std::string outcome = asUnprivilegedUser([&] {
        vntrtest::writeFile(dir / "tree/locked/file", "x");
        // With read and execute but no write permission, the folder can be listed but nothing in
        // it can be removed.
        fs::permissions(dir / "tree/locked", fs::perms::owner_read | fs::perms::owner_exec);
        std::string failure = failureOf([&] { FileOperation::deleteDirectory(s(dir / "tree")); });
        bool kept = fs::exists(dir / "tree/locked/file");
        // Write permission is restored so the temporary folder can be cleaned up afterwards.
        fs::permissions(dir / "tree/locked", fs::perms::owner_all);
        return failure + (kept ? "; the file is kept" : "; the file is gone");
    });
    // Deletion must stop with an IOException naming the first file it cannot remove, and must
    // leave that file in place.
    EXPECT_EQ(outcome, "IOException: The file could not be deleted: " + s(dir / "tree/locked/file") + "; the file is kept");
}
