#pragma once
// The program's questions about the platform, answered from the settings at every call: "os.name"
// ("Linux" here; the Windows names are those the program's Windows edition sees), the user's
// language and country, the line separator and the Windows folders.

#include <optional>
#include <string>

namespace vntrinc {

class OperatingSystem {
public:
    OperatingSystem() = delete;

    // Case-sensitive tests of "os.name".
    static bool isWindows9x();
    static bool isWindowsME();
    static bool isWindowsNT();
    static bool isWindows2000();
    static bool isWindows2003();
    static bool isWindowsXP();
    static bool isLinux();
    static bool isWindowsOS();

    static std::optional<std::string> getOSName();
    static std::optional<std::string> getLanguage();
    static std::optional<std::string> getCountry();
    static std::optional<std::string> getOSLineSeparator();
    static std::string getStartOfURL();

    // The Windows system folder and the Windows folder as written in the native library search
    // path ("java.library.path"), or "" with an error line.
    static std::string getWin32Path();
    static std::string getWinPath();

    static constexpr const char* LIBRARY_PATH = "java.library.path";
};

}  // namespace vntrinc
