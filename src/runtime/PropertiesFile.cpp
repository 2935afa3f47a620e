/*
 * Turns Latin-1 ".properties" text into a PropertiesFile. parse keeps the parsed entries in order
 * and builds an index from each key to its position. load checks the path, then reads it with a
 * size limit before parsing. get and contains look keys up through that index.
 */
#include "PropertiesFile.h"

#include "base/PropertiesText.h"
#include "base/ReadFile.h"

#include "Exceptions.h"

namespace vntrinc {

PropertiesFile PropertiesFile::parse(std::string_view text, const std::string& origin) {
    vntr::base::PropertiesText parsed = vntr::base::parsePropertiesText(text, origin);
    if (!parsed.error.empty()) throw IllegalArgumentException(parsed.error);
    PropertiesFile result;
    result.ordered = std::move(parsed.entries);
    result.index.reserve(result.ordered.size());
    // emplace leaves an existing key untouched, so if a key came twice in the entries the index
    // would point at its first position.
    for (size_t i = 0; i < result.ordered.size(); ++i) result.index.emplace(result.ordered[i].first, i);
    return result;
}

PropertiesFile PropertiesFile::load(const std::filesystem::path& file) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling symbolic link is not reported as
    // missing. A status that cannot be read is unknown, and exists treats it as absent.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
        throw FileNotFoundException(file.string() + " (No such file or directory)");
    if (std::filesystem::is_directory(file, ec)) throw IOException(file.string() + " (Is a directory)");
    // Settings and bundles are small: a pipe, a device or a huge file put in their place must not
    // hang the program or fill its memory.
    std::string text, reason;
    if (!vntr::base::readRegularFile(file, MAX_FILE_SIZE, text, reason)) throw IOException(file.string() + " (" + reason + ")");
    return parse(text, file.string());
}

std::optional<std::string> PropertiesFile::get(std::string_view key) const {
    auto it = index.find(std::string(key));
    if (it == index.end()) return std::nullopt;
    return ordered[it->second].second;
}

bool PropertiesFile::contains(std::string_view key) const { return index.count(std::string(key)) != 0; }

}  // namespace vntrinc
