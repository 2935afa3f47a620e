#pragma once
// Windows-only facts, asked of the system library; on Linux they answer false and "".

#include <string>

namespace vntrinc {

class WindowsSystem {
public:
    WindowsSystem() = delete;
    static bool isThisWow64Process();
    static std::string getWindowsDirectory();
    static std::string getWindowsSystemDirectory();
};

}  // namespace vntrinc
