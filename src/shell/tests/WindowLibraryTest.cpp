// The window library is code the program runs as root: run as root, one that another user could
// change is refused before it is loaded, with the check's reason.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "runtime/Installation.h"
#include "shell/WindowLibrary.h"

namespace fs = std::filesystem;

// A group-writable file in the library's place: a plain load would fail on its contents instead,
// with the loader's reason.
TEST(WindowLibrary, OneOthersCanChangeIsRefusedBeforeItIsLoaded) {
    if (::geteuid() != 0) GTEST_SKIP() << "the check guards root only";
    vntrtest::TempDir installation;
    fs::permissions(installation.path(), fs::perms(0755));
    const fs::path library = installation / vntrinc::WindowLibrary::FILE_NAME;
    vntrtest::writeFile(library, "not a library");
    ASSERT_EQ(::chmod(library.c_str(), 0664), 0);
    vntrinc::Installation::setFolder(installation.path());
    std::string why;
    EXPECT_EQ(vntrinc::WindowLibrary::load(why), nullptr);
    EXPECT_EQ(why, "the window library " + library.string() + " cannot be loaded: \"" + library.string() +
                       "\" is writable by group or others");
}
