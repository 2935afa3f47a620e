#include <gtest/gtest.h>

#include "TestSupport.h"
#include "runtime/Exceptions.h"
#include "runtime/PropertiesFile.h"

using vntrinc::PropertiesFile;

TEST(PropertiesFile, Grammar) {
    struct Case {
        const char* text;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"a=b", "a", "b"},
        {"a:b", "a", "b"},
        {"a b", "a", "b"},
        {"  a  =  b  ", "a", "b  "},
        {"a\t:\tb", "a", "b"},
        {"a = = b", "a", "= b"},
        {"a b c", "a", "b c"},
        {"key\\=with\\:seps\\ and\\ blanks = v", "key=with:seps and blanks", "v"},
        {"a=line\\\n    continued", "a", "linecontinued"},
        {"a=one \\\n  two \\\r\n  three", "a", "one two three"},
        {"a=ends with backslash\\\\", "a", "ends with backslash\\"},
        {"a=\\t\\n\\r\\f", "a", "\t\n\r\f"},
        {"a=\\q\\\\", "a", "q\\"},
        {"a=\\u00e9t\\u00E9", "a", "\xC3\xA9t\xC3\xA9"},
        {"a=\\ud83d\\ude00", "a", "\xF0\x9F\x98\x80"},
        {"a=caf\xe9", "a", "caf\xC3\xA9"},  // Latin-1 byte
        {"emptykey", "emptykey", ""},
        {"a=", "a", ""},
        {"# a=comment\n! b=comment\n  c=real", "c", "real"},
        {"a=1\na=2", "a", "2"},
    };
    for (const Case& c : cases) {
        auto p = PropertiesFile::parse(c.text);
        EXPECT_EQ(p.get(c.key), std::optional<std::string>(c.value)) << c.text;
    }
}

TEST(PropertiesFile, CommentsCannotContinueAndOrderIsKept) {
    auto p = PropertiesFile::parse("#comment \\\nb=2\na=1\nb=3\n");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p.entries()[0], (std::pair<std::string, std::string>{"b", "3"}));
    EXPECT_EQ(p.entries()[1], (std::pair<std::string, std::string>{"a", "1"}));
}

TEST(PropertiesFile, BadInputIsAClearError) {
    try {
        PropertiesFile::parse("ok=1\nbad=\\u12G4\n", "x.properties");
        GTEST_FAIL();
    } catch (const vntrinc::IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "Malformed \\uxxxx encoding in x.properties at line 2.");
    }
    vntrtest::TempDir dir;
    EXPECT_THROW(PropertiesFile::load(dir / "missing.properties"), vntrinc::FileNotFoundException);
    EXPECT_THROW(PropertiesFile::load(dir.path()), vntrinc::IOException);
}
