// The one .properties reader: the cases where the test modules' old reader and the program's parted
// ways (line ends, bad escapes, a continuation at the end, lone surrogates), read the program's way.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/PropertiesText.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(PropertiesText, ReadsTheProgramsWay) {
    const std::string R = "\xEF\xBF\xBD";  // U+FFFD
    struct Case {
        const char* name;
        std::string text;
        Entries entries;
    };
    const Case cases[] = {
        {"lone CR ends a line", "a=1\rb=2\r", {{"a", "1"}, {"b", "2"}}},
        {"CR LF and LF", "a=1\r\nb=2\nc=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"continuation over a lone CR", "a=one \\\r  two", {{"a", "one two"}}},
        {"continuation at the end of the text", "a=1\nb=last\\", {{"a", "1"}, {"b", "last"}}},
        {"continuation on the last line ending", "b=last\\\n", {{"b", "last"}}},
        {"even backslashes end the line", "a=x\\\\\nb=2", {{"a", "x\\"}, {"b", "2"}}},
        {"comment lines do not continue", "#c \\\nb=2", {{"b", "2"}}},
        {"surrogate pair joined", "a=\\uD83D\\uDE00", {{"a", "\xF0\x9F\x98\x80"}}},
        {"lone high surrogate", "a=x\\uD83Dy", {{"a", "x" + R + "y"}}},
        {"high surrogate at the end", "a=\\uD83D", {{"a", R}}},
        {"lone low surrogate", "a=\\uDE00", {{"a", R}}},
        {"two highs", "a=\\uD83D\\uD83D\\uDE00", {{"a", R + "\xF0\x9F\x98\x80"}}},
        {"Latin-1 bytes", "k\xe9y=caf\xe9", {{"k\xC3\xA9y", "caf\xC3\xA9"}}},
        {"separators and escapes", "a\\=b\\ c : \\t\\q", {{"a=b c", "\tq"}}},
        {"order of first appearance, last value", "b=1\na=2\nb=3", {{"b", "3"}, {"a", "2"}}},
    };
    for (const Case& c : cases) {
        vntr::base::PropertiesText parsed = vntr::base::parsePropertiesText(c.text);
        EXPECT_EQ(parsed.error, "") << c.name;
        EXPECT_EQ(parsed.entries, c.entries) << c.name;
    }
}

// The line named is the one where the bad escape stands, a continuation line too.
TEST(PropertiesText, AMalformedEscapeRefusesTheWholeTextNamingItsLine) {
    struct Case {
        const char* text;
        int line;
    };
    const Case cases[] = {
        {"ok=1\nbad=\\u12G4\n", 2},
        {"ok=1\r\rbad=\\u12", 3},
        {"\\u00=key", 1},
        {"long=a\\\n  b\\\n  \\uZZZZ", 3},
        {"\nentry=a\\\n  b\\\n  c\\u1\n", 4},
        {"# c\nk=one \\\r\n  two \\\r  three \\\n\t\\u12\nnext=1", 5},
        {"k=\\uZZZZ \\\n  fine", 1},
        {"ke\\\n  \\uy=1", 2},
        {"fine=\\u0041\\\n  \\u0042\\\n  \\u00G3", 3},
        // Broken over two lines, an escape stands where its backslash is.
        {"k=\\u00\\\r\n  4G", 1},
    };
    for (const Case& c : cases) {
        vntr::base::PropertiesText parsed = vntr::base::parsePropertiesText(c.text, "x.properties");
        EXPECT_EQ(parsed.error, "Malformed \\uxxxx encoding in x.properties at line " + std::to_string(c.line) + ".") << c.text;
        EXPECT_EQ(parsed.errorLine, c.line) << c.text;
        EXPECT_TRUE(parsed.entries.empty()) << c.text;
    }
}

}  // namespace
