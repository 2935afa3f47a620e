// Attribute escaping and the ISO-8859-1 encoding of generated script files.

#include <gtest/gtest.h>

#include "scripts/XmlText.h"

using namespace vntrinc;

// Only &, the double quote, < and >, plus tab, newline and carriage return as numeric references,
// are replaced; apostrophes, backslashes and bytes above 127 pass through unchanged.
TEST(XmlTextTest, EscapesOnlyWhatWouldChangeTheDocument) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"IDE\\DISKCORVANE\\5", "IDE\\DISKCORVANE\\5"},
        {"PCI\\VEN_8086&DEV_27C1", "PCI\\VEN_8086&amp;DEV_27C1"},
        {"x\" module=\"evil", "x&quot; module=&quot;evil"},
        {"<a>", "&lt;a&gt;"},
        {"tab\there\nline\r", "tab&#9;here&#10;line&#13;"},
        {"it's", "it's"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(XmlText::escapeAttribute(c.in), c.out) << c.in;
}

// Code points up to 255 become one byte (C3 A9 gives E9), higher ones decimal references (E2 82 AC
// gives 8364); lone, cut or overlong sequences are copied byte for byte.
TEST(XmlTextTest, EncodesLatin1AndReferencesTheRest) {
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xE9"},
        {"\xE2\x82\xAC 5", "&#8364; 5"},
        {"\xF0\x9F\x92\xBE", "&#128190;"},
        {"bad \xE9 byte", "bad \xE9 byte"},
        {"cut \xE2\x82", "cut \xE2\x82"},
        {"overlong \xC0\xAF", "overlong \xC0\xAF"},
    };
    for (const auto& c : cases) EXPECT_EQ(XmlText::toLatin1(c.in), c.out) << c.in;
}
