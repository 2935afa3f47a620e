/*
 * Reads an XML machine fixture into a MachineDescription. readFixtureText and readFixture parse
 * with pugixml and hand the document to Reader, which walks the <machine> element and its module,
 * test and device children. Along the way it rejects unknown elements and attributes and checks
 * capability names, data types, property values and versions. After the whole tree is read,
 * validate checks guid uniqueness and cross-references between tests, modules and devices, and
 * fills in device modules. Every problem is thrown as a FixtureError naming the origin and either
 * the element path or, for nesting, a line number.
 */
#include "FixtureReader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <unordered_set>

#include <pugixml.hpp>

namespace vntr::machine {

namespace {

const std::unordered_set<std::string>& capabilityNames() {
    // Each VNTR_CAPABILITY(n) entry in the definition file becomes the string "n". The set is
    // built once, on first use.
    static const std::unordered_set<std::string> names = {
#define VNTR_CAPABILITY(n) #n,
#include "vntr/capabilities.def"
    };
    return names;
}

const std::unordered_set<std::string>& categoryNames() {
    static const std::unordered_set<std::string> names = {
#define VNTR_PROPERTY_CATEGORY(n) #n,
#include "vntr/property_categories.def"
    };
    return names;
}

std::string lower(std::string s) {
    // Lowercases byte by byte with the C locale rules, so only ASCII letters change; used for
    // language codes and case-blind guid checks.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// No real machine nests devices or behaviour more than a few levels; both are read recursively.
constexpr size_t MAX_DEPTH = 64;

// Holds the origin used to prefix messages, and either the source text or the file path from which
// lineOf counts lines.
class Reader {
public:
    // `text` is the document's text, else it is read from `file` to name a line.
    Reader(std::string o, const std::string* text, std::filesystem::path file = {})
        : origin(std::move(o)), text(text), file(std::move(file)) {}

    MachineDescription read(const pugi::xml_document& doc) {
        pugi::xml_node root = doc.document_element();
        if (std::string(root.name()) != "machine") fail(root, "the root element must be <machine>");
        allowOnly(root, {"name"});
        MachineDescription m;
        m.name = root.attribute("name").value();
        // Only element children count, so comments and text between them are ignored. Children of
        // each kind keep document order.
        for (pugi::xml_node n : root.children()) {
            if (n.type() != pugi::node_element) continue;
            std::string e = n.name();
            if (e == "module") m.modules.push_back(readModule(n));
            else if (e == "test") m.tests.push_back(readTest(n));
            else if (e == "device") m.devices.push_back(readDevice(n, 1));
            else fail(n, "unknown element <" + e + ">");
        }
        // Runs after everything is read, so a test may name a module declared further down.
        validate(m, root);
        return m;
    }

private:
    // Said without the element path, which would be as long as the nesting.
    [[noreturn]] void tooDeep(const pugi::xml_node& n, const char* what) const {
        throw FixtureError(origin + ": " + what + " nested too deeply at line " + std::to_string(lineOf(n)));
    }

    long lineOf(const pugi::xml_node& n) const {
        const std::ptrdiff_t offset = n.offset_debug();
        if (offset < 0) return 0;
        std::string read;
        const std::string* source = text;
        if (!source) {
            std::ifstream in(file, std::ios::binary);
            // Only the first offset bytes of the file are read; gcount trims the buffer if the
            // file is shorter.
            read.resize(static_cast<size_t>(offset));
            in.read(read.data(), offset);
            read.resize(static_cast<size_t>(in.gcount()));
            source = &read;
        }
        const size_t end = std::min(source->size(), static_cast<size_t>(offset));
        return 1 + std::count(source->begin(), source->begin() + static_cast<std::ptrdiff_t>(end), '\n');
    }

    [[noreturn]] void fail(const pugi::xml_node& n, const std::string& what) const {
        std::string where;
        // Climbs to the document node, so a message reads like "(at machine/device[G1]/property)"
        // with each guid in brackets.
        for (pugi::xml_node p = n; p && p.type() == pugi::node_element; p = p.parent()) {
            std::string label = p.name();
            if (auto g = p.attribute("guid")) label += "[" + std::string(g.value()) + "]";
            where = where.empty() ? label : label + "/" + where;
        }
        throw FixtureError(origin + ": " + what + (where.empty() ? "" : " (at " + where + ")"));
    }

    // An empty list rejects every attribute.
    void allowOnly(const pugi::xml_node& n, std::initializer_list<const char*> allowed) const {
        for (pugi::xml_attribute a : n.attributes()) {
            bool ok = false;
            for (const char* x : allowed) ok = ok || std::string(a.name()) == x;
            if (!ok) fail(n, "unknown attribute \"" + std::string(a.name()) + "\"");
        }
    }

    bool flag(const pugi::xml_node& n, const char* attribute) const {
        std::string v = n.attribute(attribute).value();
        // An absent or empty attribute is false; only the exact lowercase words are accepted, so
        // "True" fails.
        if (v.empty() || v == "false") return false;
        if (v == "true") return true;
        fail(n, std::string("attribute \"") + attribute + "\" must be true or false");
    }

    std::vector<std::string> capabilities(const pugi::xml_node& n, const char* attribute) const {
        // An absent attribute gives an empty list; every listed name must be a known capability.
        auto names = splitNames(n.attribute(attribute).value());
        for (const auto& c : names)
            if (!isCapabilityName(c)) fail(n, "unknown capability \"" + c + "\"");
        return names;
    }

    // <name lang="..">text</name> children, or the attribute as the English text.
    bool readText(const pugi::xml_node& child, const char* element, LocalizedText& into) const {
        // Returning false lets the caller try the other child kinds. A missing lang means "en",
        // and codes are lowercased so "EN" and "en" share a key.
        if (std::string(child.name()) != element) return false;
        allowOnly(child, {"lang"});
        std::string lang = child.attribute("lang").value();
        into.set(lang.empty() ? "en" : lower(lang), child.text().get());
        return true;
    }

    ModuleDescription readModule(const pugi::xml_node& n) {
        allowOnly(n, {"guid", "name", "description", "version", "type", "company", "copyright", "buildDate",
                      "capabilities", "program", "deviceEnumerationFailure", "testEnumerationFailure"});
        ModuleDescription m;
        m.guid = required(n, "guid");
        if (auto a = n.attribute("name")) m.name.set("en", a.value());
        if (auto a = n.attribute("description")) m.description.set("en", a.value());
        if (auto a = n.attribute("version")) m.version = a.value();
        // The version is checked even when the attribute is absent, so the default in
        // ModuleDescription must itself pass isVersionText.
        if (!isVersionText(m.version)) fail(n, "version \"" + m.version + "\" is not major.minor.revision[.build]");
        if (auto a = n.attribute("type")) m.type = a.value();
        // Only these two exact upper-case types are accepted.
        if (m.type != "DIAG" && m.type != "SYSINFO") fail(n, "module type must be DIAG or SYSINFO");
        m.company = n.attribute("company").value();
        m.copyright = n.attribute("copyright").value();
        m.buildDate = n.attribute("buildDate").value();
        m.capabilities = capabilities(n, "capabilities");
        m.program = n.attribute("program").value();
        m.deviceEnumerationFailure = n.attribute("deviceEnumerationFailure").value();
        m.testEnumerationFailure = n.attribute("testEnumerationFailure").value();
        for (pugi::xml_node c : n.children()) {
            if (c.type() != pugi::node_element) continue;
            if (readText(c, "name", m.name) || readText(c, "description", m.description)) continue;
            if (std::string(c.name()) == "setting") {  // a start-up setting of the module program
                allowOnly(c, {"name", "value"});
                // A setting's value may be missing, which gives "".
                m.settings.emplace_back(required(c, "name"), c.attribute("value").value());
                continue;
            }
            fail(c, "unknown element <" + std::string(c.name()) + ">");
        }
        return m;
    }

    // Copies any subtree as it stands, with every attribute and element accepted. Text and CDATA
    // children are joined in order whatever elements sit between them. Depth starts at 1, so at
    // most 64 levels are read.
    BehaviourNode readBehaviour(const pugi::xml_node& n, size_t depth) {
        if (depth > MAX_DEPTH) tooDeep(n, "behaviour elements");
        BehaviourNode b;
        b.name = n.name();
        for (pugi::xml_attribute a : n.attributes()) b.attributes.emplace_back(a.name(), a.value());
        for (pugi::xml_node c : n.children()) {
            if (c.type() == pugi::node_element) b.children.push_back(readBehaviour(c, depth + 1));
            else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) b.text += c.value();
        }
        return b;
    }

    TestDescription readTest(const pugi::xml_node& n) {
        allowOnly(n, {"guid", "module", "key", "name", "description", "interactive", "destructive", "risky",
                      "parallel", "capabilities"});
        TestDescription t;
        t.guid = required(n, "guid");
        t.module = required(n, "module");
        t.key = n.attribute("key").value();
        if (auto a = n.attribute("name")) t.name.set("en", a.value());
        if (auto a = n.attribute("description")) t.description.set("en", a.value());
        t.interactive = flag(n, "interactive");
        t.destructive = flag(n, "destructive");
        t.risky = flag(n, "risky");
        t.parallel = flag(n, "parallel");
        t.capabilities = capabilities(n, "capabilities");
        for (pugi::xml_node c : n.children()) {
            if (c.type() != pugi::node_element) continue;
            if (readText(c, "name", t.name) || readText(c, "description", t.description)) continue;
            if (std::string(c.name()) == "behaviour") {
                // readBehaviour gives the first <behaviour> a non-empty name, so a second one is
                // caught here.
                if (!t.behaviour.name.empty()) fail(c, "a test has one <behaviour>");
                t.behaviour = readBehaviour(c, 1);
                continue;
            }
            fail(c, "unknown element <" + std::string(c.name()) + ">");
        }
        return t;
    }

    PropertyDescription readProperty(const pugi::xml_node& n) {
        allowOnly(n, {"key", "categories", "type", "value", "module", "name", "description"});
        PropertyDescription p;
        p.key = required(n, "key");
        p.categories = splitNames(n.attribute("categories").value());
        // A property with no categories falls in SysInfo.
        if (p.categories.empty()) p.categories.push_back("SysInfo");
        for (const auto& c : p.categories)
            if (!isPropertyCategoryName(c)) fail(n, "unknown property category \"" + c + "\"");
        if (auto a = n.attribute("type")) p.dataType = a.value();
        if (!isDataTypeName(p.dataType)) fail(n, "unknown data type \"" + p.dataType + "\"");
        // The attribute value comes first, followed by each <value> child in order.
        if (auto a = n.attribute("value")) p.values.push_back(a.value());
        p.sourceModule = n.attribute("module").value();
        if (auto a = n.attribute("name")) p.name.set("en", a.value());
        if (auto a = n.attribute("description")) p.description.set("en", a.value());
        for (pugi::xml_node c : n.children()) {
            if (c.type() != pugi::node_element) continue;
            if (readText(c, "name", p.name) || readText(c, "description", p.description)) continue;
            if (std::string(c.name()) == "value") {
                allowOnly(c, {});
                p.values.push_back(c.text().get());
                continue;
            }
            fail(c, "unknown element <" + std::string(c.name()) + ">");
        }
        // A property with key "Model" and no English name gets the English name "Model".
        if (p.name.all().count("en") == 0) p.name.set("en", p.key);  // the key is the English name by default
        checkValues(n, p);
        return p;
    }

    // A scalar type has exactly one value; every value must read as its type.
    void checkValues(const pugi::xml_node& n, const PropertyDescription& p) const {
        // Array types may have any number of values, zero included. A UINT32 with both a value
        // attribute and one <value> child has two and fails.
        bool array = p.dataType == "STRINGARRAY" || p.dataType == "UINT32ARRAY";
        if (!array && p.values.size() != 1)
            fail(n, "property \"" + p.key + "\" of type " + p.dataType + " needs exactly one value, not " +
                        std::to_string(p.values.size()));
        for (const auto& v : p.values)
            if (!valueFits(p.dataType, v))
                fail(n, "value \"" + v + "\" of property \"" + p.key + "\" is not a " + p.dataType);
    }

    DeviceDescription readDevice(const pugi::xml_node& n, size_t depth) {
        if (depth > MAX_DEPTH) tooDeep(n, "devices");
        allowOnly(n, {"guid", "name", "description", "type", "capabilities", "hwLocator", "osLocator", "serial"});
        DeviceDescription d;
        d.guid = required(n, "guid");
        if (auto a = n.attribute("name")) d.name.set("en", a.value());
        if (auto a = n.attribute("description")) d.description.set("en", a.value());
        if (auto a = n.attribute("type")) d.type = a.value();
        // The type must be a capability name, checked before the type is added to the list below.
        if (!isCapabilityName(d.type)) fail(n, "unknown device type \"" + d.type + "\"");
        d.capabilities = capabilities(n, "capabilities");
        // A type other than NIL is put first unless already listed: type X with capabilities "Y|Z"
        // gives [X, Y, Z].
        if (d.type != "NIL" && std::find(d.capabilities.begin(), d.capabilities.end(), d.type) == d.capabilities.end())
            d.capabilities.insert(d.capabilities.begin(), d.type);
        d.hwLocator = n.attribute("hwLocator").value();
        d.osLocator = n.attribute("osLocator").value();
        d.serial = n.attribute("serial").value();
        for (pugi::xml_node c : n.children()) {
            if (c.type() != pugi::node_element) continue;
            std::string e = c.name();
            if (readText(c, "name", d.name) || readText(c, "description", d.description)) continue;
            if (e == "property") d.properties.push_back(readProperty(c));
            else if (e == "test") { allowOnly(c, {"ref"}); d.tests.push_back(required(c, "ref")); }
            else if (e == "module") { allowOnly(c, {"ref"}); d.modules.push_back(required(c, "ref")); }
            else if (e == "device") d.children.push_back(readDevice(c, depth + 1));
            else fail(c, "unknown element <" + e + ">");
        }
        return d;
    }

    std::string required(const pugi::xml_node& n, const char* attribute) const {
        std::string v = n.attribute(attribute).value();
        // An empty attribute counts as missing.
        if (v.empty()) fail(n, std::string("attribute \"") + attribute + "\" is missing or empty");
        return v;
    }

    void validate(MachineDescription& m, const pugi::xml_node& root) const {
        // Each kind has its own set, cleared between kinds, so one guid may serve a module and a
        // test but not two devices.
        std::set<std::string> seen;
        for (const auto& mod : m.modules)
            if (!seen.insert(lower(mod.guid)).second) fail(root, "module guid \"" + mod.guid + "\" is not unique (case ignored)");
        seen.clear();
        for (const auto& t : m.tests) {
            if (!seen.insert(lower(t.guid)).second) fail(root, "test guid \"" + t.guid + "\" is not unique (case ignored)");
            if (!m.module(t.module)) fail(root, "test \"" + t.guid + "\" names the unknown module \"" + t.module + "\"");
            // The check above has already failed for an unknown module, so this lookup is not
            // null.
            if (!m.module(t.module)->program.empty() && !t.behaviour.name.empty())
                fail(root, "test \"" + t.guid + "\" of a module program has a <behaviour>");
        }
        seen.clear();
        std::vector<DeviceDescription*> all;
        // Devices are flattened depth-first. The pointers stay valid because only the modules
        // lists change while they are in use.
        std::function<void(DeviceDescription&)> walk = [&](DeviceDescription& d) {
            all.push_back(&d);
            for (auto& c : d.children) walk(c);
        };
        for (auto& d : m.devices) walk(d);
        for (DeviceDescription* d : all) {
            if (!seen.insert(lower(d->guid)).second) fail(root, "device guid \"" + d->guid + "\" is not unique (case ignored)");
            for (const auto& t : d->tests)
                if (!m.test(t)) fail(root, "device \"" + d->guid + "\" names the unknown test \"" + t + "\"");
            for (const auto& mod : d->modules)
                if (!m.module(mod)) fail(root, "device \"" + d->guid + "\" names the unknown module \"" + mod + "\"");
            // With no explicit modules, a device takes those of its tests, once each, in order of
            // first appearance.
            if (d->modules.empty()) {  // the modules of its tests, in order
                for (const auto& t : d->tests) {
                    // The test was checked above in this same pass, so the lookup is not null.
                    const std::string& mod = m.test(t)->module;
                    if (std::find(d->modules.begin(), d->modules.end(), mod) == d->modules.end()) d->modules.push_back(mod);
                }
            }
        }
    }

    std::string origin;
    const std::string* text;
    std::filesystem::path file;
};

}  // namespace

bool isCapabilityName(const std::string& name) { return capabilityNames().count(name) != 0; }
bool isPropertyCategoryName(const std::string& name) { return categoryNames().count(name) != 0; }
bool isDataTypeName(const std::string& name) {
    // The nine data type names valueFits knows; any other is rejected by readProperty.
    static const std::unordered_set<std::string> types = {"BOOLEAN", "DOUBLE", "INT32", "PERCENT", "STRING",
                                                           "STRINGARRAY", "UINT32", "UINT32ARRAY", "UINT64"};
    return types.count(name) != 0;
}

namespace {
// Decimal or 0x hexadecimal, no sign, no blanks.
bool readUnsigned(const std::string& text, unsigned long long max, bool allowHex = true) {
    if (text.empty()) return false;
    size_t pos = 0;
    int base = 10;
    // "0x" needs at least one digit after it: plain "0x" is read as decimal and fails on the "x".
    if (allowHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        pos = 2;
    }
    // Rules out a leading sign or blank, which strtoull would accept; "-1" would otherwise wrap to
    // the largest value. In base 10, a hex letter passes this test but is caught by the end check.
    if (!std::isxdigit(static_cast<unsigned char>(text[pos]))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str() + pos, &end, base);
    // Overflow sets ERANGE; trailing characters leave end short of the terminator.
    return errno == 0 && *end == '\0' && v <= max;
}
}  // namespace

bool valueFits(const std::string& dataType, const std::string& v) {
    if (dataType == "STRING" || dataType == "STRINGARRAY") return true;
    if (dataType == "BOOLEAN") return v == "true" || v == "false";
    if (dataType == "UINT32" || dataType == "UINT32ARRAY") return readUnsigned(v, 0xFFFFFFFFull);
    if (dataType == "UINT64") return readUnsigned(v, ~0ull);
    // Decimal only, 0 to 100.
    if (dataType == "PERCENT") return readUnsigned(v, 100, false);
    if (dataType == "INT32") {
        bool negative = !v.empty() && v[0] == '-';
        // The negative side allows one more: "-2147483648" fits and "2147483648" does not. "-0" is
        // accepted, and "-" leaves an empty text that fails.
        return readUnsigned(negative ? v.substr(1) : v, negative ? 0x80000000ull : 0x7FFFFFFFull, false);
    }
    if (dataType == "DOUBLE") {
        // strtod would skip leading blanks, so they are refused here. It also accepts forms such
        // as "inf", "nan" and hex floats, and those pass.
        if (v.empty() || std::isspace(static_cast<unsigned char>(v[0]))) return false;
        char* end = nullptr;
        std::strtod(v.c_str(), &end);
        return *end == '\0';
    }
    return false;
}

bool isVersionText(const std::string& text) {
    size_t start = 0;
    // "1.2.3" is true at the third part; "1.2" ends at the second and is false. Each part is
    // decimal, at most 0xFFFFFFFF, without hex.
    for (int part = 0; part < 3; ++part) {
        size_t dot = text.find('.', start);
        std::string number = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!readUnsigned(number, 0xFFFFFFFFull, false)) return false;
        if (dot == std::string::npos) return part == 2;
        start = dot + 1;
    }
    // "1.2.3.x" passes with any non-empty build text; "1.2.3." leaves nothing after the dot and
    // fails.
    return start < text.size();  // a build text after the third dot
}

