/*
 * Reads and writes test scripts as XML through pugixml. ScriptReader parses the whole text first,
 * then walks it top-down (script, testSet, then device, test and parameter). It rejects unknown
 * elements, unknown attributes and non-blank text, raising ScriptFileError with a code and an
 * "origin:line: " prefix at the first fault. readScriptFile loads a file into memory and passes it
 * to readScriptText; writeScriptText builds the same structure back.
 */
#include "ScriptFile.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include <pugixml.hpp>

#include "FixtureReader.h"
#include "vntr/engine_abi.h"

namespace vntr::machine {

namespace {

class ScriptReader {
public:
    // The xml text is held by reference, so the reader must not outlive it; readScriptText uses
    // the reader only within one expression.
    ScriptReader(const std::string& xml, std::string origin) : xml(xml), origin(std::move(origin)) {}

    ScriptDefinition read() {
        pugi::xml_document doc;
        // On failure, r.offset is the byte offset of the error, turned into a line number by
        // lineAt.
        pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_comments);
        if (!r)
            throw ScriptFileError(VNTR_MALFORMED_XML, origin + ":" + std::to_string(lineAt(r.offset)) +
                                                          ": not a well-formed XML document: " + r.description());
        pugi::xml_node root = doc.document_element();
        if (!root) throw ScriptFileError(VNTR_MALFORMED_XML, origin + ": the document has no element");
        if (std::string(root.name()) != "script") badNode(root, "the root element must be <script>");
        allowOnly(root, {"description", "passes"});
        ScriptDefinition def;
        def.description = root.attribute("description").value();
        // Without the attribute, def.passes keeps ScriptDefinition's default.
        if (root.attribute("passes")) def.passes = passes(root);
        for (pugi::xml_node n : root.children()) {
            if (!element(n)) continue;
            if (std::string(n.name()) != "testSet") badNode(n, "unknown element <" + std::string(n.name()) + ">");
            def.testSets.push_back(testSet(n));
        }
        return def;
    }

private:
    // Text and comments between elements: blanks only.
    bool element(const pugi::xml_node& n) const {
        // Comments, declarations and blank text give false. Text with any non-blank character
        // raises, reported at the parent's line.
        if (n.type() == pugi::node_element) return true;
        if ((n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) &&
            std::string_view(n.value()).find_first_not_of(" \t\r\n") != std::string_view::npos)
            badNode(n.parent(), "text is not allowed inside <" + std::string(n.parent().name()) + ">");
        return false;
    }

    // Exactly one device is required. Tests and parameters may be mixed and are kept in document
    // order.
    ScriptTestSet testSet(const pugi::xml_node& n) {
        allowOnly(n, {});
        ScriptTestSet set;
        bool haveDevice = false;
        for (pugi::xml_node c : n.children()) {
            if (!element(c)) continue;
            std::string name = c.name();
            if (name == "device") {
                if (haveDevice) badNode(c, "a <testSet> has one <device>");
                haveDevice = true;
                set.device = device(c);
            } else if (name == "test") {
                set.tests.push_back(test(c));
            } else if (name == "parameter") {
                allowOnly(c, {"key", "value"});
                leaf(c);
                // The key must be non-empty; the value must be present but may be empty.
                set.parameters.emplace_back(required(c, "key"), present(c, "value"));
            } else {
                badNode(c, "unknown element <" + name + ">");
            }
        }
        if (!haveDevice) badNode(n, "the <testSet> has no <device>");
        return set;
    }

    // The capabilities are split on "|", e.g. "A | B" gives A and B. d.text keeps the attribute as
    // written, not the split names.
    ScriptDeviceItem device(const pugi::xml_node& n) {
        allowOnly(n, {"capabilities", "hwLocator"});
        leaf(n);
        ScriptDeviceItem d;
        std::string caps = required(n, "capabilities");
        d.capabilities = splitNames(caps);
        if (d.capabilities.empty()) badAttribute(n, "attribute \"capabilities\" names no capability");
        for (const auto& c : d.capabilities)
            if (!isCapabilityName(c)) badAttribute(n, "attribute \"capabilities\": unknown capability \"" + c + "\"");
        d.hwLocator = required(n, "hwLocator");
        d.text = "device capabilities=\"" + caps + "\" hwLocator=\"" + d.hwLocator + "\"";
        return d;
    }

    ScriptTestItem test(const pugi::xml_node& n) {
        allowOnly(n, {"key", "module"});
        leaf(n);
        ScriptTestItem t;
        t.key = required(n, "key");
        // module is optional and is "" when absent; text then leaves it out.
        t.module = n.attribute("module").value();
        t.text = "test key=\"" + t.key + "\"" + (t.module.empty() ? "" : " module=\"" + t.module + "\"");
        return t;
    }

