/*
 * Keeps text as UTF-8 bytes and works on it code point by code point through a lenient decoder
 * that counts each malformed byte as one character. Conversion to and from UTF-16 joins and splits
 * surrogate pairs, and lowering covers only ASCII and Latin-1 capitals. find and subString work on
 * byte offsets, not characters. VNTValue formats its number as decimal, fixed-point or hex.
 */
#include "vnt/String.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "Utf8.h"

namespace vnt {

namespace {
// Decodes one UTF-8 sequence at i; malformed bytes count as one character each.
char32_t next(const std::string& s, size_t& i) {
    auto c = static_cast<unsigned char>(s[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // A sequence that would run past the end is not decoded; only the lead byte is returned, so a
    // trailing "\xC3" counts as one character.
    if (extra > 0 && i + extra >= s.size()) {
        ++i;
        return c;
    }
    // The lead byte keeps its low 6 - extra bits, masked by 0x1F, 0x0F or 0x07 for two-, three-
    // and four-byte sequences.
    char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        // A byte that is not a continuation byte ends the attempt, and only the lead byte is
        // consumed.
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        // For C3 A9 this gives (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += extra + 1;
    return cp;
}

void put(std::string& out, char32_t cp) { detail::appendUtf8(out, cp); }

char32_t lowerOf(char32_t c) {
    if (c < 0x80) return static_cast<char32_t>(std::tolower(static_cast<int>(c)));
    // Example: 0xC9 becomes 0xE9, while 0xD7 inside that range is left as is.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;  // Latin-1 capitals
    return c;
}
}  // namespace

String::String(const char16_t* ucs2) {
    if (ucs2 == nullptr) return;
    for (size_t i = 0; ucs2[i] != 0; ++i) {
        char32_t c = ucs2[i];
        // Reading ucs2[i + 1] stays in bounds: at the last unit it is the terminating zero, which
        // is not a low surrogate. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a lone
        // surrogate is passed on as is.
        if (c >= 0xD800 && c <= 0xDBFF && ucs2[i + 1] >= 0xDC00 && ucs2[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (ucs2[i + 1] - 0xDC00);
            ++i;
        }
        put(text_, c);
    }
}

size_t String::size() const {
    size_t n = 0;
    // Counts code points by decoding the whole text, so each call takes time linear in its length.
    for (size_t i = 0; i < text_.size(); ++n) next(text_, i);
    return n;
}

std::u16string String::getUCS2Buffer() const {
    std::u16string out;
    for (size_t i = 0; i < text_.size();) {
        char32_t c = next(text_, i);
        // Splits the code point back into a pair, so 0x1F600 gives D83D DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

CString String::getLowerByteString() const {
    std::string out;
    for (size_t i = 0; i < text_.size();) {
        char32_t c = next(text_, i);
        // Code points above 0xFF become '?'.
        out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    }
    return CString(out);
}

int String::compareNoCase(const String& other) const {
    String a(*this), b(other);
    a.toLower();
    b.toLower();
    // Compares the lowered UTF-8 bytes and reduces the result to -1, 0 or 1.
    return a.text_.compare(b.text_) < 0 ? -1 : a.text_ == b.text_ ? 0 : 1;
}

// from and the result are byte offsets, with npos when the text is absent.
size_t String::find(const String& what, size_t from) const { return text_.find(what.text_, from); }

String String::subString(size_t from, size_t count) const {
    // A start at or past the end gives an empty string, and a count past the end is cut short by
    // substr. Offsets are bytes, so a cut may split a sequence.
    if (from >= text_.size()) return String();
    return String(text_.substr(from, count));
}

String& String::append(const String& more) {
    text_ += more.text_;
    return *this;
}

String& String::toLower() {
    std::string out;
    for (size_t i = 0; i < text_.size();) put(out, lowerOf(next(text_, i)));
    text_ = std::move(out);
    return *this;
}

String& String::condense() {
    std::string out;
    // Drops every byte that isspace reports, anywhere in the text.
    for (char c : text_)
        if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
    text_ = std::move(out);
    return *this;
}

std::vector<String> String::tokenize(const String& separators) const {
    std::vector<String> parts;
    size_t start = 0;
    while (start <= text_.size()) {
        size_t end = text_.find_first_of(separators.text_, start);
        if (end == std::string::npos) end = text_.size();
        // Empty pieces are dropped, so "a,,b," with "," gives {"a", "b"} and an empty text gives
        // none; each separator is a single byte.
        if (end > start) parts.emplace_back(text_.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

String String::toHexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        // The high half comes first, in upper case, so byte 0x0A gives "0A".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return String(out);
}

uint64_t VNTValue::wholePart(double number) {
    // Negative values, NaN and values of 2^64 or more give 0; NaN fails both comparisons.
    return number >= 0.0 && number < 18446744073709551616.0 ? static_cast<uint64_t>(number) : 0;
}

String VNTValue::toString(uint64_t nilValue) const {
    if (kind_ != Kind::Integer) {
        char text[512];  // the widest double in fixed notation has 309 digits before the point
        const std::to_chars_result r =
            kind_ == Kind::Float
                ? std::to_chars(text, text + sizeof text, static_cast<float>(real_), std::chars_format::fixed)
                : std::to_chars(text, text + sizeof text, real_, std::chars_format::fixed);
        return String(std::string(text, r.ptr));
    }
    // An integer equal to nilValue stands for no value and prints as an empty string.
    if (number_ == nilValue) return String();
    return String(std::to_string(number_));
}

String VNTValue::toHexString(bool withPrefix) const {
    char text[24];
    // Upper case with no leading zeros, so 255 gives "0xFF" or "FF".
    std::snprintf(text, sizeof text, "%s%llX", withPrefix ? "0x" : "", static_cast<unsigned long long>(number_));
    return String(text);
}

}  // namespace vnt

namespace vnt {
std::string nativePath(const String& path) {
    std::string p = path.utf8();
    // Backslashes become slashes; nothing else changes.
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}
}  // namespace vnt
