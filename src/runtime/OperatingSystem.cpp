/*
 * Answers operating-system questions from the settings store. Platform tests look for substrings
 * in os.name, and the Windows folder lookups scan the library search path for an entry ending in a
 * known folder.
 */
#include "OperatingSystem.h"

#include <initializer_list>

#include "Logger.h"
#include "Settings.h"
#include "StringUtil.h"
#include "VntrCategory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.common.utility.OperatingSystem")

bool nameContains(const char* text) {
    auto name = Settings::get("os.name");
    // With no os.name set, every platform test is false.
    return name && name->find(text) != std::string::npos;
}

std::string fileSeparator() { return Settings::get("file.separator").value_or("/"); }

// The first entry of the library search path that ends with one of the endings (ignoring case).
std::string findInLibraryPath(std::initializer_list<const char*> endings, const char* errorText) {
    // The library path is searched only when os.name matches one of the Windows tests. On any
    // other system the error line is logged and "" is returned.
    if (OperatingSystem::isWindowsOS()) {
        std::string separator = Settings::get("path.separator").value_or(":");
        std::string path = Settings::get(OperatingSystem::LIBRARY_PATH).value_or("");
        std::string fs = fileSeparator();
        size_t start = 0;
        // Each run of the loop takes one entry up to the next separator or the end. After the last
        // entry, start goes past the end and the loop stops. An empty separator skips the search.
        while (start <= path.size() && !separator.empty()) {
            size_t end = path.find(separator, start);
            if (end == std::string::npos) end = path.size();
            std::string entry = path.substr(start, end - start);
            if (!entry.empty()) {
                std::string lower = StringUtil::toLower(entry);
                for (const char* ending : endings)
                    if (StringUtil::endsWith(lower, StringUtil::replaceAll(ending, "/", fs))) return entry;
            }
            start = end + separator.size();
        }
    }
    LOG().error(errorText + Settings::get("os.name").value_or("null"));
    return "";
}

}  // namespace

bool OperatingSystem::isWindows9x() { return nameContains("Windows 9"); }
bool OperatingSystem::isWindowsME() { return nameContains("Windows M"); }
bool OperatingSystem::isWindowsNT() { return nameContains("NT"); }
bool OperatingSystem::isWindows2000() { return nameContains("2000"); }
bool OperatingSystem::isWindows2003() { return nameContains("2003"); }
bool OperatingSystem::isWindowsXP() { return nameContains("XP"); }
// Any os.name containing "inux", such as "Linux", counts as Linux.
bool OperatingSystem::isLinux() { return nameContains("inux"); }

bool OperatingSystem::isWindowsOS() {
    // True when os.name matches any one of the six Windows substrings.
    return isWindows2000() || isWindows2003() || isWindows9x() || isWindowsME() || isWindowsNT() || isWindowsXP();
}

std::optional<std::string> OperatingSystem::getOSName() { return Settings::get("os.name"); }
std::optional<std::string> OperatingSystem::getLanguage() { return Settings::get("user.language"); }
std::optional<std::string> OperatingSystem::getCountry() { return Settings::get("user.country"); }
std::optional<std::string> OperatingSystem::getOSLineSeparator() { return Settings::get("line.separator"); }

std::string OperatingSystem::getStartOfURL() {
    if (isLinux()) return "file:";
    // Linux gives "file:". Any other system gives "file:" followed by the file separator, which is
    // "/" when none is set.
    return "file:" + fileSeparator();
}

std::string OperatingSystem::getWin32Path() {
    return findInLibraryPath({"/winnt/system32", "/windows/system32"}, "No system32 path could be found for OS: ");
}

std::string OperatingSystem::getWinPath() {
    return findInLibraryPath({"/winnt", "/windows"}, "No Windows path could be found for OS: ");
}

}  // namespace vntrinc
