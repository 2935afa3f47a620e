#pragma once
// Reading the XML files of the installation with clear failure texts.

#include <filesystem>
#include <optional>
#include <string>

#include <pugixml.hpp>

namespace vntrinc::XmlFiles {

// The whole file; IOException naming the file and the cause when it cannot be read.
std::string read(const std::filesystem::path& file);

// Parses the text into the document (encoding from its declaration); on failure the text
// "Error on line N of document <origin>: <what>" and an empty document.
std::optional<std::string> parse(pugi::xml_document& document, const std::string& text,
                                 const std::filesystem::path& origin);

// The attribute's value, or none when the element lacks it.
std::optional<std::string> attribute(const pugi::xml_node& element, const char* name);

}  // namespace vntrinc::XmlFiles
