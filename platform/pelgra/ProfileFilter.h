#pragma once
// The profile filter file: the device types (and, per type, the property keys) that the
// snapshot shows. The engine compares only the devices of the types it names. Read by the same
// rules as the snapshot tool reads it, so one file means one thing to both.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vntr::pelgra {

struct FilterEntry {
    std::string type;
    std::vector<std::string> keys;
};

// Raises ProfileError for a file that is missing, not well-formed, or has a counted element
// without text.
std::vector<FilterEntry> readProfileFilter(const std::filesystem::path& file);

// The entries' types in lower case.
std::set<std::string> filteredTypes(const std::vector<FilterEntry>& entries);

}  // namespace vntr::pelgra
