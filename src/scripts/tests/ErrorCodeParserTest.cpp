// The error-code reader: the shipped sample, the row rules, per-reader tables and a full table.

#include <gtest/gtest.h>

#include "MachineTestSupport.h"
#include "TestSupport.h"
#include "runtime/Settings.h"
#include "scripts/ErrorCodeParser.h"

using namespace vntrinc;
namespace fs = std::filesystem;

namespace {

using Text = std::optional<std::string>;

class ErrorCodeParserTest : public ::testing::Test {
protected:
    void SetUp() override { Settings::set("vntrinc.home", staged.root().string()); }
    void write(const std::string& name, const std::string& text) const { staged.write(name, text); }

    vntrtest::StagedInstallation staged;
};

}  // namespace

TEST_F(ErrorCodeParserTest, ShippedSample) {
    Settings::remove("vntrinc.home");
    fs::copy_file(vntrtest::installTree() / "Configuration/ErrorCodes.csv", staged / "Configuration/ErrorCodes.csv");
    ErrorCodeParser parser;
    parser.setFile("Configuration/ErrorCodes.csv");
    EXPECT_EQ(parser.getErrorCode("vntrsmart", "0"), "HDD-0100");
    EXPECT_EQ(parser.getErrorDescription("vntrsmart", "0"), "SMART Status Test");
    EXPECT_EQ(parser.getErrorCode("VNTRDVDRAMDRIVE", " 3 "), "DVD-0004");
    EXPECT_EQ(parser.getErrorCode("vntrsmart", "7"), "----");
    EXPECT_EQ(machinetest::logLines(staged.logFile(), "Error code file :  " + (staged / "Configuration/ErrorCodes.csv").string()).size(), 1u);
}

// Lines are trimmed, blank ones skipped; an empty column keeps its place; missing columns read "nada"
// ("---" for the code); columns after the fourth are ignored; lookups trim and ignore case.
TEST_F(ErrorCodeParserTest, RowsAndLookups) {
    write("codes.csv",
          "MOD,3,Memory test,E12\n"
          "\n"
          "  \t\n"
          "  DISK,,Name without index,E7  \r\n"
          "ONLY\n"
          "NET,1,,\n"
          "A,2,Two,E2,extra,more\n"
          ",,Orphan,E0\n");
    ErrorCodeParser parser;
    EXPECT_EQ(parser.getErrorCode("MOD", "3"), std::nullopt) << "no file yet";
    EXPECT_EQ(parser.getErrorDescription("MOD", "3"), std::nullopt);
    parser.setFile("/codes.csv");

    struct Case {
        Text module, index, code, description;
    } cases[] = {
        {"MOD", "3", "E12", "Memory test"},
        {" mod ", "3", "E12", "Memory test"},
        {"DISK", "nada", "E7", "Name without index"},
        {"ONLY", "nada", "---", "nada"},
        {"NET", "1", "---", "nada"},
        {"A", "2", "E2", "Two"},
        {"nada", "nada", "E0", "Orphan"},
        {"MOD", "4", "----", std::nullopt},
        {"", "3", "---", std::nullopt},
        {"MOD", std::nullopt, "---", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module.value_or("none") + "/" + c.index.value_or("none"));
        EXPECT_EQ(parser.getErrorCode(c.module, c.index), c.code);
        EXPECT_EQ(parser.getErrorDescription(c.module, c.index), c.description);
    }
    EXPECT_EQ(parser.processLine(""), 0);
    EXPECT_EQ(parser.processLine(std::nullopt), 0);
    EXPECT_EQ(parser.processLine("x,y"), 1);
}

// Each reader answers from its own table, and loading another file forgets the earlier rows.
TEST_F(ErrorCodeParserTest, TablesArePerReaderAndClearedOnLoad) {
    write("first.csv", "M,1,First,E1\nM,2,Second,E2\n");
    write("second.csv", "M,2,Other,X2\n");
    ErrorCodeParser one, two;
    one.setFile("/first.csv");
    two.setFile("/second.csv");
    EXPECT_EQ(one.getErrorCode("M", "2"), "E2");
    EXPECT_EQ(two.getErrorCode("M", "2"), "X2");
    EXPECT_EQ(two.getErrorCode("M", "1"), "----");

    one.setFile("/second.csv");
    EXPECT_EQ(one.getErrorCode("M", "1"), "----");
    EXPECT_EQ(one.getErrorCode("M", "2"), "X2");
    one.setFile("/missing.csv");
    EXPECT_EQ(one.getErrorCode("M", "2"), "----");
}

// A table holds 300 rows: the 301st is reported on standard error and not read, and a search
// through the full table without a match answers "---".
TEST_F(ErrorCodeParserTest, FullTable) {
    std::string text;
    for (int i = 0; i < 301; ++i) text += "M," + std::to_string(i) + ",Test " + std::to_string(i) + ",E" + std::to_string(i) + "\n";
    write("many.csv", text);
    ErrorCodeParser parser;
    ::testing::internal::CaptureStderr();
    parser.setFile("/many.csv");
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("ErrorCodeParser.processFile: the table holds 300 rows; the rest is not read"), std::string::npos) << errors;
    EXPECT_EQ(parser.getErrorCode("M", "299"), "E299");
    EXPECT_EQ(parser.getErrorCode("M", "300"), "---");
}
