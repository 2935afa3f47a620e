/*
 * Reads a profile filter file into one entry per root-level Device element: the text of its
 * counted DeviceType, and of the counted Key elements in a Properties element that comes after
 * that type. filteredTypes then reduces the entries to a set of lower-case type names. Device
 * elements are matched by exact name, while DeviceType, Properties and Key ignore case. Entries
 * without a type or without any key are dropped.
 */
#include "ProfileFilter.h"

#include <pugixml.hpp>

#include "Inventory.h"
#include "ProfileFile.h"

namespace vntr::pelgra {

namespace {

bool named(const pugi::xml_node& n, const char* name) { return lowerCase(n.name()) == lowerCase(name); }

// An element counts when "needDisplayed" is present, not empty and not "false" in any case.
bool counted(const pugi::xml_node& n) {
    pugi::xml_attribute a = n.attribute("needDisplayed");
    if (!a) return false;
    std::string v = a.value();
    return !v.empty() && lowerCase(v) != "false";
}

// The first content item, taken exactly.
std::string textOf(const pugi::xml_node& n) {
    pugi::xml_node first = n.first_child();
    // A counted element with no children has a null first child, so it fails here too. The text is
    // returned untrimmed, blanks included.
    if (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata)
        throw ProfileError("<" + std::string(n.name()) + "> counts but does not begin with text");
    return first.value();
}

}  // namespace

std::vector<FilterEntry> readProfileFilter(const std::filesystem::path& file) {
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_file(file.c_str());
    if (r.status == pugi::status_file_not_found) throw ProfileError("the file does not exist");
    if (!r) throw ProfileError(std::string("not well-formed XML: ") + r.description() + " at offset " + std::to_string(r.offset));
    std::vector<FilterEntry> entries;
    for (pugi::xml_node device : doc.document_element().children("Device")) {
        FilterEntry entry;
        for (pugi::xml_node child : device.children()) {
            if (child.type() != pugi::node_element) continue;
            if (named(child, "DeviceType") && counted(child)) {
                entry.type = textOf(child);
            } else if (!entry.type.empty() && named(child, "Properties")) {
                for (pugi::xml_node key : child.children()) {
                    if (key.type() == pugi::node_element && named(key, "Key") && counted(key))
                        entry.keys.push_back(textOf(key));
                }
            }
        }
        if (!entry.type.empty() && !entry.keys.empty()) entries.push_back(std::move(entry));
    }
    return entries;
}

std::set<std::string> filteredTypes(const std::vector<FilterEntry>& entries) {
    std::set<std::string> types;
    for (const auto& e : entries) types.insert(lowerCase(e.type));
    return types;
}

}  // namespace vntr::pelgra
