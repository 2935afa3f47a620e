/*
 * Escapes attribute values and turns UTF-8 text into ISO-8859-1 bytes for device scripts, using
 * character references for what cannot be written directly; nextCodePoint decodes UTF-8 for
 * toLatin1.
 */
#include "XmlText.h"

namespace vntrinc::XmlText {

namespace {

std::string reference(char32_t cp) { return "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";"; }

// The code point at `at`, moving `at` past it; an invalid sequence yields its first byte.
char32_t nextCodePoint(std::string_view s, size_t& at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(at);
    // The lead byte gives the length: 1 below 0x80, and the prefixes 110, 1110 and 11110 give 2, 3
    // and 4; a continuation byte or a byte of 0xF8 and above gives 0 and is taken as itself.
    size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (length <= 1 || at + length > s.size()) {
        ++at;
        return b0;
    }
    char32_t cp = b0 & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        unsigned char b = byte(at + i);
        if ((b & 0xC0) != 0x80) {
            ++at;
            return b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms, values above U+10FFFF and surrogates are rejected. For example, C3 A9 gives
    // U+00E9, which toLatin1 writes as byte E9, while E2 82 AC gives U+20AC, written as "&#8364;".
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++at;
        return b0;
    }
    at += length;
    return cp;
}

}  // namespace

std::string escapeAttribute(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Bytes of 0x80 and above are copied, so UTF-8 sequences pass through unchanged.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    out += reference(static_cast<unsigned char>(c));
                else
                    out += c;
        }
    }
    return out;
}

std::string toLatin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        char32_t cp = nextCodePoint(utf8, at);
        if (cp <= 0xFF)
            out += static_cast<char>(static_cast<unsigned char>(cp));
        else
            out += reference(cp);
    }
    return out;
}

}  // namespace vntrinc::XmlText
