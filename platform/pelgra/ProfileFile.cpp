/*
 * Turns an Inventory into profile XML and back, with pugixml. Writing goes through asCarried,
 * which replaces every byte XML 1.0 cannot hold and merges module guids that then coincide;
 * profileText then builds the document and escapes carriage returns, so the text reads back as the
 * carried inventory. Reading goes from readProfile through readProfileFile, which loads a bounded
 * plain file, to readProfileText, which checks the root and format, collects the modules and
 * validates each device against them. Every problem is reported as a ProfileError naming the
 * element where it was found.
 */
#include "ProfileFile.h"

#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "FixtureReader.h"

namespace vntr::pelgra {

namespace {

// Written on the root and, as this exact string, required when reading; a profile with any other
// format is refused.
const char* const FORMAT = "1";

// Example: {"a", "b"} gives "a|b"; an empty list gives "", which setIfPresent then leaves out.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names) text += (text.empty() ? "" : "|") + n;
    return text;
}

// An absent attribute reads back as "", so leaving out an empty value does not change what
// readProfileText returns.
void setIfPresent(pugi::xml_node n, const char* attribute, const std::string& value) {
    if (!value.empty()) n.append_attribute(attribute).set_value(value.c_str());
}

// Example: a property with key "k" gives "... (at <property "k">)"; the name attribute is added
// only for a <device>.
[[noreturn]] void fail(const pugi::xml_node& n, const std::string& what) {
    std::string where = n.name();
    if (auto key = n.attribute("key")) where += " \"" + std::string(key.value()) + "\"";
    if (auto name = n.attribute("name"); name && std::string(n.name()) == "device")
        where += " \"" + std::string(name.value()) + "\"";
    throw ProfileError(what + " (at <" + where + ">)");
}

// A missing attribute and an empty one are refused alike, since pugixml gives "" for both.
std::string required(const pugi::xml_node& n, const char* attribute) {
    std::string v = n.attribute(attribute).value();
    if (v.empty()) fail(n, std::string("attribute \"") + attribute + "\" is missing or empty");
    return v;
}

std::vector<std::string> capabilityNames(const pugi::xml_node& n, const char* attribute) {
    auto names = machine::splitNames(n.attribute(attribute).value());
    for (const auto& c : names)
        if (!machine::isCapabilityName(c)) fail(n, "unknown capability \"" + c + "\"");
    return names;
}

// The type defaults to STRING when the attribute is absent. Whitespace that READ_OPTIONS keeps
// between <value> elements, and comments, are skipped as non-elements; an empty <value/> gives an
// empty value.
PropertyRecord readProperty(const pugi::xml_node& n) {
    PropertyRecord p;
    p.key = required(n, "key");
    p.name = n.attribute("name").value();
    if (auto t = n.attribute("type")) p.dataType = t.value();
    if (!machine::isDataTypeName(p.dataType)) fail(n, "unknown data type \"" + p.dataType + "\"");
    p.categories = machine::splitNames(n.attribute("categories").value());
    for (const auto& c : p.categories)
        if (!machine::isPropertyCategoryName(c)) fail(n, "unknown property category \"" + c + "\"");
    for (pugi::xml_node v : n.children()) {
        if (v.type() != pugi::node_element) continue;
        if (std::string(v.name()) != "value") fail(v, "unknown element <" + std::string(v.name()) + ">");
        p.values.push_back(v.text().get());
    }
    return p;
}

// moduleGuids holds every guid declared on the root, so a reference is checked wherever its
// <module> stands. Here a child <module> is a reference by ref, unlike the root's declarations by
// guid.
DeviceRecord readDevice(const pugi::xml_node& n, const std::set<std::string>& moduleGuids) {
    DeviceRecord d;
    d.identity = required(n, "identity");
    d.type = required(n, "type");
    if (!machine::isCapabilityName(d.type)) fail(n, "unknown device type \"" + d.type + "\"");
    d.capabilities = capabilityNames(n, "capabilities");
    d.name = n.attribute("name").value();
    d.description = n.attribute("description").value();
    d.hwLocator = n.attribute("hwLocator").value();
    d.osLocator = n.attribute("osLocator").value();
    d.serial = n.attribute("serial").value();
    for (pugi::xml_node c : n.children()) {
        if (c.type() != pugi::node_element) continue;
        std::string e = c.name();
        if (e == "module") {
            std::string ref = required(c, "ref");
            if (moduleGuids.count(ref) == 0) fail(c, "unknown module \"" + ref + "\"");
            d.modules.push_back(ref);
        } else if (e == "property") {
            d.properties.push_back(readProperty(c));
        } else {
            fail(c, "unknown element <" + e + ">");
        }
    }
    return d;
}

// Blank-only text is kept; line ends stay normalised, which is why the writer escapes every
// carriage return.
constexpr unsigned READ_OPTIONS = pugi::parse_default | pugi::parse_ws_pcdata;

// The length of the UTF-8 sequence at s[i] that XML 1.0 can carry, 0 when there is none.
size_t carriedLength(const std::string& s, size_t i) {
    // Checks the lead byte's range, then the continuation bytes, then the second byte's limits
    // that rule out overlong forms, surrogates and values above U+10FFFF. Example: C3 A9 gives 2;
    // C3 as the last byte gives 0, since i + 2 exceeds the size.
    const auto c = static_cast<unsigned char>(s[i]);
    // Control bytes other than tab, line feed and carriage return cannot appear in XML 1.0.
    if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    // C0 and C1 are left out because they can only start overlong two-byte forms.
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))
        return 0;
    // U+FFFE and U+FFFF
    if (c == 0xEF && c1 == 0xBF && static_cast<unsigned char>(s[i + 2]) >= 0xBE) return 0;
    return n;
}

