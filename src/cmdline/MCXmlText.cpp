/*
 * Decodes UTF-8 strictly and uses that decoding to escape text for XML and to shorten it to 80
 * UTF-16 units. Both escape and cut80 walk their input through next, so any byte that does not
 * start a valid sequence is handled one byte at a time.
 */
#include "MCXmlText.h"

#include "runtime/StringUtil.h"

namespace vntrinc::MCXmlText {

namespace {

// U+FFFD, the Unicode replacement character.
constexpr char32_t REPLACEMENT = 0xFFFD;

// The code point at `at`, moving `at` past it; a byte that starts no valid sequence is REPLACEMENT.
char32_t next(std::string_view s, size_t& at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(at);
    // The length comes from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
    // 11110xxx is 4. A continuation byte or a byte of 0xF8 and above gives 0; for example, 0xC3 >>
    // 5 is 0x6, so length 2.
    size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (length == 1) {
        ++at;
        return b0;
    }
    // A sequence cut off by the end of the text yields one replacement and skips only its lead
    // byte, so the bytes after it are decoded again on their own.
    if (length == 0 || at + length > s.size()) {
        ++at;
        return REPLACEMENT;
    }
    // Keeps the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
    char32_t cp = b0 & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        unsigned char b = byte(at + i);
        if ((b & 0xC0) != 0x80) {
            ++at;
            return REPLACEMENT;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 decodes to
    // 0, which is below 0x80, so it is replaced.
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++at;
        return REPLACEMENT;
    }
    at += length;
    return cp;
}

bool allowedInXml(char32_t cp) {
    // Below 0x20, XML 1.0 allows only tab, line feed and carriage return.
    if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
    return cp != 0xFFFE && cp != 0xFFFF;
}

}  // namespace

std::string escape(std::string_view utf8, bool attribute) {
    std::string out;
    // Reserves an extra eighth of the input size for entity references.
    out.reserve(utf8.size() + utf8.size() / 8);
    for (size_t at = 0; at < utf8.size();) {
        char32_t cp = next(utf8, at);
        switch (cp) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // In element content, tab and line feed stay literal; a carriage return is always a
            // reference, in either mode.
            case '\t': out += attribute ? "&#9;" : "\t"; break;
            case '\n': out += attribute ? "&#10;" : "\n"; break;
            case '\r': out += "&#13;"; break;
            default: StringUtil::appendUtf8(out, allowedInXml(cp) ? cp : REPLACEMENT);
        }
    }
    return out;
}

// Returns the input's original bytes, neither escaped nor repaired; only the cut point comes from
// the decoding.
std::string cut80(std::string_view utf8) {
    constexpr size_t LIMIT = 80, KEEP = 77;
    size_t units = 0, keepEnd = 0;
    for (size_t at = 0; at < utf8.size();) {
        char32_t cp = next(utf8, at);
        // A code point at or above U+10000 takes two UTF-16 units.
        units += cp >= 0x10000 ? 2 : 1;
        // keepEnd is the byte end of the last code point still within 77 units. With 81 ASCII
        // characters it stops at 77 and the result is 77 bytes plus "..."; 80 characters come back
        // whole. A pair that would go from 76 to 78 units is left out, which gives 76 units plus
        // "...".
        if (units <= KEEP) keepEnd = at;
        if (units > LIMIT) return std::string(utf8.substr(0, keepEnd)) + "...";
    }
    return std::string(utf8);
}

}  // namespace vntrinc::MCXmlText
