/*
 * Reads a profile filter XML file into a list of device-type entries, each holding the property
 * keys marked for display. The constructor does all the work. It checks the file, parses it with
 * pugixml and walks the Device elements under the root. It then builds a
 * DeviceTypePropertyContainer from each counted DeviceType text and its counted Key texts. Element
 * and attribute names come from ProfileFilterConstanst objects built on first use, and keys stay
 * in file order until getOrderedProperties sorts them with utf16Less.
 */
#include "ProfileFilterParser.h"

#include <pugixml.hpp>

#include <algorithm>
#include <system_error>

#include "runtime/Exceptions.h"
#include "runtime/Installation.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"

namespace vntrinc {

namespace fs = std::filesystem;

namespace {

// Returns a reference into the caller's optional, so the text must be copied, as the member
// initializers do, before that optional goes away.
const std::string& checkedText(const char* name, const std::optional<std::string>& value) {
    NullChecker::check(name, value);
    return *value;
}

// Decodes UTF-8 into UTF-16 code units; malformed bytes are taken as Latin-1.
std::u16string toUtf16(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte alone sets the length: 0xF0 and up reads four bytes, 0xE0 three, 0xC0 two,
        // anything else one; a sequence cut off by the end of the text falls back to one byte.
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + len > s.size()) len = 1;
        char32_t cp = len == 1 ? c : (c & (0x7Fu >> len));
        for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
        // Code points from U+10000 up become a surrogate pair; e.g. U+1F600 minus 0x10000 is
        // 0xF600, giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

// An attribute counts only when present, non-empty and not "false" in any letter case;
// needDisplayed="FALSE" or "" does not count, while "no" or "0" does.
bool counts(const pugi::xml_node& element, const ProfileFilterConstanst& attribute) {
    pugi::xml_attribute a = element.attribute(attribute.getValue().c_str());
    if (!a) return false;
    std::string v = a.value();
    return !v.empty() && !StringUtil::equalsIgnoreCase(v, "false");
}

// The first content item, taken exactly; a counted element that does not begin with text makes
// the filter unusable, as the engine treats it.
std::string firstText(const pugi::xml_node& element, const fs::path& file) {
    // Only a text or CDATA node counts as the first child; an element with no children, or one
    // starting with a child element or comment, throws.
    pugi::xml_node first = element.first_child();
    if (!first || (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata))
        throw IOException("The profile filter " + file.string() + " is not usable: the element <" +
                          std::string(element.name()) + "> does not begin with text.");
    return first.value();
}

}  // namespace

bool utf16Less(const std::string& a, const std::string& b) {
    // Below U+10000 UTF-8 byte order and UTF-16 order agree; only supplementary characters differ.
    bool plain = true;
    // Both texts are scanned in full; a single byte of 0xF0 or above in either sends the pair
    // through toUtf16.
    for (unsigned char c : a) plain = plain && c < 0xF0;
    for (unsigned char c : b) plain = plain && c < 0xF0;
    if (plain) return a < b;
    return toUtf16(a) < toUtf16(b);
}

ProfileFilterConstanst::ProfileFilterConstanst(const std::optional<std::string>& value)
    : constantValue(checkedText("value", value)) {}

// Each constant is a function-local static built on its first call, so every call returns the same
// object. The two display attributes share the same text.
#define VNTR_FILTER_CONSTANT(NAME, TEXT)                                         \
    const ProfileFilterConstanst& ProfileFilterConstanst::NAME() {               \
        static const ProfileFilterConstanst c{std::optional<std::string>(TEXT)}; \
        return c;                                                                \
    }
VNTR_FILTER_CONSTANT(ELEMENT_DEVICE, "Device")
VNTR_FILTER_CONSTANT(ELEMENT_DEVICETYPE, "DeviceType")
VNTR_FILTER_CONSTANT(ELEMENT_PROPERTIES, "Properties")
VNTR_FILTER_CONSTANT(ELEMENT_KEY, "Key")
VNTR_FILTER_CONSTANT(ATTRIBUTE_DEVICETYPE_DISPLAY, "needDisplayed")
VNTR_FILTER_CONSTANT(ATTRIBUTE_PROPERTY_DISPLAY, "needDisplayed")
#undef VNTR_FILTER_CONSTANT

DeviceTypePropertyContainer::DeviceTypePropertyContainer(const std::optional<std::string>& cap,
                                                         const std::optional<std::vector<std::string>>& displayProperties)
    : capabilityFilter(checkedText("cap", cap)) {
    NullChecker::check("displayProperties", displayProperties);
    filteredPropertiesArray = *displayProperties;
}

std::vector<std::string> DeviceTypePropertyContainer::getOrderedProperties() {
    // Because the member itself is reordered, later calls start from already sorted keys.
    std::stable_sort(filteredPropertiesArray.begin(), filteredPropertiesArray.end(), utf16Less);
    return filteredPropertiesArray;
}

ProfileFilterParser::ProfileFilterParser(const fs::path& file) {
    std::error_code ec;
    // An error from exists is treated as absence, and a directory is reported the same way as a
    // missing file.
    if (!fs::exists(file, ec) || fs::is_directory(file, ec)) {
        fs::path abs = fs::absolute(file, ec);
        throw FileNotFoundException(Msg::getString("Exception.fileMissing") + abs.string());
    }
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_file(file.c_str());
    if (!parsed)
        throw IOException("The profile filter " + file.string() + " is not well-formed XML: " +
                          std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));

