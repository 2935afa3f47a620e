// The whole-file write: the target replaced whole with the mode asked, and on failure an error
// naming the file, no temporary file left behind and the old content kept.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/AtomicWrite.h"

namespace fs = std::filesystem;
using vntr::base::WriteFailure;
using vntr::base::writeAtomically;

// A named namespace: the tests derive from the fixture, and a unity unit includes this file.
namespace atomicwritetest {

// Fixture that gives each test an empty folder of its own under the temporary folder. The name
// joins the process id and the test's name, so two test processes never share a folder, and
// neither do two tests in one process.
class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("vntr-atomicwrite-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clearing first removes whatever an earlier run left under the same name, so names() sees
        // only what this test made.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Reads in binary, so the zero byte and the exact length of the large case come back
    // unchanged.
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    // Every name in the folder, temporary files (".name.XXXXXX") included.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(dir)) result.push_back(entry.path().filename().string());
        // Sorted, so the comparisons with a literal vector do not depend on the order in which the
        // folder is listed.
        std::sort(result.begin(), result.end());
        return result;
    }

    fs::path dir;
};

}  // namespace atomicwritetest

using atomicwritetest::AtomicWrite;

TEST_F(AtomicWrite, ReplacesTheTargetWholeWithTheModeAsked) {
    struct Case {
        const char* name;
        std::string content;
        unsigned mode;
    };
    // The cases write one after another over the same target, so each one replaces the previous
    // content. The second (1 byte after 6) shows that no tail of a longer file is kept. The last
    // is 3 << 20 = 3,145,728 'a' bytes, then '\0' and "end": 3,145,732 bytes in all.
    const Case cases[] = {
        {"new file", "first\n", 0644},
        {"shorter text over a longer one", "x", 0600},
        {"empty text", "", 0640},
        {"large text with a zero byte", std::string(3 << 20, 'a') + '\0' + "end", 0644},
    };
    const fs::path target = dir / "registry.xml";
    // The starting file is 4096 bytes with mode 0666, which is wider than every mode asked. Each
    // mode check therefore shows that the mode was set by the write, not kept from the old file.
    put(target, std::string(4096, 'o'));
    ::chmod(target.c_str(), 0666);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeAtomically(target, c.content, c.mode);
        EXPECT_EQ(read(target), c.content);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // The mask 07777 keeps the permission, set-id and sticky bits and drops the file-type
        // bits.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        // Only the target is listed, so the write left no temporary file behind.
        EXPECT_EQ(names(), std::vector<std::string>{"registry.xml"});
    }
}

// A file name without a folder is written in the working folder.
TEST_F(AtomicWrite, ABareNameIsWrittenInTheWorkingFolder) {
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is restored right after the write,
    // before any check runs.
    fs::current_path(dir);
    writeAtomically("plain.txt", "text");
    fs::current_path(before);
    EXPECT_EQ(read(dir / "plain.txt"), "text");
    EXPECT_EQ(names(), std::vector<std::string>{"plain.txt"});
}

TEST_F(AtomicWrite, AFailureNamesTheFileLeavesNoTemporaryFileAndKeepsTheOldContent) {
    put(dir / "file", "old file");
    fs::create_directories(dir / "folder");
    put(dir / "folder" / "inside", "old inside");
    struct Case {
        const char* name;
        fs::path target;
        const char* message;
        int error;
    };
    // The first two cases fail while the temporary file is made next to the target: its folder is
    // missing, or is a plain file. The third gets past that step and fails only at the replace,
    // because the target is a folder. The message prefix tells these two steps apart.
    const Case cases[] = {
        {"missing folder", dir / "missing" / "out.xml", "Cannot create a temporary file for ", ENOENT},
        {"a file where the folder should be", dir / "file" / "out.xml", "Cannot create a temporary file for ", ENOTDIR},
        {"the target is a folder", dir / "folder", "Cannot replace ", EISDIR},
    };
    const std::vector<std::string> before = names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            writeAtomically(c.target, "new content");
            ADD_FAILURE() << "no failure";
        } catch (const WriteFailure& e) {
            // rfind with position 0 returns 0 only when the message starts with the prefix, the
            // target's path and ": ".
            EXPECT_EQ(std::string(e.what()).rfind(c.message + c.target.string() + ": ", 0), 0u) << e.what();
            EXPECT_EQ(e.error(), c.error);
        }
        EXPECT_EQ(names(), before);
        EXPECT_EQ(read(dir / "file"), "old file");
        EXPECT_EQ(read(dir / "folder" / "inside"), "old inside");
        // The folder that was named as the target still holds only "inside": a failed replace put
        // nothing into it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "folder"), fs::directory_iterator{}), 1);
    }
}
