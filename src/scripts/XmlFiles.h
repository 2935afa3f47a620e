#pragma once
// Reading the XML files of the installation with clear failure texts.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <pugixml.hpp>

namespace vntrinc::XmlFiles {

// The whole file; IOException naming the file and the cause when it cannot be read.
std::string read(const std::filesystem::path& file);

// No file of the installation nests more than a few levels; the readers walk nested elements
// recursively, so a deeper document is refused before any of them sees it.
inline constexpr size_t MAX_DEPTH = 64;

// Parses the text into the document (encoding from its declaration); on failure the text
// "Error on line N of document <origin>: <what>" and an empty document. Elements nested more than
// MAX_DEPTH deep are a failure ("<device> nested too deeply").
std::optional<std::string> parse(pugi::xml_document& document, const std::string& text,
                                 const std::filesystem::path& origin);

// The attribute's value, or none when the element lacks it.
std::optional<std::string> attribute(const pugi::xml_node& element, const char* name);

}  // namespace vntrinc::XmlFiles
