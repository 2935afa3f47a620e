/*
 * Reads installation XML files whole and parses them with pugixml, turning every parse failure
 * into one text that names the document and the line. parse also refuses documents nested deeper
 * than MAX_DEPTH and leaves the document empty whenever it returns a failure.
 */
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

namespace {

std::string failure(const std::string& text, std::ptrdiff_t offset, const std::filesystem::path& origin,
                    const std::string& what) {
    auto end = text.begin() + std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(text.size()));
    long line = 1 + std::count(text.begin(), end, '\n');
    return "Error on line " + std::to_string(line) + " of document " + origin.string() + ": " + what;
}

// The first element deeper than MAX_DEPTH, found without recursion.
pugi::xml_node tooDeep(const pugi::xml_document& document) {
    pugi::xml_node n = document.document_element();
    // The root element counts as depth 1, so with MAX_DEPTH 64 the first element reported is at
    // level 65.
    size_t depth = 1;
    while (n) {
        if (n.type() == pugi::node_element && depth > MAX_DEPTH) return n;
        if (pugi::xml_node child = n.first_child()) {
            n = child;
            ++depth;
            continue;
        }
        // With no child, the walk climbs until a node has a next sibling; reaching depth 0 means
        // the whole root element has been walked.
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
            if (depth == 0) return {};
        }
        if (n) n = n.next_sibling();
    }
    return {};
}

}  // namespace

std::optional<std::string> parse(pugi::xml_document& document, const std::string& text,
                                 const std::filesystem::path& origin) {
    pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
    if (parsed) {
        if (!document.document_element()) {
            // A document holding only comments or declarations parses, but it has no element.
            document.reset();
            return "Error on line 1 of document " + origin.string() + ": the document has no element";
        }
        pugi::xml_node deep = tooDeep(document);
        if (!deep) return std::nullopt;
        std::string message = failure(text, deep.offset_debug(), origin,
                                      "<" + std::string(deep.name()) + "> nested too deeply (more than " +
                                          std::to_string(MAX_DEPTH) + " levels)");
        document.reset();
        return message;
    }
    document.reset();
    return failure(text, static_cast<std::ptrdiff_t>(parsed.offset), origin, parsed.description());
}

std::optional<std::string> attribute(const pugi::xml_node& element, const char* name) {
    pugi::xml_attribute a = element.attribute(name);
    if (!a) return std::nullopt;
    return std::string(a.value());
}

}  // namespace vntrinc::XmlFiles
