/*
 * Tests the snapshot tool's command-line option parsing, its help text, and the XML filter parser
 * that decides which device types and properties are shown. The Options cases give argument lists
 * to SnapshotCommandLineParser and check the option it chooses. Wrong lists go to
 * SysInfoSnapShot::getSnapshotOptions, where the test checks the exit code, the single dialog
 * shown and the logged error. The Filter fixture writes each XML body into a temporary folder and
 * reads the parser's container back as (capability, ordered properties) pairs, so a whole expected
 * result can be compared at once. A last test checks that text order follows UTF-16 code units,
 * not bytes or case-folded letters.
 */
#include "SnapshotTestSupport.h"

#include "runtime/Exceptions.h"
#include "runtime/Msg.h"

using namespace snapshottest;

namespace {

class Options : public SnapshotFixture {};

class Filter : public SnapshotFixture {
protected:
    // Rewrites the same filter.xml on each call, so a case in a loop only ever sees its own body.
    // It returns entries in the container's order, with each entry's properties as
    // getOrderedProperties gives them.
    std::vector<std::pair<std::string, std::vector<std::string>>> parse(const std::string& xml) {
        vntrtest::writeFile(dir / "filter.xml", xml);
        ProfileFilterParser parser(dir / "filter.xml");
        std::vector<std::pair<std::string, std::vector<std::string>>> entries;
        for (auto& c : parser.getContainer()) entries.emplace_back(c.getCapability(), c.getOrderedProperties());
        return entries;
    }
    // Held by the fixture, so each test gets its own folder for parse and for the refusal files.
    vntrtest::TempDir dir;
};

}  // namespace

TEST_F(Options, ValidListsAndTheOptionTheyChoose) {
    struct Case {
        std::vector<std::string> args;
        std::string given;
        // Kept as a pointer because the parser returns a reference to a singleton enumerator, and
        // the check compares addresses, not names.
        const CommandLineOptionsEnum* option;
    } cases[] = {
        {{}, "", &CommandLineOptionsEnum::NO_OPTIONS()},
        {{"-R"}, "-R", &CommandLineOptionsEnum::RUN_ONCE()},
        {{"-r"}, "-r", &CommandLineOptionsEnum::RUN_ONCE()},
        {{""}, "", &CommandLineOptionsEnum::NO_OPTIONS()},
        {{"-h"}, "-h", &CommandLineOptionsEnum::COMMAND_LINE_HELP()},
    };
    for (const auto& c : cases) {
        SnapshotCommandLineParser parser(c.args);
        EXPECT_EQ(parser.getGivenOption(), c.given);
        // The given option is streamed into the failure message because the loop sets no trace of
        // its own.
        EXPECT_EQ(&parser.getCommandOption(), c.option) << c.given;
    }
}

// A wrong list: the error line with the failure's text, the dialog with the typed command, -5.
TEST_F(Options, WrongListsEndWithBadArgsAfterTheDialog) {
    struct Case {
        std::vector<std::string> args;
        std::string failure;
        // The dialog body is "snapshot" followed by each argument and a space, untrimmed. For
        // example {"-x", "-r"} gives "snapshot -x -r ", and " -r" gives two spaces. When an
        // unknown flag comes first, only that flag is named.
        std::string message;
    } cases[] = {
        {{"-x"}, "UnsupportedOperationException: Unknown snapshot option: -x", "snapshot -x "},
        {{"-r", "-r"}, "UnsupportedOperationException: Only one snapshot option may be given: snapshot -r -r ",
         "snapshot -r -r "},
        {{"-x", "-r"}, "UnsupportedOperationException: Unknown snapshot option: -x", "snapshot -x -r "},
        {{" -r"}, "UnsupportedOperationException: Unknown snapshot option:  -r", "snapshot  -r "},
    };
    for (const auto& c : cases) {
        // Dialogs build up in the fixture's ui across cases, so clearing here keeps the size check
        // at exactly one for this case.
        ui->dialogs.clear();
        EXPECT_EQ(exitCodeOf([&] { SysInfoSnapShot::getSnapshotOptions(c.args); }), -5);
        ASSERT_EQ(ui->dialogs.size(), 1u);
        EXPECT_EQ(ui->dialogs[0].title, "Unknown snapshot option");
        EXPECT_EQ(ui->dialogs[0].message, c.message);
        EXPECT_EQ(ui->dialogs[0].buttons, std::vector<std::string>{"OK"});
        // Only the prefix and the exception text are matched, so the line shows the exception's
        // type and message after the fixed lead-in.
        EXPECT_FALSE(logLines("Snapshot command line error parsing: " + c.failure).empty()) << c.failure;
    }
}

TEST_F(Options, HelpListsTheOptionsInTheirOrder) {
    std::string help = CommandLineOptionsEnum::getHelp();
    // rfind with position 0 is a prefix test: the help must start with the heading block.
    EXPECT_EQ(help.rfind("Vantrel System Snapshot\nVersion: 1.00.000\n\nOptions:\n\n", 0), 0u) << help;
    size_t h = help.find("-h -- Describes the options.\nsnapshot -h\n\n\tDescribes the options.\n\n");
    size_t r = help.find("-r -- Runs as the start-up entry.\nsnapshot -r\n\n\t");
    // The no-option block has an empty flag, so it starts right after a newline with " -- ", and
    // its usage line ends in "snapshot " with a trailing space.
    size_t none = help.find("\n -- Opens the snapshot window.\nsnapshot \n\n\t");
    ASSERT_NE(h, std::string::npos) << help;
    ASSERT_NE(r, std::string::npos) << help;
    ASSERT_NE(none, std::string::npos) << help;
    EXPECT_LT(h, r);
    EXPECT_LT(r, none);
    // A parser built from an empty list must return exactly the enumeration's help text.
    EXPECT_EQ(SnapshotCommandLineParser({}).getHelp(), help);
}

