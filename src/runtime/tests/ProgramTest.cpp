// Runs the built program in its installation tree.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "TestSupport.h"

namespace {
int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(Program, StartsReadsItsConfigurationLogsAndEnds) {
    vntrtest::TempDir work;
    auto exe = vntrtest::installTree() / "vntr5qelw32";
    // Started from another working folder: the installation's files are still found. Without a
    // display the desktop program ends after its settings with the unknown-error code.
    int code = run("cd " + work.path().string() + " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                   exe.string() + " -Dvntrinc.log.output=" + work.path().string() + " > out.txt 2>&1");
    EXPECT_EQ(code, 256 - 11) << vntrtest::readFile(work / "out.txt");
    EXPECT_TRUE(vntrtest::containsLine(work / "vantrel.log", "vntrinc.customer is linux"));
    EXPECT_TRUE(vntrtest::containsLine(work / "vantrel.log", "Loaded default bundle: Resources/qel, Locale: "));
}

// A configuration that names no customer: the generic customer, not an end on a null.
TEST(Program, MissingCustomerStartsAsTheGenericOne) {
    vntrtest::TempDir work;
    // A staged copy of the installation whose configuration names no customer.
    auto tree = work / "install";
    std::filesystem::copy(vntrtest::installTree(), tree, std::filesystem::copy_options::recursive);
    // Only this run's log: the installation's own may hold lines of earlier runs.
    for (const auto& e : std::filesystem::directory_iterator(tree / "Logging"))
        if (e.path().filename().string().rfind("vantrel.log", 0) == 0) std::filesystem::remove(e.path());
    vntrtest::writeFile(tree / "Configuration/config.xml", "<c><Argument name=\"vntrinc.language\" value=\"de\"/></c>");
    // Without a display the desktop program then ends with its error line, not on a null.
    int code = run("cd " + work.path().string() + " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                   (tree / "vntr5qelw32").string() + " > out.txt 2>&1");
    EXPECT_EQ(code, 256 - 11) << vntrtest::readFile(work / "out.txt");
    EXPECT_TRUE(vntrtest::containsLine(tree / "Logging/vantrel.log", "vntrinc.customer is generic"));
    EXPECT_FALSE(vntrtest::containsLine(tree / "Logging/vantrel.log", "****!!!FATAL Exception Caught!!!****"));
}

// Started directly as root, the program refuses an installation others could change, with a line
// naming the fault on standard error, before it reads anything of it (no log is written).
TEST(Program, RunAsRootRefusesAnInstallationOthersCanChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "the check guards root's rights";
    namespace fs = std::filesystem;
    vntrtest::TempDir work;
    const fs::path open = work / "open";
    const fs::path tree = open / "inst";
    fs::create_directories(open);
    fs::copy(vntrtest::installTree(), tree, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& e : fs::directory_iterator(tree / "Logging"))
        if (e.path().filename().string().rfind("vantrel.log", 0) == 0) fs::remove(e.path());
    struct Case {
        const char* name;
        std::function<void()> change, undo;
        std::string says;
    };
    const Case cases[] = {
        {"the folder above others can write", [&] { fs::permissions(open, fs::perms(0777)); },
         [&] { fs::permissions(open, fs::perms(0755)); }, "/open\" is a folder writable by group or others"},
        {"a settings file others can write",
         [&] { fs::permissions(tree / "Configuration/Customization.properties", fs::perms(0666)); },
         [&] { fs::permissions(tree / "Configuration/Customization.properties", fs::perms(0644)); },
         "Customization.properties\" is writable by group or others"},
        {"a library of another user", [&] { ASSERT_EQ(::chown((tree / "libkuvo5.so").c_str(), 1234, 0), 0); },
         [&] { ASSERT_EQ(::chown((tree / "libkuvo5.so").c_str(), 0, 0), 0); }, "libkuvo5.so\" is owned by user 1234, not by root"},
        // Where the loader looks for the installation's libraries first: sticky is no help.
        {"a sticky folder others can write",
         [&] {
             fs::create_directory(tree / "tls");
             fs::permissions(tree / "tls", fs::perms(01777));
         },
         [&] { fs::remove(tree / "tls"); }, "/inst/tls\" is a folder writable by group or others"},
        // The same through a link: where it leads is a folder of the installation.
        {"a link to a sticky folder others can write",
         [&] {
             fs::create_directory(work / "shared");
             fs::permissions(work / "shared", fs::perms(01777));
             fs::create_directory_symlink(work / "shared", tree / "tls");
         },
         [&] { fs::remove(tree / "tls"); },
         "/shared\" is a folder writable by group or others (where the link \"" + (tree / "tls").string() + "\" leads)"},
    };
    const std::string start = "cd " + work.path().string() + " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                              (tree / "vntr5qelw32").string() + " -Dvntrinc.log.output=" + (work / "logs").string() +
                              " > out.txt 2>&1";
    fs::create_directories(work / "logs");
    fs::permissions(open, fs::perms(0755));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(run(start), 256 - 11);
        const std::string out = vntrtest::readFile(work / "out.txt");
        EXPECT_NE(out.find("The installation folder \"" + tree.string() + "\" cannot be used: "), std::string::npos) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(work / "logs/vantrel.log"));
        EXPECT_FALSE(fs::exists(tree / "Logging/vantrel.log"));
        c.undo();
    }
    // The same copy, root's alone, starts: without a display it ends after its settings.
    EXPECT_EQ(run(start), 256 - 11) << vntrtest::readFile(work / "out.txt");
    EXPECT_TRUE(vntrtest::containsLine(work / "logs/vantrel.log", "vntrinc.customer is linux"));
}
