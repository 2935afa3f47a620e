#include "vnt/Properties.h"

#include <fstream>
#include <sstream>

#include "Utf8.h"
#include "base/ReadFile.h"

namespace vnt {

namespace {
void putUtf8(std::string& out, char32_t cp) { detail::appendUtf8(out, cp); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Unescapes a key or value (Latin-1 in, UTF-8 out); surrogate pairs of \u escapes are joined.
std::string unescape(const std::string& s) {
    std::string out;
    unsigned pendingHigh = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        unsigned cp;
        if (c == '\\' && i + 1 < s.size()) {
            char e = s[++i];
            if (e == 'u') {
                int v = 0;
                bool ok = i + 4 < s.size();
                for (int k = 1; k <= 4 && ok; ++k) {
                    int h = hexValue(s[i + k]);
                    if (h < 0) ok = false;
                    else v = v * 16 + h;
                }
                if (!ok) {
                    out.push_back('u');
                    continue;
                }
                i += 4;
                cp = static_cast<unsigned>(v);
            } else {
                cp = static_cast<unsigned char>(e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 'f' ? '\f' : e);
            }
        } else {
            cp = static_cast<unsigned char>(c);
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            pendingHigh = cp;
            continue;
        }
        if (cp >= 0xDC00 && cp <= 0xDFFF && pendingHigh) {
            cp = 0x10000 + ((pendingHigh - 0xD800) << 10) + (cp - 0xDC00);
        }
        pendingHigh = 0;
        putUtf8(out, cp);
    }
    return out;
}
}  // namespace

Properties Properties::read(const std::filesystem::path& file) {
    // A plain file within a bound: a link to a device or a pipe must not hang or fill the module.
    std::string text;
    if (!vntr::base::readRegularFile(file, MAX_FILE_BYTES, text)) return Properties();
    return parse(text);
}

Properties Properties::parse(const std::string& text) {
    Properties p;
    std::istringstream in(text);
    std::string logical;
    bool continuing = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t b = 0;
        while (b < line.size() && blank(line[b])) ++b;
        line = line.substr(b);
        if (!continuing && (line.empty() || line[0] == '#' || line[0] == '!')) continue;
        size_t slashes = 0;
        for (size_t i = line.size(); i > 0 && line[i - 1] == '\\'; --i) ++slashes;
        continuing = slashes % 2 == 1;
        if (continuing) line.pop_back();
        logical += line;
        if (continuing) continue;
        // The key ends at the first unescaped separator.
        size_t i = 0;
        for (; i < logical.size(); ++i) {
            if (logical[i] == '\\') { ++i; continue; }
            if (logical[i] == '=' || logical[i] == ':' || blank(logical[i])) break;
        }
        std::string key = logical.substr(0, i);
        while (i < logical.size() && blank(logical[i])) ++i;
        if (i < logical.size() && (logical[i] == '=' || logical[i] == ':')) ++i;
        while (i < logical.size() && blank(logical[i])) ++i;
        p.entries_[unescape(key)] = unescape(logical.substr(i));
        logical.clear();
    }
    return p;
}

std::optional<std::string> Properties::get(const std::string& key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

}  // namespace vnt
