#include "StringUtil.h"

#include "base/TrustedLibrary.h"
#include "base/Utf8Text.h"

#include <dlfcn.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <memory>
#include <string>

namespace vntrinc::StringUtil {

namespace {
char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(p, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

#define VNTR_ICU_NAME2(x) #x
#define VNTR_ICU_NAME(x) VNTR_ICU_NAME2(x)

// ICU is opened at the first text that needs Unicode folding, not at start: the program's switches,
// keys and settings are ASCII, and a start that never meets another text maps neither the library
// nor its data. Opened by its full path in the system's library folder (as root, only when root
// alone can change it), never by a name the loader would search for; null when it cannot be opened.
struct CaseFolding {
    decltype(&ucasemap_open) open = nullptr;
    decltype(&ucasemap_close) close = nullptr;
    decltype(&ucasemap_utf8FoldCase) fold = nullptr;
};

const CaseFolding& caseFolding() {
    static const CaseFolding loaded = [] {
        CaseFolding f;
        std::string why;
        void* icu = vntr::base::openTrustedLibrary(VNTR_ICU_FOLDER "/libicuuc.so." U_ICU_VERSION_SHORT,
                                                   RTLD_NOW | RTLD_LOCAL, why);
        if (icu == nullptr) return f;
        f.open = reinterpret_cast<decltype(f.open)>(::dlsym(icu, VNTR_ICU_NAME(ucasemap_open)));
        f.close = reinterpret_cast<decltype(f.close)>(::dlsym(icu, VNTR_ICU_NAME(ucasemap_close)));
        f.fold = reinterpret_cast<decltype(f.fold)>(::dlsym(icu, VNTR_ICU_NAME(ucasemap_utf8FoldCase)));
        if (f.open == nullptr || f.close == nullptr || f.fold == nullptr) f = CaseFolding{};
        return f;
    }();
    return loaded;
}

// Full default case folding of valid UTF-8 (ß -> ss, final sigma -> sigma); the text unchanged when
// ICU cannot be had.
std::string foldUtf8(std::string_view s) {
    const CaseFolding& icu = caseFolding();
    if (icu.open == nullptr) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(icu.close)> map(icu.open("", U_FOLD_CASE_DEFAULT, &status), icu.close);
    if (U_FAILURE(status)) return std::string(s);
    const int32_t length = static_cast<int32_t>(s.size());
    // Folding grows a text by at most three times (one code unit into three).
    std::string out(s.size() * 3 + 4, '\0');
    int32_t written = icu.fold(map.get(), out.data(), static_cast<int32_t>(out.size()), s.data(), length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(static_cast<size_t>(written), '\0');
        written = icu.fold(map.get(), out.data(), static_cast<int32_t>(out.size()), s.data(), length, &status);
    }
    if (U_FAILURE(status)) return std::string(s);
    out.resize(static_cast<size_t>(written));
    return out;
}
}  // namespace

std::string toLower(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), lowerChar);
    return r;
}

std::string toUpper(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(), upperChar);
    return r;
}

std::string foldCase(std::string_view s) {
    if (isAscii(s)) return toLower(s);
    if (!isValidUtf8(s)) return std::string(s);
    return foldUtf8(s);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerChar(x) == lowerChar(y); });
    }
    if (!isValidUtf8(a) || !isValidUtf8(b)) return a == b;
    return foldUtf8(a) == foldUtf8(b);
}

bool containsIgnoreCase(std::string_view haystack, std::string_view needle) {
    return foldCase(haystack).find(foldCase(needle)) != std::string::npos;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string trim(std::string_view s) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::vector<std::string> split(std::string_view s, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(separator, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, at - start));
        start = at + 1;
    }
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    if (from.empty()) return s;
    size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
    return s;
}

void appendUtf8(std::string& out, char32_t cp) { vntr::base::appendUtf8(out, cp); }

std::string latin1ToUtf8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (unsigned char c : latin1) appendUtf8(out, c);
    return out;
}

}  // namespace vntrinc::StringUtil
