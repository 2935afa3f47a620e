#pragma once
// The one folder of the files that the headless mode exchanges with its front end (results.xml,
// cancel.xml, navigation.xml, messagebox.xml, messageboxresponse.xml, VNTrEventLog.txt): the
// process's working folder when the mode starts. The installation folder that the registry names
// may become "user.dir" and "vntrinc.home" meanwhile; the exchange files never move with it.

#include <filesystem>
#include <string_view>

namespace vntrinc::ExchangeFolder {

// Absolute; the working folder at the first call unless set before.
std::filesystem::path folder();
std::filesystem::path resolve(std::string_view fileName);
// Fixes the folder (the engine's start-up, and tests).
void setFolder(const std::filesystem::path& folder);

}  // namespace vntrinc::ExchangeFolder
