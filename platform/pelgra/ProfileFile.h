#pragma once
// Profile files: an inventory written as XML and read back (format in docs/system-profile.md).

#include <filesystem>
#include <stdexcept>
#include <string>

#include "Inventory.h"

namespace vntr::pelgra {

class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The XML text of a profile.
std::string profileText(const Inventory& inventory);

// Reads a profile; raises ProfileError saying what is wrong (not found, not well-formed, not a
// profile, a bad device or property).
Inventory readProfile(const std::filesystem::path& file);

}  // namespace vntr::pelgra
