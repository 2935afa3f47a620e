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

// Run as root, why the program's own installation cannot be trusted, or "" when it can (and always
// when not run as root): the executable along its whole path from "/", and every entry of the
// installation tree beside it (settings, bundles, pictures, libraries, modules), must be root's and
// writable by neither group nor others, each link along the whole path it leads to, and a folder a
// link leads to as one of the tree's own.
std::string untrustedReason();

// Ends the process with the unknown-error code and a line on standard error when untrustedReason()
// names a fault; returns otherwise. Called first thing: nothing of the refused installation (its
// logging configuration, bundles, libraries) is read before.
void refuseUntrusted();

}  // namespace vntrinc::Installation
