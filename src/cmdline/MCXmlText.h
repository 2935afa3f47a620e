#pragma once
// Texts of the XML files that the headless mode writes for its front end. Names and messages come
// from the engine and the test modules, so any text may hold markup characters or bytes that are
// not UTF-8; every value goes through escape() so that a reader gets the text back unchanged.

#include <string>
#include <string_view>

namespace vntrinc::MCXmlText {

// The text for an attribute value (attribute) or element content: "&", "<", ">", the quotation
// mark and the apostrophe become entity references. In an attribute tab, line feed and carriage
// return become character references (a reader would fold them into blanks). Characters that XML
// cannot carry (other control characters) and bytes that are not UTF-8 become U+FFFD.
std::string escape(std::string_view utf8, bool attribute = true);

// At most 80 characters counted in UTF-16 code units: a longer text becomes its first 77 and
// "..."; a character is never split.
std::string cut80(std::string_view utf8);

}  // namespace vntrinc::MCXmlText
