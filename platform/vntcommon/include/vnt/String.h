#pragma once
// Common's text: UTF-8 inside; UTF-16 and 8-bit views for callers that want them.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vnt/Export.h"

namespace vnt {

template <class T>
class Array;

// An 8-bit text (Latin-1; characters beyond it become '?').
class VNT_API CString {
public:
    CString() = default;
    explicit CString(std::string bytes) : bytes_(std::move(bytes)) {}
    const char* c_str() const { return bytes_.c_str(); }
    operator const char*() const { return bytes_.c_str(); }
    size_t size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

class VNT_API String {
public:
    static constexpr size_t npos = std::string::npos;

    String() = default;
    String(const char* text) : text_(text ? text : "") {}
    String(std::string text) : text_(std::move(text)) {}
    String(const char16_t* ucs2);

    // Characters (code points), not bytes.
    size_t size() const;
    std::u16string getUCS2Buffer() const;
    CString getLowerByteString() const;
    const std::string& utf8() const { return text_; }
    const char* c_str() const { return text_.c_str(); }

    int compareNoCase(const String& other) const;  // 0 = equal
    size_t find(const String& what, size_t from = 0) const;  // byte position or npos
    String subString(size_t from, size_t count = npos) const;  // byte positions
    String& append(const String& more);
    void clear() { text_.clear(); }
    String& toLower();
    // Removes every white-space character.
    String& condense();
    // Parts between any of the separator characters; empty parts are dropped.
    std::vector<String> tokenize(const String& separators) const;
    // The bytes as upper-case hexadecimal text, two digits each.
    template <class Bytes>
    static String toHex(const Bytes& bytes) {
        std::string raw;
        for (size_t i = 0; i < bytes.size(); ++i) raw.push_back(static_cast<char>(bytes[i]));
        return toHexBytes(raw);
    }
    static String toHexBytes(const std::string& bytes);

    friend String operator+(const String& a, const String& b) { return String(a.text_ + b.text_); }
    String& operator+=(const String& more) { return append(more); }
    bool operator==(const String& o) const { return text_ == o.text_; }
    bool operator!=(const String& o) const { return text_ != o.text_; }
    bool operator<(const String& o) const { return text_ < o.text_; }

private:
    std::string text_;
};

// A number shown as text.
class VNT_API VNTValue {
public:
    explicit VNTValue(uint64_t number) : number_(number) {}
    // A real number (a frame rate, a share in percent), kept as the float or double it is.
    template <std::floating_point T>
    explicit VNTValue(T number)
        : number_(wholePart(static_cast<double>(number))), real_(static_cast<double>(number)),
          kind_(sizeof(T) == sizeof(float) ? Kind::Float : Kind::Double) {}
    static constexpr uint64_t NIL = ~0ull;
    // Decimal; the number that equals nilValue shows as "". A real number shows as the shortest
    // decimal that reads back as the same float or double, without exponent ("29.97", "12.5", "0");
    // the nil value is an integer and never matches it.
    String toString(uint64_t nilValue = NIL) const;
    // Upper-case hexadecimal digits without padding ("10DE"); withPrefix puts "0x" before them. A
    // real number shows its whole part (0 when negative or beyond 64 bits).
    String toHexString(bool withPrefix) const;

private:
    enum class Kind : uint8_t { Integer, Float, Double };
    static uint64_t wholePart(double number);
    uint64_t number_;
    double real_ = 0.0;
    Kind kind_ = Kind::Integer;
};

}  // namespace vnt

namespace vnt {
// A path as the modules write it ("\" or "/" between parts, ".\textures") as a Linux path.
VNT_API std::string nativePath(const String& path);
}  // namespace vnt