    const std::string& device = ProfileFilterConstanst::ELEMENT_DEVICE().getValue();
    const std::string& deviceType = ProfileFilterConstanst::ELEMENT_DEVICETYPE().getValue();
    const std::string& properties = ProfileFilterConstanst::ELEMENT_PROPERTIES().getValue();
    const std::string& keyName = ProfileFilterConstanst::ELEMENT_KEY().getValue();

    // Only direct children of the root are examined; the Device name match is case-sensitive,
    // while DeviceType, Properties and Key below are matched ignoring case.
    for (pugi::xml_node d : doc.document_element().children()) {
        if (d.type() != pugi::node_element || device != d.name()) continue;
        std::string type;
        std::vector<std::string> keys;
        for (pugi::xml_node child : d.children()) {
            if (child.type() != pugi::node_element) continue;
            // Children are read in document order; a later counted DeviceType replaces the type
            // text, while keys already gathered stay.
            if (StringUtil::equalsIgnoreCase(child.name(), deviceType) &&
                counts(child, ProfileFilterConstanst::ATTRIBUTE_DEVICETYPE_DISPLAY())) {
                type = firstText(child, file);
            } else if (!type.empty() && StringUtil::equalsIgnoreCase(child.name(), properties)) {
                for (pugi::xml_node k : child.children()) {
                    if (k.type() != pugi::node_element || !StringUtil::equalsIgnoreCase(k.name(), keyName)) continue;
                    if (counts(k, ProfileFilterConstanst::ATTRIBUTE_PROPERTY_DISPLAY())) keys.push_back(firstText(k, file));
                }
            }
        }
        // A Device without counted type text or without any counted key adds nothing; an empty
        // type text counts as missing.
        if (type.empty() || keys.empty()) continue;
        LOG().info("DEVICETYPE = " + type);
        for (const auto& k : keys) LOG().info("\tKey = " + k);
        deviceTypePropertiesList.emplace_back(type, keys);
    }
}

fs::path ProfileFilterParser::installedFilter(const std::string& name) {
    fs::path p(name);
    return p.is_absolute() ? p : Installation::folder() / p;
}

void ProfileFilterParser::main(const std::vector<std::string>&) {
    try {
        // The relative name resolves against the working folder; the constructor logs each entry
        // itself, and only RuntimeException is caught here.
        ProfileFilterParser parser("profileFilter.xml");
    } catch (const RuntimeException& e) {
        LOG().error(e.toString());
    }
}

}  // namespace vntrinc
