// Reading a small file that others may write: only a plain file within the bound is read; a link,
// a pipe, a folder, a file over the bound or a missing file give false and leave the text alone.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/ReadFile.h"

namespace fs = std::filesystem;

namespace {

TEST(ReadRegularFile, OnlyAPlainFileWithinTheBoundIsRead) {
    const fs::path dir = fs::temp_directory_path() / ("vntr-readfile-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "plain") << "adapter 1\n";
    std::ofstream(dir / "big") << std::string(101, 'x');
    fs::create_symlink(dir / "plain", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    struct Case {
        const char* name;
        bool read;
    };
    for (const Case& c : {Case{"plain", true}, Case{"big", false}, Case{"link", false}, Case{"pipe", false},
                          Case{".", false}, Case{"missing", false}}) {
        std::string text = "untouched";
        EXPECT_EQ(vntr::base::readRegularFile(dir / c.name, 100, text), c.read) << c.name;
        EXPECT_EQ(text, c.read ? "adapter 1\n" : "untouched") << c.name;
    }
    fs::remove_all(dir);
}

}  // namespace
