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

enum class RootsFileRead {
    Read,
    Unreadable,  // missing, a link, not a plain file, over the bound, or a read that failed
    Refused,     // run as root: a file or a folder above it that another user could change
};

// A file whose content steers a program that may run as root (a configuration that a setting or a
// machine names), read the same way from a descriptor that is held from the check to the last byte.
// Run as root, every folder on its path must be root's alone (checkRootOnly) and the file a regular
// file of root's with one name (a hard link would let its owner change it under another name) that
// neither group nor others can write. Unreadable: reason as readRegularFile's; Refused: reason starts
// with the quoted path at fault. Neither ever quotes the file's content.
RootsFileRead readRootsFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& text,
                            std::string& reason);

}  // namespace vntr::base
