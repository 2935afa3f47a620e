/*
 * Each method returns the system library's answer directly, with no caching, logging or checking
 * of its own.
 */
#include "WindowsSystem.h"

#include "syslib/SystemLibrary.h"

namespace vntrinc {

bool WindowsSystem::isThisWow64Process() { return syslib::WindowsSystem_isThisWow64Process(); }
std::string WindowsSystem::getWindowsDirectory() { return syslib::WindowsSystem_getWindowsDirectory(); }
std::string WindowsSystem::getWindowsSystemDirectory() { return syslib::WindowsSystem_getWindowsSystemDirectory(); }

}  // namespace vntrinc
