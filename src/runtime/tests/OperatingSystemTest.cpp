/*
 * Tests the operating-system predicates, folder lookups and environment-variable reads against
 * names set through Settings rather than the real machine. Each test writes os.name, the
 * separators or the library path with Settings::set and then calls OperatingSystem's static
 * queries. The answers therefore depend only on the settings in force at the time of the call.
 * StagedInstallation gives the tests that check log lines a log file of their own to search. The
 * environment test sets one real process variable and then switches os.name between calls, so the
 * name matching changes with the platform.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"
#include "runtime/EnvironmentVariable.h"
#include "runtime/Exceptions.h"
#include "runtime/OperatingSystem.h"
#include "runtime/Settings.h"

using namespace vntrinc;
using OS = OperatingSystem;

TEST(OperatingSystem, PredicatesOverTheNamesTheSystemGives) {
    // 9x, ME, NT, 2000, 2003, XP, Linux, any Windows.
    struct Row {
        const char* name;
        // One character per predicate, in the order of the comment above and of the loop below,
        // with '1' for true. For example, "Windows XP" gives 00000101, so only isWindowsXP and
        // isWindowsOS hold for it.
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"Windows 3.1", "00000000"},          {"Windows 95", "10000001"},  {"Windows 98", "10000001"},
        {"Windows ME", "01000001"},           {"Windows 9X (unknown)", "10000001"},
        {"Windows NT", "00100001"},           {"Windows 2000", "00010001"}, {"Windows XP", "00000101"},
        {"Windows NT (unknown)", "00100001"}, {"Windows (unknown)", "00000000"},
        {"Linux", "00000010"},
    };
    for (const Row& row : rows) {
        Settings::set("os.name", row.name);
        std::string actual;
        // The braced list evaluates all eight predicates after the setting is written and builds
        // the string in the same column order as expected.
        for (bool b : {OS::isWindows9x(), OS::isWindowsME(), OS::isWindowsNT(), OS::isWindows2000(),
                       OS::isWindows2003(), OS::isWindowsXP(), OS::isLinux(), OS::isWindowsOS()})
            actual += b ? '1' : '0';
        // Streaming the name labels the failing row, since one loop checks every row.
        EXPECT_EQ(actual, row.expected) << row.name;
    }
}

TEST(OperatingSystem, LinuxHasNoWindowsFolders) {
    // The staged installation supplies the log file that the failed lookups write their errors to.
    vntrtest::StagedInstallation staged;
    // os.name is not set here and getOSName reports Linux. So even a path naming Windows-like
    // folders must give empty results.
    Settings::set(OS::LIBRARY_PATH, "/usr/lib:/windows/system32:/windows");
    EXPECT_EQ(OS::getOSName(), "Linux");
    EXPECT_TRUE(OS::isLinux());
    EXPECT_FALSE(OS::isWindowsOS());
    // The not-found result is an empty string rather than an exception; the two log lines checked
    // next record each miss.
    EXPECT_EQ(OS::getWin32Path(), "");
    EXPECT_EQ(OS::getWinPath(), "");
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "ERROR com.vntrinc.common.utility.OperatingSystem - No "
                                                         "system32 path could be found for OS: Linux"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "No Windows path could be found for OS: Linux"));
    EXPECT_EQ(OS::getStartOfURL(), "file:");
    EXPECT_EQ(OS::getOSLineSeparator(), "\n");
}

TEST(OperatingSystem, WindowsFoldersComeFromTheLibrarySearchPath) {
    vntrtest::StagedInstallation staged;
    Settings::set("os.name", "Windows XP");
    // The search path is split on path.separator, so the Windows separators must match the rows
    // below.
    Settings::set("path.separator", ";");
    Settings::set("file.separator", "\\");
    struct Row {
        const char* path;
        const char* system32;
        const char* windows;
    };
    // The rows show that empty entries and "." are skipped, names match in any case, and system32x
    // or winntx do not match. A System32 under C:\OS is not taken either, and an empty path finds
    // nothing.
    const std::vector<Row> rows = {
        {"C:\\Program Files\\Vntr;.;C:\\WINDOWS\\System32;C:\\WINDOWS", "C:\\WINDOWS\\System32", "C:\\WINDOWS"},
        {";;E:\\WinNT\\SYSTEM32;;E:\\WinNT;", "E:\\WinNT\\SYSTEM32", "E:\\WinNT"},
        {"D:\\winnt\\system32x;D:\\winntx", "", ""},
        {"C:\\OS\\System32;C:\\OS", "", ""},
        {"", "", ""},
    };
    for (const Row& row : rows) {
        Settings::set(OS::LIBRARY_PATH, row.path);
        EXPECT_EQ(OS::getWin32Path(), row.system32) << row.path;
        EXPECT_EQ(OS::getWinPath(), row.windows) << row.path;
    }
    // One miss among the rows with empty results is enough to produce this log line.
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "No system32 path could be found for OS: Windows XP"));
    // Under a Windows name the URL start gains a backslash.
    EXPECT_EQ(OS::getStartOfURL(), "file:\\");
}

TEST(EnvironmentVariable, NameRulesFollowThePlatform) {
    vntrtest::StagedInstallation staged;
    ::setenv("VNTR_TEST_Variable", "a=b", 1);
    auto get = [](const char* name) { return EnvironmentVariable::getEnvironmentVariable(std::string(name)); };

    // The value is returned whole, equals sign included; on Linux the name is case-sensitive, so
    // the capitalised spelling below is not found.
    EXPECT_EQ(get("VNTR_TEST_Variable"), "a=b");
    EXPECT_EQ(get("VNTR_TEST_VARIABLE"), std::nullopt);
    EXPECT_EQ(get("VNTR_TEST_NOT_SET"), std::nullopt);

    // With a Windows name set, the lookup ignores case, so the lowercase name finds the same
    // variable.
    Settings::set("os.name", "Windows 2000");
    EXPECT_EQ(get("vntr_test_variable"), "a=b");

    // An OS that is neither Windows nor Linux gets no value even for the exact name, and a warning
    // is logged instead.
    Settings::set("os.name", "SunOS");
    EXPECT_EQ(get("VNTR_TEST_Variable"), std::nullopt);
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(),
                                       "WARN  com.vntrinc.common.utility.EnvironmentVariable - Could not retrieve "
                                       "environment variable on Operating System SunOS"));

    // A null name throws NullPointerException naming the parameter; GTEST_FAIL marks the case
    // where nothing was thrown.
    try {
        EnvironmentVariable::getEnvironmentVariable(std::nullopt);
        GTEST_FAIL();
    } catch (const NullPointerException& e) {
        EXPECT_STREQ(e.what(), "The variable \"variable\" cannot be null.");
    }
}
