#pragma once
// Text of the XML files the program writes by hand (device scripts): attribute values escaped and
// the document encoded in ISO-8859-1.

#include <string>
#include <string_view>

namespace vntrinc::XmlText {

// An attribute value for a double-quoted attribute: "&", "<", ">" and the quotation mark become
// entity references, and tab, line feed, carriage return and other control characters character
// references (a reader would otherwise fold them into blanks). Other text is kept as it is, so an
// ordinary value is written unchanged. UTF-8 in, UTF-8 out.
std::string escapeAttribute(std::string_view utf8);

// UTF-8 text as ISO-8859-1 bytes; a character beyond U+00FF becomes a character reference. A byte
// that starts no valid UTF-8 sequence is taken as the ISO-8859-1 character of that byte.
std::string toLatin1(std::string_view utf8);

}  // namespace vntrinc::XmlText
