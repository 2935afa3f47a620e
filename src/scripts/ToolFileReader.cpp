/*
 * Finds the tools file of the running system, reads it through an owner and permission check, and
 * keeps the tools of one device page in toolDescriptionMap, keyed by description. The constructor
 * picks the file and getToolsFromFile parses it and collects the usable entries. The getters then
 * look tools up in the map, resolving the three console names to the Windows system folder, and
 * getCommandLine builds the argument vector that starts a tool.
 */
#include "ToolFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <pugixml.hpp>

#include "XmlFiles.h"
#include "base/TrustedPath.h"
#include "runtime/Exceptions.h"
#include "runtime/ImageNames.h"
#include "runtime/Installation.h"
#include "runtime/Logger.h"
#include "runtime/OperatingSystem.h"
#include "runtime/StringUtil.h"
#include "runtime/VntSystem.h"
#include "runtime/VntrCategory.h"
#include "runtime/WindowsSystem.h"

namespace vntrinc {

namespace fs = std::filesystem;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.qel.utility.ToolFileReader")

constexpr const char* ELEMENT_PAGE = "page";
constexpr const char* ELEMENT_EXECUTABLE = "executable";
constexpr const char* ATTRIBUTE_NAME = "name";
constexpr const char* ATTRIBUTE_ARGUMENTS = "arguments";
constexpr const char* ATTRIBUTE_DESCRIPTION = "description";
constexpr const char* ATTRIBUTE_IMAGE = "image";

// The names accepted by isDevicePageType, compared ignoring case, so "StoragePage" also counts as
// a device page.
constexpr const char* DEVICE_PAGES[] = {"audioPage", "storagePage", "videoPage", "otherPage", "communicationsPage", "systemPage"};

bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Text for the log only; when the absolute form cannot be formed, the path as given is used
// instead.
std::string absoluteText(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).string();
}