TEST_F(Filter, EntriesFollowTheDisplayRules) {
    using Entries = std::vector<std::pair<std::string, std::vector<std::string>>>;
    struct Case {
        const char* name;
        std::string body;
        // From the cases: needDisplayed counts for any value except absent, empty or "false" in
        // any case. Properties read before a counted type are lost, and several Properties
        // elements merge. Keys are sorted, with their text kept as written. A later counted type
        // replaces an earlier one, and a type left with no counted key yields no entry.
        Entries expected;
    } cases[] = {
        {"keys sorted, type kept exactly",
         R"(<Device><DeviceType needDisplayed="true">HardDrive</DeviceType><Properties>
            <Key needDisplayed="1">Firmware</Key><Key needDisplayed="yes">Capacity</Key><Key> x</Key></Properties></Device>)",
         {{"HardDrive", {"Capacity", "Firmware"}}}},
        {"no or false attribute drops the device",
         R"(<Device><DeviceType>CPU</DeviceType><Properties><Key needDisplayed="y">A</Key></Properties></Device>
            <Device><DeviceType needDisplayed="FALSE">CPU</DeviceType><Properties><Key needDisplayed="y">A</Key></Properties></Device>
            <Device><DeviceType needDisplayed="">CPU</DeviceType><Properties><Key needDisplayed="y">A</Key></Properties></Device>)",
         {}},
        {"properties before the type are lost; two properties elements join",
         R"(<Device><Properties><Key needDisplayed="y">Lost</Key></Properties><DeviceType needDisplayed="y">CPU</DeviceType>
            <properties><KEY needDisplayed="y">B</KEY></properties><Properties><Key needDisplayed="false">C</Key><Key needDisplayed="y">A</Key></Properties></Device>)",
         {{"CPU", {"A", "B"}}}},
        {"a type without a counted key is dropped",
         R"(<Device><DeviceType needDisplayed="y">CPU</DeviceType><Properties><Key>A</Key></Properties></Device>)", {}},
        {"lower-case device is not read, other names in any case are",
         R"(<device><DeviceType needDisplayed="y">CPU</DeviceType><Properties><Key needDisplayed="y">A</Key></Properties></device>
            <Device><DEVICETYPE needDisplayed="y">Memory</DEVICETYPE><Properties><Key needDisplayed="y"> Blank </Key></Properties></Device>)",
         {{"Memory", {" Blank "}}}},
        {"a later counted type replaces the earlier",
         R"(<Device><DeviceType needDisplayed="y">CPU</DeviceType><DeviceType needDisplayed="y">Memory</DeviceType><Properties><Key needDisplayed="y">A</Key></Properties></Device>)",
         {{"Memory", {"A"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each body is wrapped in a declared Filter root so that it can hold several Device
        // elements.
        EXPECT_EQ(parse("<?xml version=\"1.0\"?><Filter>" + c.body + "</Filter>"), c.expected);
    }
}

TEST_F(Filter, UnusableFilesAreRefused) {
    // failureOf gives "ExceptionType: message". For a missing file the message is the localized
    // text with the path appended.
    EXPECT_EQ(vntrtest::failureOf([&] { ProfileFilterParser p(dir / "none.xml"); }), "FileNotFoundException: " + Msg::getString("Exception.fileMissing") + (dir / "none.xml").string());
    vntrtest::writeFile(dir / "bad.xml", "<Filter><Device>");
    EXPECT_NE(vntrtest::failureOf([&] { ProfileFilterParser p(dir / "bad.xml"); }).find("is not well-formed XML"),
              std::string::npos);
    // A self-closing DeviceType has no text, and the parser refuses that as well as unclosed
    // elements.
    vntrtest::writeFile(dir / "empty.xml", "<Filter><Device><DeviceType needDisplayed=\"y\"/></Device></Filter>");
    EXPECT_NE(vntrtest::failureOf([&] { ProfileFilterParser p(dir / "empty.xml"); }).find("does not begin with text"),
              std::string::npos);
    // An empty optional is refused with a NullPointerException that names the parameter.
    EXPECT_EQ(vntrtest::failureOf([] { ProfileFilterConstanst c(std::nullopt); }),
              "NullPointerException: The variable \"value\" cannot be null.");
    EXPECT_EQ(vntrtest::failureOf([] { DeviceTypePropertyContainer c(std::string("CPU"), std::nullopt); }),
              "NullPointerException: The variable \"displayProperties\" cannot be null.");
}

TEST(SortOrder, TextsCompareByUtf16CodeUnits) {
    // U+FF21 (fullwidth A) is one unit 0xFF21; U+1F600 is the surrogate pair D83D DE00: it sorts first.
    EXPECT_TRUE(utf16Less("\xF0\x9F\x98\x80", "\xEF\xBC\xA1"));
    EXPECT_FALSE(utf16Less("\xEF\xBC\xA1", "\xF0\x9F\x98\x80"));
    // 'B' is 0x42 and 'a' is 0x61, so the uppercase letter sorts first: there is no case folding.
    EXPECT_TRUE(utf16Less("B", "a"));
}
