/*
 * Serializes a MachineDescription into fixture XML with pugixml. The output has a declaration and
 * a machine root, then the modules, the tests and the devices, in that order. Each element gets
 * its English name and description as attributes, the other languages as child elements with a
 * lang attribute, and then its nested items. Devices and behaviour nodes recurse into their
 * children. Optional fields are written only when they differ from a default value.
 */
#include "FixtureWriter.h"

#include <pugixml.hpp>
#include <sstream>

namespace vntr::live {

namespace {
std::string joined(const std::vector<std::string>& names) {
    std::string s;
    // Joins with '|' and no leading separator: {"a","b"} gives "a|b", and an empty list gives an
    // empty string.
    for (const auto& n : names) s += (s.empty() ? "" : "|") + n;
    return s;
}

// English as an attribute, the other languages as child elements.
void texts(pugi::xml_node node, const char* element, const machine::LocalizedText& text) {
    // Only the "en" entry becomes an attribute, named after element. Without one, no English
    // attribute is written.
    for (const auto& [lang, value] : text.all()) {
        if (lang == "en") {
            node.append_attribute(element) = value.c_str();
        }
    }
}
// Each non-English text becomes a child of its own, such as <name lang="de">…</name>. English is
// skipped here because texts wrote it as an attribute.
void otherLanguages(pugi::xml_node node, const char* element, const machine::LocalizedText& text) {
    for (const auto& [lang, value] : text.all()) {
        if (lang == "en") continue;
        auto e = node.append_child(element);
        e.append_attribute("lang") = lang.c_str();
        e.text() = value.c_str();
    }
}

void writeBehaviour(pugi::xml_node parent, const machine::BehaviourNode& b) {
    // The node's own name becomes the element name. Its text is set before the children are
    // appended, so it comes first inside the element.
    auto e = parent.append_child(b.name.c_str());
    for (const auto& [k, v] : b.attributes) e.append_attribute(k.c_str()) = v.c_str();
    if (!b.text.empty()) e.text() = b.text.c_str();
    for (const auto& c : b.children) writeBehaviour(e, c);
}

void writeDevice(pugi::xml_node parent, const machine::DeviceDescription& d) {
    auto e = parent.append_child("device");
    e.append_attribute("guid") = d.guid.c_str();
    e.append_attribute("type") = d.type.c_str();
    // A device with a single capability writes none; two or more are joined with '|'. pugixml
    // copies the assigned value, so the temporary from joined may end with the statement.
    if (d.capabilities.size() > 1) e.append_attribute("capabilities") = joined(d.capabilities).c_str();
    texts(e, "name", d.name);
    texts(e, "description", d.description);
    if (!d.hwLocator.empty()) e.append_attribute("hwLocator") = d.hwLocator.c_str();
    if (!d.osLocator.empty()) e.append_attribute("osLocator") = d.osLocator.c_str();
    if (!d.serial.empty()) e.append_attribute("serial") = d.serial.c_str();
    otherLanguages(e, "name", d.name);
    otherLanguages(e, "description", d.description);
    for (const auto& t : d.tests) e.append_child("test").append_attribute("ref") = t.c_str();
    for (const auto& m : d.modules) e.append_child("module").append_attribute("ref") = m.c_str();
    for (const auto& p : d.properties) {
        auto pe = e.append_child("property");
        pe.append_attribute("key") = p.key.c_str();
        if (!p.name.empty()) texts(pe, "name", p.name);
        // Categories are always written, as an empty attribute when there are none.
        pe.append_attribute("categories") = joined(p.categories).c_str();
        // STRING is the type left unwritten. Array types write one value child per entry. Other
        // types write a value attribute only when there is exactly one value.
        if (p.dataType != "STRING") pe.append_attribute("type") = p.dataType.c_str();
        bool array = p.dataType == "STRINGARRAY" || p.dataType == "UINT32ARRAY";
        if (!array && p.values.size() == 1) pe.append_attribute("value") = p.values[0].c_str();
        otherLanguages(pe, "name", p.name);
        if (array)
            for (const auto& v : p.values) pe.append_child("value").text() = v.c_str();
    }
    for (const auto& c : d.children) writeDevice(e, c);
}
}  // namespace

std::string writeFixture(const machine::MachineDescription& m) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto root = doc.append_child("machine");
    root.append_attribute("name") = m.name.c_str();
    for (const auto& mod : m.modules) {
        auto e = root.append_child("module");
        e.append_attribute("guid") = mod.guid.c_str();
        texts(e, "name", mod.name);
        texts(e, "description", mod.description);
        e.append_attribute("version") = mod.version.c_str();
        // DIAG is the module type left unwritten.
        if (mod.type != "DIAG") e.append_attribute("type") = mod.type.c_str();
        if (!mod.company.empty()) e.append_attribute("company") = mod.company.c_str();
        if (!mod.capabilities.empty()) e.append_attribute("capabilities") = joined(mod.capabilities).c_str();
        if (!mod.program.empty()) e.append_attribute("program") = mod.program.c_str();
        otherLanguages(e, "name", mod.name);
        otherLanguages(e, "description", mod.description);
    }
    for (const auto& t : m.tests) {
        auto e = root.append_child("test");
        e.append_attribute("guid") = t.guid.c_str();
        e.append_attribute("module") = t.module.c_str();
        if (!t.key.empty()) e.append_attribute("key") = t.key.c_str();
        texts(e, "name", t.name);
        texts(e, "description", t.description);
        // These flags are written only when true, so an absent attribute means false.
        if (t.interactive) e.append_attribute("interactive") = "true";
        if (t.destructive) e.append_attribute("destructive") = "true";
        if (t.risky) e.append_attribute("risky") = "true";
        if (t.parallel) e.append_attribute("parallel") = "true";
        if (!t.capabilities.empty()) e.append_attribute("capabilities") = joined(t.capabilities).c_str();
        otherLanguages(e, "name", t.name);
        otherLanguages(e, "description", t.description);
        // A behaviour with an empty name counts as absent.
        if (!t.behaviour.name.empty()) writeBehaviour(e, t.behaviour);
    }
    for (const auto& d : m.devices) writeDevice(root, d);
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

}  // namespace vntr::live
