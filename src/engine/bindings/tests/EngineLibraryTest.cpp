// Loading an engine by path: run as root, a library others could change is refused before the
// loader sees it, with the reason; one of root's alone reaches the loader.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "EngineCall.h"
#include "TestSupport.h"

using namespace vntrinc;
namespace fs = std::filesystem;

TEST(EngineLibrary, RunAsRootOnlyALibraryRootAloneCanChangeIsLoaded) {
    if (::geteuid() != 0) GTEST_SKIP() << "the check guards root's rights";
    vntrtest::TempDir dir;
    const fs::path trusted = dir / "inst";
    const fs::path open = dir / "open";
    fs::create_directories(trusted);
    fs::create_directories(open);
    ::chmod(trusted.c_str(), 0755);
    ::chmod(open.c_str(), 0777);
    // Not a library at all: what reaches the loader is refused by it as such.
    vntrtest::writeFile(trusted / "libOmrelBind.so", "planted");
    vntrtest::writeFile(trusted / "libOpen.so", "planted");
    ::chmod((trusted / "libOpen.so").c_str(), 0666);
    vntrtest::writeFile(open / "libOmrelBind.so", "planted");
    fs::create_symlink(open / "libOmrelBind.so", trusted / "libLinked.so");

    struct Case {
        fs::path path;
        std::string says;
    };
    const Case cases[] = {
        {trusted / "libOmrelBind.so", "file too short"},
        {trusted / "libOpen.so", "libOpen.so\" is writable by group or others"},
        {open / "libOmrelBind.so", "open\" is a folder writable by group or others"},
        {trusted / "libLinked.so", "open\" is a folder writable by group or others"},
    };
    for (const Case& c : cases) {
        const std::string failure = bindings::loadEngineLibrary(c.path.string());
        EXPECT_NE(failure.find(c.says), std::string::npos) << c.path << ": " << failure;
    }
}
