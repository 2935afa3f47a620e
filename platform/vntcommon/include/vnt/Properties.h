#pragma once
// A reader of .properties files (Latin-1, \uXXXX escapes, continuations, "=", ":" or blank as
// separator), the format of the installation's bundles, read as the program reads its bundles;
// texts come back as UTF-8.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "vnt/Export.h"

namespace vnt {

class VNT_API Properties {
public:
    // An unreadable file gives no entries, and so do a link, anything but a plain file and a file
    // larger than MAX_FILE_BYTES; so does a text with a malformed \u escape, which the program refuses.
    static constexpr std::size_t MAX_FILE_BYTES = 1 << 20;
    static Properties read(const std::filesystem::path& file);
    // The same, with why the file was not read whole ("" when it was or does not exist) and the
    // line at fault (0 when the fault is not in a line).
    static Properties read(const std::filesystem::path& file, std::string& refused, int& line);
    static Properties parse(const std::string& latin1Text);
    std::optional<std::string> get(const std::string& key) const;
    const std::map<std::string, std::string>& all() const { return entries_; }

private:
    std::map<std::string, std::string> entries_;
};

}  // namespace vnt
