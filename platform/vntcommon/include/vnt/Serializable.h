#pragma once
// Common's serialization base. A class writes itself between serializeBegin and serializeEnd
// (members through serializeMember) and reads itself back from the element deserialize found.
//
// The XML: <name type="TYPE">members</name>; Common's arrays write their elements as <e>text</e>.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vnt/Export.h"
#include "vnt/String.h"

namespace vnt {

// One element of a parsed document.
struct VNT_API XmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    std::vector<XmlElement> children;
    const XmlElement* child(const std::string& childName) const;
};

class VNT_API Serializable {
public:
    virtual ~Serializable();
    virtual String serialize(const String& name);
    virtual void deserialize(const String& xml);
    virtual void deserializeImp(const XmlElement& element) = 0;
    virtual String serializeImp(const String& name) = 0;
    virtual void serializeBegin(const String& type, const String& name);
    virtual void serializeEnd();
    virtual String getSerializedXML();
    virtual void deserializeBegin(const XmlElement& element);
    virtual void deserializeEnd();
    virtual void insertValueToContainer(unsigned index, const XmlElement& element, const String& text);

    // The class name the type texts are made of.
    virtual String getClassName() const { return "Serializable"; }

protected:
    void serializeMember(const String& name, Serializable& member);
    void deserializeMember(const String& name, Serializable& member);
    static String escape(const String& text);

private:
    std::string xml_;
    std::vector<std::string> open_;
    std::vector<const XmlElement*> reading_;
};

// Common's own array instances serialize as lists of <e> elements.
VNT_API String serializeElements(const String& name, const String& className, const std::vector<String>& texts);
VNT_API std::vector<String> elementTexts(const XmlElement& element);

}  // namespace vnt