// Closes the descriptor when readTrusted leaves, whether by return or by one of its exceptions.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The file's text. Running as root, only a regular file that root (or the running user) owns and
// that no group or other user can write is read: its tools are started with root's rights.
std::string readTrusted(const fs::path& file) {
    Descriptor d;
    // O_NONBLOCK keeps the open from waiting on a FIFO before the regular-file test refuses it,
    // and O_CLOEXEC keeps the descriptor out of any program started later.
    d.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (d.fd < 0) throw IOException("Cannot read " + file.string() + ": " + std::strerror(errno));
    struct stat st {};
    // The checks run on the open descriptor, so they concern the very file that is read below, not
    // whatever the name points to afterwards.
    if (::fstat(d.fd, &st) != 0) throw IOException("Cannot examine " + file.string() + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw IOException("The tools file " + file.string() + " is not a regular file");
    if (VntSystem::userIsAdministrator()) {
        // The owner must be root (uid 0) or the effective user; a file of uid 1000 is refused when
        // the effective user is root.
        if (st.st_uid != 0 && st.st_uid != ::geteuid())
            throw IOException("The tools file " + file.string() + " is refused: it is owned by user " + std::to_string(st.st_uid));
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            throw IOException("The tools file " + file.string() + " is refused: it is writable by group or others");
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(d.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IOException("Cannot read " + file.string() + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

bool isConsoleName(const std::string& name) {
    // Whole names only, ignoring case: "MMC.EXE" matches, but a name with a folder in front does
    // not.
    return StringUtil::equalsIgnoreCase(name, ToolFileReader::MMC_SYSTEM32_COMMAND) ||
           StringUtil::equalsIgnoreCase(name, ToolFileReader::DFRG_SYSTEM32_COMMAND) ||
           StringUtil::equalsIgnoreCase(name, ToolFileReader::DEVMGMT_SYSTEM32_COMMAND);
}

}  // namespace

bool ToolFileReader::isDevicePageType(const std::string& pageName) {
    for (const char* page : DEVICE_PAGES)
        if (StringUtil::equalsIgnoreCase(pageName, page)) return true;
    return false;
}

ToolFileReader::ToolFileReader(const std::string& devicePage)
    : windowsFile(Installation::resolve("Configuration/WindowsTools.xml")),
      windows64bitToolsFile(Installation::resolve("Configuration/WindowsTools64.xml")),
      linuxFile(Installation::resolve("Configuration/LinuxTools.xml")) {
    if (!isDevicePageType(devicePage)) {
        LOG().error("The devicePage: " + devicePage + " is not a device page type.");
        return;
    }
    // On a system that is neither Linux nor Windows no file is read and nothing is logged.
    if (OperatingSystem::isLinux()) {
        if (fileExists(linuxFile))
            getToolsFromFile(linuxFile, devicePage);
        else
            LOG().error("The file: " + linuxFile.string() + " doesn't exist.");
    } else if (OperatingSystem::isWindowsOS()) {
        // A WOW64 process prefers the 64-bit file and falls back to the plain Windows file when it
        // is absent; the error names only the plain file.
        if (WindowsSystem::isThisWow64Process() && fileExists(windows64bitToolsFile))
            getToolsFromFile(windows64bitToolsFile, devicePage);
        else if (fileExists(windowsFile))
            getToolsFromFile(windowsFile, devicePage);
        else
            LOG().error("The file: " + windowsFile.string() + " doesn't exist.");
    }
}

void ToolFileReader::getToolsFromFile(const fs::path& toolFile, const std::string& devicePage) {
    struct Tool {
        std::string description, name, arguments, image;
    };
    // Tools are gathered here and put into the map only after the parse loop, so tools gathered
    // before an exception are still added.
    std::vector<Tool> tools;
    const bool onLinux = OperatingSystem::isLinux();
    LOG().info("getToolsFromFile(\"" + absoluteText(toolFile) + ", " + devicePage + ")");
    try {
        std::error_code ec;
        fs::path canonical = fs::canonical(toolFile, ec);
        LOG().debug("Tool file Location : " + (ec ? toolFile : canonical).string());
        pugi::xml_document document;
        // A read or parse failure becomes an exception with the line-numbered text from
        // XmlFiles::parse, which the catch below logs, so the map stays empty.
        if (auto failure = XmlFiles::parse(document, readTrusted(toolFile), toolFile)) throw IOException(*failure);
        for (pugi::xml_node page : document.document_element().children(ELEMENT_PAGE)) {
            auto pageName = XmlFiles::attribute(page, ATTRIBUTE_NAME);
            // Pages with no name or an empty one, and pages for another device page, are skipped;
            // the name compares ignoring case, and every matching page contributes.
            if (!pageName || pageName->empty() || !StringUtil::equalsIgnoreCase(*pageName, devicePage)) continue;
            for (pugi::xml_node executable : page.children(ELEMENT_EXECUTABLE)) {
                auto description = XmlFiles::attribute(executable, ATTRIBUTE_DESCRIPTION);
                // An executable without a description has no key for the map and is skipped
                // without a log line.
                if (!description || description->empty()) continue;
                auto name = XmlFiles::attribute(executable, ATTRIBUTE_NAME);
                // usableName stays empty unless every check passes; the entry is still built but
                // dropped before insertion. Off Linux only the presence of the name is checked,
                // and the trust check runs only on Linux as administrator.
                std::string usableName;
                if (!name)
                    LOG().warn("The executable tool: null, doesn't exist.  Please check tool file.");
                else if (onLinux && !fs::path(*name).is_absolute())
                    // Started as root: a relative name would be looked up wherever the program runs.
                    LOG().warn("The executable tool: " + *name + ", is not an absolute path.  Please check tool file.");
                else if (onLinux && !fileExists(*name))
                    LOG().warn("The executable tool: " + *name + ", doesn't exist.  Please check tool file.");
                else if (auto verdict = onLinux && VntSystem::userIsAdministrator() ? vntr::base::checkForCaller(*name)
                                                                                    : vntr::base::TrustVerdict{true, "", ""};
                         !verdict.trusted)
                    // Started with root's rights: only a program that root alone can change.
                    LOG().warn("The executable tool: " + *name + ", is refused: " + verdict.reason + ".  Please check tool file.");
                else
                    usableName = *name;
                std::string image = XmlFiles::attribute(executable, ATTRIBUTE_IMAGE).value_or("");
                if (!ImageNames::isPlainFileName(image)) {
                    LOG().warn("The image \"" + image + "\" of tool " + *description +
                               " is not a file of the images folder; using " + ImageNames::UNKNOWN_IMAGE);
                    image = ImageNames::UNKNOWN_IMAGE;
                }
                tools.push_back({*description, usableName,
                                 XmlFiles::attribute(executable, ATTRIBUTE_ARGUMENTS).value_or(""), image});
            }
        }
    } catch (const std::exception& e) {
        LOG().error(e.what());
    }
    for (auto& tool : tools) {
        if (tool.name.empty()) continue;
        // insert_or_assign lets a later entry with the same description replace an earlier one.
        toolDescriptionMap.insert_or_assign(tool.description, ToolProperties(tool.name, tool.arguments, tool.image));
    }
}

std::vector<std::string> ToolFileReader::getToolDescriptionKeyArray() const {
    std::vector<std::string> keys;
    // The map keeps its keys sorted, so descriptions come in ascending order, not in the file's
    // order.
    for (const auto& [description, tool] : toolDescriptionMap) keys.push_back(description);
    return keys;
}

std::string ToolFileReader::resolve(const std::string& name) {
    if (!isConsoleName(name)) return name;
    // For example "devmgmt.msc" becomes the Win32 path, the platform separator and "devmgmt.msc";
    // any other name is returned unchanged.
    return OperatingSystem::getWin32Path() + std::string(1, fs::path::preferred_separator) + name;
}

std::optional<std::string> ToolFileReader::getExecutable(const std::string& description) const {
    auto tool = toolDescriptionMap.find(description);
    if (tool == toolDescriptionMap.end()) return std::nullopt;
    return resolve(tool->second.getExecutableName());
}

std::optional<std::string> ToolFileReader::getExecutableArgs(const std::string& description) const {
    auto tool = toolDescriptionMap.find(description);
    if (tool == toolDescriptionMap.end()) return std::nullopt;
    // The argument text goes through resolve as well, so only an argument text that is exactly one
    // of the console names is changed.
    return resolve(tool->second.getExecutableArgs());
}

std::optional<std::string> ToolFileReader::getExecuatbleImage(const std::string& description) const {
    auto tool = toolDescriptionMap.find(description);
    if (tool == toolDescriptionMap.end()) return std::nullopt;
    return tool->second.getExecutableImage();
}

std::vector<std::string> ToolFileReader::getCommandLine(const std::string& description) const {
    auto program = getExecutable(description);
    if (!program) return {};
    std::vector<std::string> argv{*program};
    std::string arguments = *getExecutableArgs(description);
    size_t at = 0;
    // Splits at spaces and tabs with no quoting, and runs of blanks give no empty arguments: "-v
    // /dev/sda" yields "-v" and "/dev/sda"; an empty or all-blank text adds nothing after the
    // program.
    while (at < arguments.size()) {
        size_t start = arguments.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        size_t end = arguments.find_first_of(" \t", start);
        if (end == std::string::npos) end = arguments.size();
        argv.push_back(arguments.substr(start, end - start));
        at = end;
    }
    return argv;
}

bool ToolFileReader::equals(const ToolFileReader& other) const {
    auto mine = getToolDescriptionKeyArray();
    auto theirs = other.getToolDescriptionKeyArray();
    // Both key lists are sorted, so equal key sets give equal vectors; after that, each tool's
    // resolved program, arguments and image must match.
    if (mine != theirs) return false;
    for (const auto& d : mine)
        if (getExecutable(d) != other.getExecutable(d) || getExecutableArgs(d) != other.getExecutableArgs(d) ||
            getExecuatbleImage(d) != other.getExecuatbleImage(d))
            return false;
    return true;
}

}  // namespace vntrinc