std::vector<std::string> splitNames(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    // The <= lets the empty piece after a trailing bar be visited, and that piece is then dropped.
    // " A | |B" gives ["A", "B"], and "" gives none.
    while (start <= text.size()) {
        size_t bar = text.find('|', start);
        std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        size_t b = piece.find_first_not_of(" \t"), e = piece.find_last_not_of(" \t");
        if (b != std::string::npos) names.push_back(piece.substr(b, e - b + 1));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return names;
}

MachineDescription readFixtureText(const std::string& xml, const std::string& origin) {
    pugi::xml_document doc;
    // The buffer is parsed from the string itself; the reader keeps a pointer to it for line
    // numbers, and the string outlives the read.
    pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size());
    if (!r) throw FixtureError(origin + ": not well-formed XML: " + r.description() + " at offset " + std::to_string(r.offset));
    return Reader(origin, &xml).read(doc);
}

MachineDescription readFixture(const std::filesystem::path& file) {
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_file(file.c_str());
    // A missing file is reported on its own, before the general parse failure.
    if (r.status == pugi::status_file_not_found) throw FixtureError(file.string() + ": file not found");
    if (!r) throw FixtureError(file.string() + ": not well-formed XML: " + r.description() + " at offset " + std::to_string(r.offset));
    // No text is kept, so lineOf reopens the file when it needs a line number.
    return Reader(file.string(), nullptr, file).read(doc);
}

}  // namespace vntr::machine
