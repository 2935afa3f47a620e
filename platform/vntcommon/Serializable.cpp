/*
 * Writes objects as nested XML by appending to a buffer, and reads them back through pugixml into
 * a tree of XmlElement values. serializeBegin and serializeEnd keep a stack of open element names,
 * so each begin needs its end. Members serialize themselves into their own buffer, and that text
 * is appended here. Reading pushes the current element onto a stack of pointers, which
 * deserializeMember searches by child name.
 */
#include "vnt/Serializable.h"

#include <pugixml.hpp>

#include "vnt/Exception.h"

namespace vnt {

const XmlElement* XmlElement::child(const std::string& childName) const {
    // Returns the first child with the name; later children of that name are never reached.
    for (const auto& c : children)
        if (c.name == childName) return &c;
    return nullptr;
}

namespace {
XmlElement convert(const pugi::xml_node& n) {
    XmlElement e;
    e.name = n.name();
    for (const auto& a : n.attributes()) e.attributes[a.name()] = a.value();
    for (const auto& c : n.children()) {
        // Comments and processing instructions are dropped, while text and CDATA pieces are joined
        // into one string.
        if (c.type() == pugi::node_element) e.children.push_back(convert(c));
        else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) e.text += c.value();
    }
    return e;
}
}  // namespace

Serializable::~Serializable() = default;

String Serializable::serialize(const String& name) { return serializeImp(name); }

void Serializable::deserialize(const String& xml) {
    pugi::xml_document doc;
    auto parsed = doc.load_string(xml.c_str());
    // An empty or text-only document has no root element and is refused like a parse error.
    if (!parsed || !doc.document_element())
        throw SerializationFailed("Malformed serialized text", String(parsed.description()));
    // The converted tree is a temporary that lives until deserializeImp returns, so the pointers
    // stored by deserializeBegin are valid only during that call.
    deserializeImp(convert(doc.document_element()));
}

String Serializable::escape(const String& text) {
    std::string out;
    for (char c : text.utf8()) {
        // Byte-wise replacement works on UTF-8 because the bytes of multibyte sequences are never
        // these ASCII characters.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return String(out);
}

void Serializable::serializeBegin(const String& type, const String& name) {
    // Only the outermost begin clears the buffer, so an object can be serialized again. The
    // element name is written as given, unescaped.
    if (open_.empty()) xml_.clear();
    xml_ += "<" + name.utf8() + " type=\"" + escape(type).utf8() + "\">";
    open_.push_back(name.utf8());
}

void Serializable::serializeEnd() {
    if (open_.empty()) return;
    xml_ += "</" + open_.back() + ">";
    open_.pop_back();
}

String Serializable::getSerializedXML() { return String(xml_); }

// The member writes into its own buffer and returns its text, which is appended here.
void Serializable::serializeMember(const String& name, Serializable& member) { xml_ += member.serializeImp(name).utf8(); }

void Serializable::deserializeBegin(const XmlElement& element) { reading_.push_back(&element); }

void Serializable::deserializeEnd() {
    if (!reading_.empty()) reading_.pop_back();
}

void Serializable::deserializeMember(const String& name, Serializable& member) {
    if (reading_.empty()) return;
    // A missing child leaves the member unchanged.
    if (const XmlElement* e = reading_.back()->child(name.utf8())) member.deserializeImp(*e);
}

void Serializable::insertValueToContainer(unsigned, const XmlElement&, const String&) {}

String serializeElements(const String& name, const String& className, const std::vector<String>& texts) {
    // Example: name "v", class "C" and texts {"a<b"} give <v type="C"><e>a&lt;b</e></v>. Quotes
    // are left as they are, since they appear only in element text.
    std::string xml = "<" + name.utf8() + " type=\"" + className.utf8() + "\">";
    for (const auto& t : texts) {
        std::string escaped;
        for (char c : t.utf8()) {
            if (c == '&') escaped += "&amp;";
            else if (c == '<') escaped += "&lt;";
            else if (c == '>') escaped += "&gt;";
            else escaped.push_back(c);
        }
        xml += "<e>" + escaped + "</e>";
    }
    xml += "</" + name.utf8() + ">";
    return String(xml);
}

std::vector<String> elementTexts(const XmlElement& element) {
    std::vector<String> texts;
    for (const auto& c : element.children)
        if (c.name == "e") texts.emplace_back(c.text);
    return texts;
}

}  // namespace vnt
