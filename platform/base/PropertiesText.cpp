#include "base/PropertiesText.h"

#include <unordered_map>

#include "base/Utf8Text.h"

namespace vntr::base {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A logical line: its natural lines joined, escapes kept, with where each natural line's part
// starts in the text and that line's number, so that an error names the line where it stands.
struct LogicalLine {
    std::string text;
    // Pairs of the offset in text where a natural line's part begins and that line's 1-based
    // number, in ascending offset.
    std::vector<std::pair<size_t, int>> parts;

    int lineAt(size_t offset) const {
        int line = parts.front().second;
        for (const auto& [start, number] : parts)
            if (start <= offset) line = number;
        return line;
    }
};

// Splits the text into logical lines: comments and blank lines dropped, continuations joined.
std::vector<LogicalLine> logicalLines(std::string_view text) {
    std::vector<LogicalLine> lines;
    size_t pos = 0;
    int lineNo = 0;
    LogicalLine current;
    bool continuing = false;
    // Running on to pos == size lets a continuation on a final line ending in a line break read
    // one more, empty, natural line and so still be kept.
    while (pos <= text.size()) {
        if (pos == text.size() && !continuing) break;
        size_t end = text.find_first_of("\r\n", pos);
        std::string_view natural = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        ++lineNo;
        if (end == std::string_view::npos) {
            // A position past the end marks that the last natural line, which had no line break,
            // has been read.
            pos = text.size() + 1;
        } else {
            pos = end + 1;
            // "\r\n" counts as one break; a lone '\r' or '\n' each ends a line.
            if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        }
        size_t b = 0;
        while (b < natural.size() && isBlank(natural[b])) ++b;
        natural = natural.substr(b);
        if (!continuing) {
            // Only a line that starts a logical line can be a comment; a continued part starting
            // with '#' is kept as text.
            if (natural.empty() || natural[0] == '#' || natural[0] == '!') continue;
            current = LogicalLine();
        }
        current.parts.emplace_back(current.text.size(), lineNo);
        // An odd number of trailing backslashes continues the line.
        size_t slashes = 0;
        while (slashes < natural.size() && natural[natural.size() - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 1) {
            current.text.append(natural.substr(0, natural.size() - 1));
            continuing = true;
            // No natural line follows, so the joined text is kept as it stands.
            if (pos > text.size()) {  // continuation at end of file
                lines.push_back(std::move(current));
                continuing = false;
            }
            continue;
        }
        current.text.append(natural);
        lines.push_back(std::move(current));
        continuing = false;
    }
    return lines;
}

// Unescapes a key or value; input bytes are Latin-1, output UTF-8. False on a malformed \u escape,
// with bad at its backslash.
bool unescape(std::string_view s, std::string& out, size_t& bad) {
    out.clear();
    out.reserve(s.size());
    // A high surrogate waiting for its low half; flushHigh writes U+FFFD for one left unpaired.
    char16_t pendingHigh = 0;
    auto flushHigh = [&] {
        if (pendingHigh != 0) {
            appendUtf8(out, 0xFFFD);
            pendingHigh = 0;
        }
    };
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c != '\\') {
            flushHigh();
            appendUtf8(out, static_cast<unsigned char>(c));
            continue;
        }
        if (++i >= s.size()) break;  // a lone trailing backslash stands for nothing
        c = s[i];
        if (c == 'u') {
            int v = 0;
            for (int k = 0; k < 4; ++k) {
                int h = (i + 1 + k < s.size()) ? hexValue(s[i + 1 + k]) : -1;
                if (h < 0) {
                    // i is on the 'u', so the backslash is one before it.
                    bad = i - 1;
                    return false;
                }
                v = v * 16 + h;
            }
            i += 4;
            auto unit = static_cast<char16_t>(v);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                flushHigh();
                pendingHigh = unit;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF && pendingHigh != 0) {
                char32_t cp = 0x10000 + ((static_cast<char32_t>(pendingHigh) - 0xD800) << 10) + (unit - 0xDC00);
                pendingHigh = 0;
                appendUtf8(out, cp);
            } else {
                flushHigh();
                // A low surrogate with no high one before it becomes U+FFFD.
                appendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
            }
            continue;
        }
        flushHigh();
        switch (c) {
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'f': out += '\f'; break;
            // Any other escaped character stands for itself: "\=" gives '=', "\\" gives '\'.
            default: appendUtf8(out, static_cast<unsigned char>(c)); break;
        }
    }
    flushHigh();
    return true;
}

}  // namespace

PropertiesText parsePropertiesText(std::string_view text, const std::string& origin) {
    PropertiesText result;
    std::unordered_map<std::string, size_t> index;
    for (const LogicalLine& logical : logicalLines(text)) {
        const std::string& line = logical.text;
        size_t keyEnd = 0;
        bool escaped = false;
        for (; keyEnd < line.size(); ++keyEnd) {
            char c = line[keyEnd];
            if (escaped) {
                escaped = false;
                continue;
            }
            if (c == '\\') {
                escaped = true;
                continue;
            }
            if (c == '=' || c == ':' || isBlank(c)) break;
        }
        size_t valueStart = keyEnd;
        while (valueStart < line.size() && isBlank(line[valueStart])) ++valueStart;
        // Only one separator is taken after the blanks: "k = = v" has the value "= v".
        if (valueStart < line.size() && (line[valueStart] == '=' || line[valueStart] == ':')) {
            ++valueStart;
            while (valueStart < line.size() && isBlank(line[valueStart])) ++valueStart;
        }
        std::string key, value;
        size_t bad = 0;  // where a malformed escape stands in the logical line
        bool read = unescape(std::string_view(line).substr(0, keyEnd), key, bad);
        if (read) {
            read = unescape(std::string_view(line).substr(valueStart), value, bad);
            // Turns an offset within the value into one within the logical line, for lineAt.
            bad += valueStart;
        }
        if (!read) {
            const int lineNo = logical.lineAt(bad);
            // On a malformed escape the result holds only the error, with no entries.
            result.entries.clear();
            result.error = "Malformed \\uxxxx encoding in " + origin + " at line " + std::to_string(lineNo) + ".";
            result.errorLine = lineNo;
            return result;
        }
        auto it = index.find(key);
        // A later value replaces an earlier one of the same key in place, keeping the first
        // entry's position.
        if (it != index.end()) {
            result.entries[it->second].second = std::move(value);
            continue;
        }
        index.emplace(key, result.entries.size());
        result.entries.emplace_back(std::move(key), std::move(value));
    }
    return result;
}

}  // namespace vntr::base
