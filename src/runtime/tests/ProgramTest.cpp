// Runs the built program in its installation tree.

#include <gtest/gtest.h>

#include <sys/wait.h>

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
