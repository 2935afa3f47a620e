/*
 * Loads key-value properties from a bounded regular file, or from text, through the platform
 * parser and answers lookups by key. The full read overload reports why a file was refused and on
 * which line parsing failed. A missing file is not an error and yields empty properties.
 */
#include "vnt/Properties.h"

#include "base/PropertiesText.h"
#include "base/ReadFile.h"

namespace vnt {

Properties Properties::read(const std::filesystem::path& file) {
    std::string refused;
    int line = 0;
    return read(file, refused, line);
}

Properties Properties::read(const std::filesystem::path& file, std::string& refused, int& line) {
    refused.clear();
    line = 0;
    // A plain file within a bound: a link to a device or a pipe must not hang or fill the module.
    std::string text, reason;
    if (!vntr::base::readRegularFile(file, MAX_FILE_BYTES, text, reason)) {
        std::error_code ec;
        // symlink_status makes a dangling link count as present, so it is reported; only a truly
        // absent path stays silent.
        if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found)
            refused = "\"" + file.string() + "\" cannot be read: " + reason + ".";
        return Properties();
    }
    vntr::base::PropertiesText parsed = vntr::base::parsePropertiesText(text, file.string());
    Properties p;
    if (!parsed.error.empty()) {
        refused = parsed.error;
        // On a parse error, no entry is kept.
        line = parsed.errorLine;
        return p;
    }
    // A later entry for the same key replaces an earlier one.
    for (auto& [key, value] : parsed.entries) p.entries_[std::move(key)] = std::move(value);
    return p;
}

Properties Properties::parse(const std::string& text) {
    Properties p;
    vntr::base::PropertiesText parsed = vntr::base::parsePropertiesText(text);
    // Errors are ignored here: whatever entries the parser returned are kept.
    for (auto& [key, value] : parsed.entries) p.entries_[std::move(key)] = std::move(value);
    return p;
}

std::optional<std::string> Properties::get(const std::string& key) const {
    auto it = entries_.find(key);
    // An absent key gives nullopt, which tells it apart from a key set to an empty value.
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

}  // namespace vnt
