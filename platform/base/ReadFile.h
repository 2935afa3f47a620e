#pragma once
// Reading a small file that others may be able to write (a configuration named by a setting): never
// through a link, only a plain file, and never more than a bound, so a pipe, a device or a huge file
// cannot hang the reader or fill its memory.

#include <cstddef>
#include <filesystem>
#include <string>

namespace vntr::base {

// The whole file into text; false (text untouched) when it is a link, not a regular file, larger
// than maxBytes, or cannot be read.
bool readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& text);
// The same, with why it could not be read ("it is a link", "it is not a plain file", "it is larger
// than N bytes" or the system's text).
bool readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& text, std::string& reason);

}  // namespace vntr::base
