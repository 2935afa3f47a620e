#pragma once
// The installation folder: the folder of the running executable. Installation data (configuration,
// bundles, images, scripts, engine libraries) is found relative to it, never relative to the
// working folder, so nothing planted in a working folder is loaded by a program run as root.

#include <filesystem>
#include <string>
#include <string_view>

namespace vntrinc::Installation {

std::filesystem::path folder();
// A path below the installation folder, for example resolve("Configuration/config.xml").
std::filesystem::path resolve(std::string_view relative);
// Points the installation at another folder (tests and tools that stage an installation tree).
void setFolder(const std::filesystem::path& folder);

}  // namespace vntrinc::Installation
