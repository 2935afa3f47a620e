// Comparing texts ignoring case: Unicode case folding for valid UTF-8, bytes for anything else.

#include <gtest/gtest.h>

#include "runtime/StringUtil.h"

using namespace vntrinc;

TEST(StringUtil, ComparesIgnoringCaseByUnicodeCaseFolding) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Read Test", "READ TEST", true},
        {"Read Test", "Read Tests", false},
        {"", "", true},
        {"Prüfe", "PRÜFE", true},
        {"Ärger", "ärger", true},
        {"Öl und Übel", "öL UND üBEL", true},
        {"Prüfe", "Prufe", false},                // an umlaut is not its base letter
        {"Straße", "STRASSE", true},              // full folding: ß is ss
        {"STRAẞE", "straße", true},               // capital sharp s
        {"Straße", "STRASE", false},
        {"ΣΟΦΟΣ", "σοφος", true},                 // final sigma folds like sigma
        {"Ελληνικά", "ΕΛΛΗΝΙΚΆ", true},
        {"Ελληνικά", "ΕΛΛΗΝΙΚΑ", false},          // the accent stays
        {"Kelvin \u212A", "kelvin k", true},      // Kelvin sign folds to k
        {"Dİsk", "Disk", false},                  // dotted capital I folds to i + dot, not i
        {"ABC\xff", "ABC\xff", true},             // not UTF-8: bytes
        {"ABC\xff", "abc\xff", false},
        {"Pr\xc3", "PR\xc3", false},              // cut-off sequence
        {"\xc3\x9c", "\xc3\xbc", true},           // the same Ü/ü as escapes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(StringUtil::equalsIgnoreCase(c.a, c.b), c.equal);
        EXPECT_EQ(StringUtil::equalsIgnoreCase(c.b, c.a), c.equal);
        // The folding is a key: equal ignoring case exactly when the foldings are equal.
        EXPECT_EQ(StringUtil::foldCase(c.a) == StringUtil::foldCase(c.b), c.equal);
    }
    EXPECT_EQ(StringUtil::foldCase("Straße ΣΟΦΟΣ"), "strasse σοφοσ");
    EXPECT_EQ(StringUtil::foldCase("Bad\xff Byte"), "Bad\xff Byte");
    EXPECT_TRUE(StringUtil::containsIgnoreCase("Prüfe den LESEKOPF", "prüfe den lese"));
    // Codes and keys keep their A-Z rules.
    EXPECT_EQ(StringUtil::toUpper("zh_tw"), "ZH_TW");
    EXPECT_EQ(StringUtil::toLower("ÄRGER"), "Ärger");
}
