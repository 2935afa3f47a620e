#include "XmlFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "runtime/Exceptions.h"

namespace vntrinc::XmlFiles {

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) throw IOException("Cannot read " + file.string() + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw IOException("Cannot read " + file.string());
    return text.str();
}

std::optional<std::string> parse(pugi::xml_document& document, const std::string& text,
                                 const std::filesystem::path& origin) {
    pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (parsed) {
        if (document.document_element()) return std::nullopt;
        document.reset();
        return "Error on line 1 of document " + origin.string() + ": the document has no element";
    }
    document.reset();
    auto end = text.begin() + std::clamp<std::ptrdiff_t>(parsed.offset, 0, static_cast<std::ptrdiff_t>(text.size()));
    long line = 1 + std::count(text.begin(), end, '\n');
    return "Error on line " + std::to_string(line) + " of document " + origin.string() + ": " + parsed.description();
}

std::optional<std::string> attribute(const pugi::xml_node& element, const char* name) {
    pugi::xml_attribute a = element.attribute(name);
    if (!a) return std::nullopt;
    return std::string(a.value());
}

}  // namespace vntrinc::XmlFiles
