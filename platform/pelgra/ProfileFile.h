#pragma once
// Profile files: an inventory written as XML and read back (format in docs/system-profile.md).

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Inventory.h"

namespace vntr::pelgra {

class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text as a profile carries it: characters that XML 1.0 cannot carry (control characters other
// than tab, line feed and carriage return, bytes that are not UTF-8, U+FFFE and U+FFFF) become
// U+FFFD; everything else stays as it is.
std::string carriedText(const std::string& text);
// The inventory with every text as a profile carries it, so that a profile read back as the
// baseline compares equal with the inventory it was written from.
Inventory asCarried(Inventory inventory);

// The XML text of a profile. Every text reads back as carriedText gives it, byte for byte:
// carriage returns, blank-only values and leading or trailing blanks included.
std::string profileText(const Inventory& inventory);

// A profile is read only up to this size: a machine's profile is some hundred KiB.
inline constexpr std::size_t MAX_PROFILE_BYTES = 8 * 1024 * 1024;

// Reads a profile; raises ProfileError saying what is wrong (not found, a link, not a plain file,
// larger than the bound, not well-formed, not a profile, a bad device or property).
Inventory readProfile(const std::filesystem::path& file);
// The same from the profile's text.
Inventory readProfileText(const std::string& text);

}  // namespace vntr::pelgra
