#include "vnt/Properties.h"

#include "base/PropertiesText.h"
#include "base/ReadFile.h"

namespace vnt {

Properties Properties::read(const std::filesystem::path& file) {
    // A plain file within a bound: a link to a device or a pipe must not hang or fill the module.
    std::string text;
    if (!vntr::base::readRegularFile(file, MAX_FILE_BYTES, text)) return Properties();
    return parse(text);
}

Properties Properties::parse(const std::string& text) {
    Properties p;
    vntr::base::PropertiesText parsed = vntr::base::parsePropertiesText(text);
    for (auto& [key, value] : parsed.entries) p.entries_[std::move(key)] = std::move(value);
    return p;
}

std::optional<std::string> Properties::get(const std::string& key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

}  // namespace vnt
