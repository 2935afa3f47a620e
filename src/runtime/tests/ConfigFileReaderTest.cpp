/*
 * Each test stages an installation, writes XML to its Configuration/config.xml and builds a
 * ConfigFileReader on it. The tests then check what reached Settings and the installation's log.
 * SetUp clears Settings first, so values from an earlier test cannot satisfy a later one.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "runtime/ConfigFileReader.h"
#include "runtime/Exceptions.h"
#include "runtime/Settings.h"

using namespace vntrinc;

namespace {
class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override { Settings::resetForTesting(); }
    // Building the reader is enough to apply the file, so the reader is not kept. The path is
    // returned for log lines that name the file.
    std::string apply(const std::string& xml) {
        std::string file = (staged / "Configuration/config.xml").string();
        vntrtest::writeFile(file, xml);
        ConfigFileReader reader(file);
        return file;
    }
    vntrtest::StagedInstallation staged;
};
}  // namespace

TEST_F(ConfigFile, EntriesOfAnyNameAndAttributeCase) {
    apply(R"(<?xml version="1.0"?>
<Anything>
  <Argument name="a.b" value="1"/>
  <Setting NAME="c.d" Value="2" extra="x"><Argument name="deep" value="ignored"/></Setting>
  <Argument name="no.value"/>
  <Argument name="e.f" value="3"/>
  <Argument name="e.f" value="4"/>
  <Argument name="user.dir" value="/elsewhere"/>
  <Argument name=" padded " value=" kept "/>
</Anything>)");
    // The root and element names do not matter, and attribute names match without regard to case.
    EXPECT_EQ(Settings::get("a.b"), "1");
    EXPECT_EQ(Settings::get("c.d"), "2");
    // An Argument nested inside another entry is not read.
    EXPECT_EQ(Settings::get("deep"), std::nullopt);
    EXPECT_EQ(Settings::get("no.value"), std::nullopt);
    // When a name repeats, the later entry wins.
    EXPECT_EQ(Settings::get("e.f"), "4");
    EXPECT_EQ(Settings::get("user.dir"), "/elsewhere");
    // Names and values are kept exactly as written, with no trimming.
    EXPECT_EQ(Settings::get(" padded "), " kept ");
    // An attribute other than name and value is logged and ignored, but the entry still applies.
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "IGNORING Element: Setting, attribute: extra, value: x"));
    EXPECT_TRUE(vntrtest::containsLine(
        staged.logFile(), "Ignoring VMArgument: -Dno.value, value = .  See file: " + (staged / "Configuration/config.xml").string()));
}

TEST_F(ConfigFile, LanguageEntryIsValidated) {
    struct Case { const char* name; const char* value; const char* stored; };
    // The Hong Kong and Macau codes, in any case, become lower-case "zh-tw". ZH-CN is kept exactly
    // as written. The underscore form and unknown codes become "en". The setting name is also
    // matched without regard to case, and the value is stored under the name as given.
    for (const Case& c : {Case{"vntrinc.language", "ZH-HK", "zh-tw"}, Case{"vntrinc.language", "zh-mo", "zh-tw"},
                          Case{"vntrinc.language", "ZH-CN", "ZH-CN"}, Case{"vntrinc.language", "zh_tw", "en"},
                          Case{"vntrinc.language", "xx", "en"}, Case{"VNTRINC.LANGUAGE", "sv", "en"}}) {
        apply(std::string("<c><Argument name=\"") + c.name + "\" value=\"" + c.value + "\"/></c>");
        EXPECT_EQ(Settings::get(c.name), c.stored) << c.name << "=" << c.value;
    }
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "Setting VMArgument: -DVNTRINC.LANGUAGE=en"));
}

// The file wins over the start-up definitions; one that loses is named in the log, one the file
// agrees with or leaves alone is not.
TEST_F(ConfigFile, AStartUpDefinitionThatLosesSaysSo) {
    // Only the leading -D definitions are taken. The first other argument, "-s", stops the scan,
    // so "-Dlate=x" is returned with the rest and is never a start-up definition.
    const auto rest = Settings::applyStartupDefinitions(
        {"-Dvntrinc.language=de", "-Dsame=1", "-Dkept=yes", "-s", "-Dlate=x"});
    EXPECT_EQ(rest, (std::vector<std::string>{"-s", "-Dlate=x"}));
    const std::string file = apply(
        "<c><Argument name=\"vntrinc.language\" value=\"en\"/><Argument name=\"same\" value=\"1\"/>"
        "<Argument name=\"late\" value=\"y\"/></c>");
    EXPECT_EQ(Settings::get("vntrinc.language"), "en");
    EXPECT_EQ(Settings::get("kept"), "yes");
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "The start-up definition -Dvntrinc.language=de is overridden by the value \"en\" of the configuration file " + file + "."));
    // A start-up definition is named in the log only when the file gives it a different value.
    // Here "same" matches its value and "kept" is absent from the file.
    EXPECT_FALSE(vntrtest::containsLine(staged.logFile(), "The start-up definition -Dsame"));
    EXPECT_FALSE(vntrtest::containsLine(staged.logFile(), "The start-up definition -Dlate"));
    EXPECT_FALSE(vntrtest::containsLine(staged.logFile(), "The start-up definition -Dkept"));
}

TEST_F(ConfigFile, MalformedFileChangesNothing) {
    Settings::set("a", "before");
    // The second Argument is never closed, so the document fails to parse. The well-formed first
    // entry is not applied either.
    apply("<c><Argument name=\"a\" value=\"after\"/><Argument name=\"b\" value=\"1\"></c>");
    EXPECT_EQ(Settings::get("a"), "before");
    EXPECT_EQ(Settings::get("b"), std::nullopt);
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "Error parsing"));
}

TEST_F(ConfigFile, PathWithoutXmlFallsBackToTheInstallationFile) {
    staged.writeConfig({{"from.default", "yes"}});
    vntrtest::writeFile(staged / "other.conf", "<c><Argument name=\"from.other\" value=\"yes\"/></c>");
    // A path that is not an XML file is rejected and the installation's Configuration/config.xml
    // is read in its place.
    ConfigFileReader reader((staged / "other.conf").string());
    EXPECT_EQ(Settings::get("from.other"), std::nullopt);
    EXPECT_EQ(Settings::get("from.default"), "yes");
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(),
                                       "The passed filepath: " + (staged / "other.conf").string() + " is not a valid xml file."));
    std::filesystem::remove(staged / "Configuration/config.xml");
    // With the installation's file also gone, a missing path only logs that no file is set, and
    // nothing is thrown.
    ConfigFileReader again((staged / "missing.xml").string());
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "No configuration file set."));
    // Only an absent path raises.
    EXPECT_THROW(ConfigFileReader{std::nullopt}, NullPointerException);
}
