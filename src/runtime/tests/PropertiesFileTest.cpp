/*
 * Checks how PropertiesFile turns text into key and value pairs: separators, escapes, continuation
 * lines, comments, order and duplicates. It also checks which errors bad text raises and at which
 * line, and which files load refuses before reading. parse works on text in memory and takes an
 * optional name used in its messages. load reads a path and applies the file checks first. Each
 * table test runs every row and labels a failing expectation with its input.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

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
    // The key ends at the first unescaped =, : or blank, and blanks around the separator are
    // dropped, but trailing blanks of the value are kept. For example, "  a  =  b  " gives b
    // followed by two spaces. Only one separator is consumed, so "a = = b" gives "= b".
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
    // A backslash ends a comment line without continuing it, so b=2 is read as an entry. A
    // repeated key keeps its first position but takes the last value, which is why b stays first
    // with 3.
    auto p = PropertiesFile::parse("#comment \\\nb=2\na=1\nb=3\n");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p.entries()[0], (std::pair<std::string, std::string>{"b", "3"}));
    EXPECT_EQ(p.entries()[1], (std::pair<std::string, std::string>{"a", "1"}));
}

TEST(PropertiesFile, BadInputIsAClearError) {
    try {
        // G is not a hex digit. The message carries the given file name and the line of the bad
        // escape, counted from one.
        PropertiesFile::parse("ok=1\nbad=\\u12G4\n", "x.properties");
        GTEST_FAIL();
    } catch (const vntrinc::IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "Malformed \\uxxxx encoding in x.properties at line 2.");
    }
    vntrtest::TempDir dir;
    // A missing file raises FileNotFoundException, while a folder path fails with the more general
    // IOException.
    EXPECT_THROW(PropertiesFile::load(dir / "missing.properties"), vntrinc::FileNotFoundException);
    EXPECT_THROW(PropertiesFile::load(dir.path()), vntrinc::IOException);
}

// A bad escape is reported at the line where it stands, a continuation line too.
TEST(PropertiesFile, ABadEscapeIsReportedAtItsOwnLine) {
    const std::pair<const char*, int> cases[] = {
        {"a=1\nb=\\uZZZZ", 2},
        {"\nentry=a\\\n  b\\\n  c\\u1\n", 4},
        {"k=one \\\r\n  two \\\r\n  \\u12", 3},
        {"ke\\\n  \\uy=1\nother=2", 2},
        {"k=\\uZZZZ \\\n  fine", 1},
    };
    for (const auto& [text, line] : cases) {
        try {
            PropertiesFile::parse(text, "x.properties");
            // ADD_FAILURE rather than GTEST_FAIL, so the loop goes on to the remaining rows.
            ADD_FAILURE() << "read: " << text;
        } catch (const vntrinc::IllegalArgumentException& e) {
            EXPECT_EQ(std::string(e.what()), "Malformed \\uxxxx encoding in x.properties at line " + std::to_string(line) + ".")
                << text;
        }
    }
    vntrtest::TempDir dir;
    vntrtest::writeFile(dir / "bundle.properties", "title=Vantrel\nhelp=first \\\n  second \\\n  \\u00XY third\n");
    try {
        PropertiesFile::load(dir / "bundle.properties");
        ADD_FAILURE() << "the bundle was read";
    } catch (const vntrinc::IllegalArgumentException& e) {
        EXPECT_EQ(std::string(e.what()), "Malformed \\uxxxx encoding in " + (dir / "bundle.properties").string() + " at line 4.");
    }
}

// Profiler.properties, Customization.properties and the bundles are read by root: what is put in
// their place (a named pipe, a device, a huge file, a link) is refused at once with the reason, and
// never hangs the program or fills its memory.
TEST(PropertiesFile, OnlyAPlainFileWithinTheBoundIsLoaded) {
    vntrtest::TempDir dir;
    vntrtest::writeFile(dir / "plain.properties", "key=value\n");
    ASSERT_EQ(::mkfifo((dir / "pipe.properties").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "plain.properties", dir / "link.properties");
    // A link to a device is refused as a link, just like the link to the plain file, so a link is
    // refused whatever it points to.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.properties");
    {
        // Sparse: only its size counts.
        std::ofstream huge(dir / "huge.properties");
        // Seeking to MAX_FILE_SIZE and writing four bytes puts the size just past the bound, which
        // the expected message gives as 4194304 bytes.
        huge.seekp(static_cast<std::streamoff>(PropertiesFile::MAX_FILE_SIZE));
        huge << "x=1\n";
    }
    struct Case {
        const char* file;
        const char* failure;
    };
    for (const Case& c : {Case{"plain.properties", "no failure"},
                          Case{"pipe.properties", "it is not a plain file"},
                          Case{"link.properties", "it is a link"},
                          Case{"zero.properties", "it is a link"},
                          Case{"huge.properties", "it is larger than 4194304 bytes"}}) {
        // failureOf gives "no failure" when nothing is thrown, else the exception kind and
        // message, and these are compared whole.
        std::string failure = vntrtest::failureOf([&] { PropertiesFile::load(dir / c.file); });
        if (std::string(c.failure) == "no failure") {
            EXPECT_EQ(failure, "no failure") << c.file;
        } else {
            EXPECT_EQ(failure, "IOException: " + (dir / c.file).string() + " (" + c.failure + ")") << c.file;
        }
    }
    // value_or("-") turns a missing key into a failed comparison rather than an exception.
    EXPECT_EQ(PropertiesFile::load(dir / "plain.properties").get("key").value_or("-"), "value");
}