    // A decimal count from 1 to 1,000,000, digits only.
    int64_t passes(const pugi::xml_node& n) const {
        const std::string v = n.attribute("passes").value();
        int64_t count = 0;
        bool ok = !v.empty() && v.size() <= 7;
        for (char c : v) {
            ok = ok && c >= '0' && c <= '9';
            if (ok) count = count * 10 + (c - '0');
        }
        if (!ok || count < 1 || count > MAX_PASSES)
            badAttribute(n, "attribute \"passes\" must be a count from 1 to " + std::to_string(MAX_PASSES) + ": \"" + v + "\"");
        return count;
    }
    static constexpr int64_t MAX_PASSES = 1000000;

    // element() also raises on non-blank text, so a leaf may hold only blanks and comments.
    void leaf(const pugi::xml_node& n) const {
        for (pugi::xml_node c : n.children())
            if (element(c)) badNode(c, "unknown element <" + std::string(c.name()) + "> inside <" + n.name() + ">");
    }

    // An empty list rejects every attribute, as testSet uses it.
    void allowOnly(const pugi::xml_node& n, std::initializer_list<const char*> allowed) const {
        for (pugi::xml_attribute a : n.attributes()) {
            bool ok = false;
            for (const char* x : allowed) ok = ok || std::string(a.name()) == x;
            if (!ok) badAttribute(n, "unknown attribute \"" + std::string(a.name()) + "\" on <" + n.name() + ">");
        }
    }

    // Absent is an error; an empty value is returned as is. required adds the non-empty rule.
    std::string present(const pugi::xml_node& n, const char* attribute) const {
        pugi::xml_attribute a = n.attribute(attribute);
        if (!a) badAttribute(n, std::string("<") + n.name() + "> lacks the attribute \"" + attribute + "\"");
        return a.value();
    }

    std::string required(const pugi::xml_node& n, const char* attribute) const {
        std::string v = present(n, attribute);
        if (v.empty()) badAttribute(n, std::string("attribute \"") + attribute + "\" of <" + n.name() + "> is empty");
        return v;
    }

    [[noreturn]] void badNode(const pugi::xml_node& n, const std::string& what) const {
        throw ScriptFileError(VNTR_BAD_XML_NODE, where(n) + what);
    }
    [[noreturn]] void badAttribute(const pugi::xml_node& n, const std::string& what) const {
        throw ScriptFileError(VNTR_BAD_XML_ATTRIBUTE, where(n) + what);
    }

    std::string where(const pugi::xml_node& n) const {
        return origin + ":" + std::to_string(lineAt(n.offset_debug())) + ": ";
    }

    long lineAt(ptrdiff_t offset) const {
        if (offset < 0) return 1;
        auto end = xml.begin() + std::min<ptrdiff_t>(offset, static_cast<ptrdiff_t>(xml.size()));
        return 1 + std::count(xml.begin(), end, '\n');
    }

    const std::string& xml;
    std::string origin;
};

}  // namespace

ScriptDefinition readScriptText(const std::string& xml, const std::string& origin) { return ScriptReader(xml, origin).read(); }

// The error_code overload does not throw, so a missing path and a path that is not a regular file
// both give VNTR_FILE_NOT_FOUND.
ScriptDefinition readScriptFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw ScriptFileError(VNTR_FILE_NOT_FOUND, file.string() + ": no such script file");
    // Binary mode passes the bytes unchanged, so error offsets match the file.
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) throw ScriptFileError(VNTR_FILE_NOT_FOUND, file.string() + ": the script file cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    return readScriptText(text.str(), file.string());
}

// Within each set, tests are written before parameters, so an interleaved order from the source is
// not kept. description is always written, even when empty.
std::string writeScriptText(const ScriptDefinition& def) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("script");
    root.append_attribute("description") = def.description.c_str();
    // A passes value of 1 is left out; any other value is written in decimal.
    if (def.passes != 1) root.append_attribute("passes") = std::to_string(def.passes).c_str();
    for (const ScriptTestSet& set : def.testSets) {
        pugi::xml_node s = root.append_child("testSet");
        pugi::xml_node d = s.append_child("device");
        std::string caps;
        // Joins with "|", which splitNames splits again when read.
        for (const auto& c : set.device.capabilities) caps += (caps.empty() ? "" : "|") + c;
        d.append_attribute("capabilities") = caps.c_str();
        d.append_attribute("hwLocator") = set.device.hwLocator.c_str();
        for (const ScriptTestItem& t : set.tests) {
            pugi::xml_node n = s.append_child("test");
            n.append_attribute("key") = t.key.c_str();
            if (!t.module.empty()) n.append_attribute("module") = t.module.c_str();
        }
        for (const auto& [key, value] : set.parameters) {
            pugi::xml_node n = s.append_child("parameter");
            n.append_attribute("key") = key.c_str();
            n.append_attribute("value") = value.c_str();
        }
    }
    std::ostringstream out;
    // Indents with tabs and writes UTF-8 with the declaration added above.
    doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

}  // namespace vntr::machine
