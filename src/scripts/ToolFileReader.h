#pragma once
// Reader of the external tools file of the running system ("LinuxTools.xml" on Linux,
// "WindowsTools64.xml" or "WindowsTools.xml" on Windows) in the installation's "Configuration"
// folder: the tools that one device page links to, by description.
//
//   <tools>
//     <page name="storagePage">
//       <executable description="Disks" name="/usr/bin/gnome-disks" arguments="" image="harddrive.jpg"/>
//     </page>
//   </tools>
//
// The program of a tool is started as its administrator, so the file must be one that only root
// could have written: running as root, a file not owned by root (or by the running user) or
// writable by group or others is refused. On Linux a tool needs an absolute program path that
// exists. A tool is started from getCommandLine: the program and the argument text split at
// blanks, as an argument vector, never through a shell.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vntrinc {

class ToolFileReader {
public:
    class ToolProperties {
    public:
        ToolProperties(std::string name, std::string args, std::string image)
            : toolName(std::move(name)), toolArgs(std::move(args)), toolImage(std::move(image)) {}
        const std::string& getExecutableName() const { return toolName; }
        const std::string& getExecutableArgs() const { return toolArgs; }
        const std::string& getExecutableImage() const { return toolImage; }

    private:
        std::string toolName;
        std::string toolArgs;
        std::string toolImage;
    };

    static constexpr const char* MMC_SYSTEM32_COMMAND = "mmc.exe";
    static constexpr const char* DFRG_SYSTEM32_COMMAND = "dfrg.msc";
    static constexpr const char* DEVMGMT_SYSTEM32_COMMAND = "devmgmt.msc";

    // Reads the tools of the device page of that name ("audioPage", "storagePage", "videoPage",
    // "otherPage", "communicationsPage", "systemPage"); never fails for file problems, which are
    // logged and leave the reader empty.
    explicit ToolFileReader(const std::string& devicePageName);

    const std::map<std::string, ToolProperties>& getToolDescriptionMap() const { return toolDescriptionMap; }
    std::vector<std::string> getToolDescriptionKeyArray() const;
    // The program; the three Windows console names resolve to the Windows system folder. None for
    // an unknown description.
    std::optional<std::string> getExecutable(const std::string& description) const;
    // The argument text, resolved like the program when it is one of the three console names.
    std::optional<std::string> getExecutableArgs(const std::string& description) const;
    std::optional<std::string> getExecuatbleImage(const std::string& description) const;
    // The argument vector that starts the tool: the program, then the argument text split at
    // blanks. Empty for an unknown description.
    std::vector<std::string> getCommandLine(const std::string& description) const;

    bool equals(const ToolFileReader& otherReader) const;

    static bool isDevicePageType(const std::string& pageName);

private:
    void getToolsFromFile(const std::filesystem::path& toolFile, const std::string& devicePage);
    static std::string resolve(const std::string& name);

    std::filesystem::path windowsFile;
    std::filesystem::path windows64bitToolsFile;
    std::filesystem::path linuxFile;
    std::map<std::string, ToolProperties> toolDescriptionMap;
};

}  // namespace vntrinc
