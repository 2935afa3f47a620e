/*
 * Declares a closed set of name constants for results.xml. Only the statics defined alongside can
 * exist: the constructor is private and copying is deleted, so every reference held anywhere
 * points at one of them, and equality is identity.
 */
#pragma once
// The element and attribute names of results.xml. Constants compare by identity.

#include <optional>
#include <string>

namespace vntrinc {

// Nothing outside the class can make or copy an instance, which keeps address comparison
// meaningful.
class MCXMLResultsConstantsEnum {
public:
    static const MCXMLResultsConstantsEnum ELEMENT_RESULTS;
    static const MCXMLResultsConstantsEnum ELEMENT_TEST;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_TEST_NAME;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_STATUS;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_COL1;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_COL2;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_COL3;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_LINE1;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_LINE2;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_CANCEL_BTN;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_TIMEOUT;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_DESC;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_DEV;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_PERCENT;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_RESULT;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_RESULT_ICON;
    static const MCXMLResultsConstantsEnum ATTRIBUTE_ERROR_CODE;

    // The reference stays valid for the whole program, since every instance is a static constant.
    const std::string& toString() const { return value; }

    // Compares addresses, not text, so the same text held elsewhere never compares equal.
    bool operator==(const MCXMLResultsConstantsEnum& o) const { return this == &o; }
    MCXMLResultsConstantsEnum(const MCXMLResultsConstantsEnum&) = delete;
    MCXMLResultsConstantsEnum& operator=(const MCXMLResultsConstantsEnum&) = delete;

private:
    // NullPointerException naming "value" for none.
    explicit MCXMLResultsConstantsEnum(const std::optional<std::string>& value);
    // Set once by the constructor and never changed.
    std::string value;
};

}  // namespace vntrinc
