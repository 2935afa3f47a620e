/*
 * Checks and repairs UTF-8 text: sequenceAt decodes one sequence and gives its length, or 0 where
 * none starts, and isValidUtf8, validUtf8 and excerpt walk a text with it, advancing by that
 * length or by a single byte on 0. appendUtf8 encodes a code point, and withoutNul replaces NUL
 * bytes with the same U+FFFD sequence validUtf8 inserts.
 */
#include "base/Utf8Text.h"

namespace vntr::base {

namespace {

// The length of the valid sequence at `at`, or 0 when the byte there starts none.
std::size_t sequenceAt(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(at);
    if (b0 < 0x80) return 1;
    // The lead byte's high bits give the length: 110xxxxx two, 1110xxxx three, 11110xxx four; a
    // continuation byte (10xxxxxx) or 0xF8 and above starts none, nor does a sequence cut by the
    // text's end.
    const std::size_t length = (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > s.size()) return 0;
    // Keeps the lead byte's payload bits: for length 2 the mask is 0xFF >> 3 = 0x1F, for length 4
    // it is 0xFF >> 5 = 0x07.
    char32_t cp = b0 & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(at + i);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest code point each length may encode; below it a sequence is overlong, so C0 80,
    // which decodes to 0, is refused.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = sequenceAt(text, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::string validUtf8(std::string_view text) {
    // A valid text is returned whole without rebuilding it byte by byte.
    if (isValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = sequenceAt(text, at);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Only the failing lead byte is replaced, so a valid sequence right after a cut one is
            // kept.
            ++at;
        } else {
            out.append(text.substr(at, n));
            at += n;
        }
    }
    return out;
}

std::string withoutNul(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

std::string excerpt(std::string_view bytes, std::size_t length) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    std::size_t shown = 0, at = 0;
    // `shown` counts characters, not bytes: a multibyte sequence or an escape counts as one.
    for (; at < bytes.size() && shown < length; ++shown) {
        const auto c = static_cast<unsigned char>(bytes[at]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t n = sequenceAt(bytes, at)) {
            out.append(bytes.substr(at, n));
            at += n;
            // `at` has already moved past the whole sequence, so the shared increment below is
            // skipped.
            continue;
        } else {
            out += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        }
        ++at;
    }
    // "..." marks only a cut: it is added when bytes remain unread.
    if (at < bytes.size()) out += "...";
    return out;
}

}  // namespace vntr::base