void carry(std::string& text) { text = carriedText(text); }

void carry(std::vector<std::string>& texts) {
    for (auto& t : texts) carry(t);
}

}  // namespace

// A byte that starts no carried sequence is replaced on its own and the scan moves one byte on.
// Example: a text ending in E2 82 gets two replacements, since E2 lacks its third byte and 82
// cannot lead. The replacement passes carriedLength (EF, BF, then BD below BE), so carrying twice
// changes nothing.
std::string carriedText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (size_t n = carriedLength(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Module references are carried too, so a device's refs still match the guid its module keeps
// after the merge; without the merge, readProfileText would refuse the written profile for a guid
// that appears twice.
Inventory asCarried(Inventory inventory) {
    carry(inventory.machine);
    carry(inventory.language);
    carry(inventory.created);
    // Two guids that differ only in what a profile cannot carry become one: the first module keeps it.
    std::set<std::string> guids;
    std::vector<ModuleRecord> modules;
    for (auto& m : inventory.modules) {
        carry(m.guid);
        carry(m.name);
        carry(m.description);
        carry(m.version);
        if (guids.insert(m.guid).second) modules.push_back(std::move(m));
    }
    inventory.modules = std::move(modules);
    for (auto& d : inventory.devices) {
        for (std::string* t : {&d.identity, &d.name, &d.description, &d.type, &d.hwLocator, &d.osLocator, &d.serial}) carry(*t);
        carry(d.capabilities);
        carry(d.modules);
        for (auto& p : d.properties) {
            carry(p.key);
            carry(p.name);
            carry(p.dataType);
            carry(p.categories);
            carry(p.values);
        }
    }
    return inventory;
}

// The root's machine, created and language, each device's identity and type and each property's
// key and type are written even when empty; the other attributes only when non-empty.
std::string profileText(const Inventory& written) {
    const Inventory inventory = asCarried(written);
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node root = doc.append_child("profile");
    root.append_attribute("format").set_value(FORMAT);
    root.append_attribute("machine").set_value(inventory.machine.c_str());
    root.append_attribute("created").set_value(inventory.created.c_str());
    root.append_attribute("language").set_value(inventory.language.c_str());
    for (const auto& m : inventory.modules) {
        pugi::xml_node n = root.append_child("module");
        n.append_attribute("guid").set_value(m.guid.c_str());
        setIfPresent(n, "name", m.name);
        setIfPresent(n, "description", m.description);
        setIfPresent(n, "version", m.version);
    }
    for (const auto& d : inventory.devices) {
        pugi::xml_node n = root.append_child("device");
        n.append_attribute("identity").set_value(d.identity.c_str());
        n.append_attribute("type").set_value(d.type.c_str());
        setIfPresent(n, "capabilities", joined(d.capabilities));
        setIfPresent(n, "name", d.name);
        setIfPresent(n, "description", d.description);
        setIfPresent(n, "hwLocator", d.hwLocator);
        setIfPresent(n, "osLocator", d.osLocator);
        setIfPresent(n, "serial", d.serial);
        for (const auto& guid : d.modules) n.append_child("module").append_attribute("ref").set_value(guid.c_str());
        for (const auto& p : d.properties) {
            pugi::xml_node pn = n.append_child("property");
            pn.append_attribute("key").set_value(p.key.c_str());
            setIfPresent(pn, "name", p.name);
            pn.append_attribute("type").set_value(p.dataType.c_str());
            setIfPresent(pn, "categories", joined(p.categories));
            for (const auto& v : p.values) pn.append_child("value").text().set(v.c_str());
        }
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    // The writer escapes carriage returns in attributes but not in text, where a reader turns them
    // into line feeds; no other raw one is written.
    std::string text = out.str();
    std::string escaped;
    escaped.reserve(text.size());
    // Example: a value "a\r\nb" is written as "a&#13;\nb" and read back with its carriage return.
    for (char c : text) {
        if (c == '\r') escaped += "&#13;";
        else escaped += c;
    }
    return escaped;
}

// Opened once and examined through the same descriptor, so the file whose type and size are
// checked is the one read. O_NONBLOCK keeps the open of a pipe from waiting for a writer; the type
// check then refuses it.
static std::string readProfileFile(const std::filesystem::path& file) {
    // Never through a link, never a pipe or a device, never more than the bound.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) throw ProfileError("the file does not exist");
        if (errno == ELOOP) throw ProfileError("it is a symbolic link");
        throw ProfileError(std::string("it cannot be opened: ") + std::strerror(errno));
    }
    // Closes the descriptor on every way out, each throw below included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw ProfileError(std::string("it cannot be examined: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw ProfileError("it is not a plain file");
    // The limit is shown in whole MiB, rounded down.
    const std::string tooLarge = "it is larger than " + std::to_string(MAX_PROFILE_BYTES / (1024 * 1024)) + " MiB";
    if (static_cast<std::uintmax_t>(st.st_size) > MAX_PROFILE_BYTES) throw ProfileError(tooLarge);
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ProfileError(std::string("it cannot be read: ") + std::strerror(errno));
        if (n == 0) break;
        // Checked again while reading because the file may have grown since fstat; reading fails
        // as soon as the bound would be passed.
        if (text.size() + static_cast<size_t>(n) > MAX_PROFILE_BYTES) throw ProfileError(tooLarge);
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

Inventory readProfile(const std::filesystem::path& file) { return readProfileText(readProfileFile(file)); }

Inventory readProfileText(const std::string& text) {
    pugi::xml_document doc;
    // The bytes are parsed as UTF-8 whatever the declaration says.
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), READ_OPTIONS, pugi::encoding_utf8);
    if (!r) throw ProfileError(std::string("not well-formed XML: ") + r.description() + " at offset " + std::to_string(r.offset));
    pugi::xml_node root = doc.document_element();
    if (std::string(root.name()) != "profile") throw ProfileError("the root element is not <profile>");
    if (std::string(root.attribute("format").value()) != FORMAT)
        throw ProfileError("unsupported profile format \"" + std::string(root.attribute("format").value()) + "\"");
    Inventory inv;
    inv.machine = root.attribute("machine").value();
    inv.created = root.attribute("created").value();
    inv.language = root.attribute("language").value();
    std::set<std::string> guids;
    // Modules are collected in a first pass so that readDevice can accept a reference to a module
    // declared after the device.
    for (pugi::xml_node n : root.children("module")) {
        ModuleRecord m;
        m.guid = required(n, "guid");
        if (!guids.insert(m.guid).second) fail(n, "module \"" + m.guid + "\" appears twice");
        m.name = n.attribute("name").value();
        m.description = n.attribute("description").value();
        m.version = n.attribute("version").value();
        inv.modules.push_back(std::move(m));
    }
    // Second pass: non-element nodes are skipped, modules were already read, and any other element
    // fails.
    for (pugi::xml_node n : root.children()) {
        if (n.type() != pugi::node_element) continue;
        std::string e = n.name();
        if (e == "device") inv.devices.push_back(readDevice(n, guids));
        else if (e != "module") fail(n, "unknown element <" + e + ">");
    }
    return inv;
}

}  // namespace vntr::pelgra
