// Texts for files: valid UTF-8 comes back as it is, every byte outside a valid sequence becomes
// U+FFFD, one replacement per byte, so the rest of the text is kept.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/Utf8Text.h"

namespace {

TEST(ValidUtf8, ReplacesEachByteOutsideAValidSequence) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string in, out;
    };
    const Case cases[] = {
        {"ascii", "plain text\n", "plain text\n"},
        {"two, three and four bytes", "Ger\xC3\xA4t \xE2\x82\xAC \xF0\x9F\x98\x80", "Ger\xC3\xA4t \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"Latin-1 byte", "Ger\xE4t", "Ger" + R + "t"},
        {"stray continuation", "a\x80z", "a" + R + "z"},
        {"cut at the end", "a\xE2\x82", "a" + R + R},
        {"overlong slash", "\xC0\xAF", R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"0xFF", "\xFF\xFE", R + R},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vntr::base::validUtf8(c.in), c.out) << c.name;
        EXPECT_EQ(vntr::base::isValidUtf8(c.in), c.in == c.out) << c.name;
        EXPECT_TRUE(vntr::base::isValidUtf8(c.out)) << c.name;
    }
}

// A text handed on as a C string keeps what follows a NUL: each NUL becomes U+FFFD.
TEST(WithoutNul, ReplacesEachNulAndNothingElse) {
    const std::string R = "\xEF\xBF\xBD";
    EXPECT_EQ(vntr::base::withoutNul(std::string("\0Disk error", 11)), R + "Disk error");
    EXPECT_EQ(vntr::base::withoutNul(std::string("a\0\0b\0", 5)), "a" + R + R + "b" + R);
    EXPECT_EQ(vntr::base::withoutNul("Ger\xC3\xA4t \xFF"), "Ger\xC3\xA4t \xFF");
    EXPECT_EQ(vntr::base::withoutNul(""), "");
}

// What the log may quote of outside text: short, one line, valid UTF-8.
TEST(Excerpt, IsShortOneLineAndEscaped) {
    const std::pair<std::string, std::string> rows[] = {
        {"<r>yes</r>", "<r>yes</r>"},
        {"a\nb\r\tc\\", "a\\nb\\r\\tc\\\\"},
        {std::string("\0\x1b\x7f", 3), "\\x00\\x1b\\x7f"},
        {"Ger\xC3\xA4t \xE2\x82\xAC", "Ger\xC3\xA4t \xE2\x82\xAC"},
        {"\xC3(\xFF\xE2\x82", "\\xc3(\\xff\\xe2\\x82"},
        {"\xC0\xAF", "\\xc0\\xaf"},
        {std::string(300, 'a'), std::string(200, 'a') + "..."},
    };
    for (const auto& [bytes, expected] : rows) EXPECT_EQ(vntr::base::excerpt(bytes), expected);
    EXPECT_EQ(vntr::base::excerpt("abcdef", 3), "abc...");
}

}  // namespace
