/*
 * Tests the process-wide settings store and the accessors built on it. Every test starts from
 * Settings::resetForTesting, and the Accessors fixture also stages an installation with a
 * configuration on disk. The table test works one row at a time: it stores or removes a setting,
 * calls the accessor, and compares both the answer and the setting's value afterwards. It then
 * restores whatever the setting held before, so no row sees another row's value. Further tests
 * cover the customer fallback, the log path fallbacks, start-up definitions taken from an argument
 * list, the platform seeds and POSIX locale parsing.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"
#include "runtime/Exceptions.h"
#include "runtime/Installation.h"
#include "runtime/Settings.h"
#include "runtime/VMArgumentsManager.h"

using namespace vntrinc;
using VM = VMArgumentsManager;

namespace {

// One row: a setting's stored value (nullopt = absent), the accessor's answer as text, and what
// the setting holds afterwards.
struct Row {
    // Name of the setting the row writes and reads back; the trace message uses it to tell which
    // row failed.
    const char* setting;
    // nullopt makes the loop remove the setting instead of storing a value.
    std::optional<std::string> stored;
    // Wraps the call and turns its answer into text, so one string column serves accessors that
    // return names, booleans or language codes.
    std::function<std::string()> accessor;
    std::string expected;
    // Shows whether the accessor writes a normalised value back: "LOG4J" for the logger ends as
    // "log4j", and "TRUE" for the redirect setting ends as "false". Other accessors leave the
    // stored text untouched, such as "FALSE" for detailed information.
    std::optional<std::string> after;
};

// Gives booleans the same text form as the expected column.
std::string b(bool v) { return v ? "true" : "false"; }

class Accessors : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before staging, so each test starts from the seeded store and not from values a
        // previous test left behind.
        Settings::resetForTesting();
        // A configuration that the localisation service (started by some accessors) can read.
        staged.writeConfig({{"vntrinc.customer", "generic"}});
        staged.write("Resources/qel.properties", "title=t\n");
    }
    // Installation folder on disk for the test; the log path test relies on its Logging folder and
    // its configuration.
    vntrtest::StagedInstallation staged;
};

}  // namespace

TEST_F(Accessors, TableOfRules) {
    const std::vector<Row> rows = {
        {"vntrinc.customer", "KVO_RSS", [] { return VM::getCustomer().getName(); }, "kvo_rss", "KVO_RSS"},
        {"vntrinc.customer", "Norvane", [] { return VM::getCustomer().getName(); }, "norvane", "Norvane"},
        {"vntrinc.customer", "xyz", [] { return VM::getCustomer().getName(); }, "generic", "generic"},
        {"vntrinc.customer", "kvo_rss", [] { return b(VM::isCustomerToRunInLinuxEnvironment()); }, "true", "kvo_rss"},
        {"vntrinc.customer", "Linux", [] { return b(VM::isCustomerToRunInLinuxEnvironment()); }, "true", "Linux"},
        {"vntrinc.customer", "generic", [] { return b(VM::isCustomerToRunInLinuxEnvironment()); }, "false", "generic"},
        {"vntrinc.customer", std::nullopt, [] { return b(VM::isCustomerToRunInLinuxEnvironment()); }, "false", std::nullopt},
        {"vntrinc.logger", "LOG4J", [] { return VM::getLogger().toString(); }, "log4j", "log4j"},
        {"vntrinc.logger", std::nullopt, [] { return VM::getLogger().toString(); }, "log4j", "log4j"},
        {"vntrinc.logger", "none", [] { return VM::getLogger().toString(); }, "none", "none"},
        {"vntrinc.redirect.standard.error", "TRUE", [] { return b(VM::shouldRedirectStandardError()); }, "false", "false"},
        {"vntrinc.redirect.standard.error", "true", [] { return b(VM::shouldRedirectStandardError()); }, "true", "true"},
        {"vntrinc.redirect.standard.error", std::nullopt, [] { return b(VM::shouldRedirectStandardError()); }, "false", "false"},
        {"collect.detailed.information", "", [] { return b(VM::isCollectingDetailedInformation()); }, "true", ""},
        {"collect.detailed.information", "FALSE", [] { return b(VM::isCollectingDetailedInformation()); }, "false", "FALSE"},
        {"collect.detailed.information", std::nullopt, [] { return b(VM::isCollectingDetailedInformation()); }, "true", std::nullopt},
        {"adv.test.running.page", "", [] { return b(VM::isAdvTestRunningPage()); }, "true", ""},
        {"adv.test.running.page", "False", [] { return b(VM::isAdvTestRunningPage()); }, "false", "False"},
        {"device.information.link", "True", [] { return b(VM::showDeviceInformationLink()); }, "false", "True"},
        {"device.information.link", "true", [] { return b(VM::showDeviceInformationLink()); }, "true", "true"},
        {"refresh.device.link", "True", [] { return b(VM::useRefreshDeviceLink()); }, "true", "True"},
        {"refresh.device.link", "", [] { return b(VM::useRefreshDeviceLink()); }, "false", ""},
        {"old.event.log", "TRUE", [] { return b(VM::useOldEventLogFormat()); }, "true", "TRUE"},
        {"multiple.pass", "True", [] { return b(VM::isUsingMultiplePassCount()); }, "true", "True"},
        {"multiple.pass", "yes", [] { return b(VM::isUsingMultiplePassCount()); }, "false", "yes"},
        {"vntrinc.language", "ZH", [] { return VM::getOmrelLanguage(); }, "zh-cn", "ZH"},
        {"vntrinc.language", "zh_TW", [] { return VM::getOmrelLanguage(); }, "zh-tw", "zh_TW"},
        {"vntrinc.language", "zh-tw", [] { return VM::getOmrelLanguage(); }, "zh-tw", "zh-tw"},
        {"vntrinc.language", "de", [] { return VM::getOmrelLanguage(); }, "de", "de"},
        {"vntrinc.language", "", [] { return VM::getOmrelLanguage(); }, "en", ""},
        {"vntrinc.language", std::nullopt, [] { return VM::getOmrelLanguage(); }, "en", std::nullopt},
        {"vntrinc.customer.variant", std::nullopt, [] { return VM::getCustomerVariant(); }, "", std::nullopt},
        {"vntrinc.customer.variant", "ux", [] { return VM::getCustomerVariant(); }, "ux", "ux"},
    };
    // Initialise the localisation service first, so its start does not touch the rows' settings.
    Settings::set("vntrinc.customer", "generic");
    // Setting the customer and asking for the variant before the loop puts any start-up work here.
    // It also checks the empty-variant baseline that the absent-variant row expects.
    ASSERT_EQ(VM::getCustomerVariant(), "");
    for (const Row& row : rows) {
        // Adds the setting and its stored value to every failure message; an absent value shows as
        // "<absent>".
        SCOPED_TRACE(std::string(row.setting) + " = " + row.stored.value_or("<absent>"));
        // Captured before the row changes anything, so the restore below puts it back or removes
        // the setting again if it was absent.
        std::optional<std::string> saved = Settings::get(row.setting);
        if (row.stored)
            Settings::set(row.setting, *row.stored);
        else
            Settings::remove(row.setting);
        // Example: "vntrinc.language" stored as "zh_TW" must answer "zh-tw" while the setting
        // keeps "zh_TW", so this accessor normalises only its answer.
        EXPECT_EQ(row.accessor(), row.expected);
        // Compares optionals. An absent expected value means the accessor must not create the
        // setting: an absent customer asked through the Linux check stays absent, while an absent
        // logger ends as "log4j".
        EXPECT_EQ(Settings::get(row.setting), row.after);
        // Restores the value from before the row, so a normalised value written by one row never
        // reaches the next.
        if (saved) Settings::set(row.setting, *saved); else Settings::remove(row.setting);
    }
}

// Without config.xml nothing names the customer: the generic one, as for an unknown name, instead of
// a start-up that ends on a null.
TEST_F(Accessors, AbsentCustomerIsTheGenericOne) {
    Settings::remove("vntrinc.customer");
    // Compares addresses, so the accessor must return the GENERIC instance itself and not an equal
    // copy; the setting is also rewritten to "generic".
    EXPECT_TRUE(&VM::getCustomer() == &VM::Customer::GENERIC);
    EXPECT_EQ(Settings::get("vntrinc.customer"), "generic");
}

TEST_F(Accessors, CustomersAreIdentities) {
    // Mixed case still gives the KVO_RSS identity, so the name match ignores case.
    Settings::set("vntrinc.customer", "kvo_RSS");
    EXPECT_TRUE(&VM::getCustomer() == &VM::Customer::KVO_RSS);
    EXPECT_TRUE(VM::Customer::isCustomerKVORSS());
    // The service centre's text is not its member name.
    EXPECT_EQ(VM::Customer::SERVICE_CENTER.toString(), "qz");
}

TEST_F(Accessors, LogPathsFallBackToTheInstallationThenTheWorkingFolder) {
    // Named file that is not a folder: replaced by the installation's Logging folder.
    Settings::set("vntrinc.log.output", (staged / "Logging/log4j.properties").string());
    // A file inside the Logging folder gives back the folder.
    EXPECT_EQ(VM::getLogOutputPath(), (staged / "Logging").string());
    // With the folder gone, a path that does not exist falls back to "." as the working folder.
    std::filesystem::remove_all(staged / "Logging");
    Settings::set("vntrinc.log.output", "/does/not/exist");
    EXPECT_EQ(VM::getLogOutputPath(), ".");
    // A configuration file that does not exist anywhere is marked invalid.
    Settings::set("vntrinc.log4j.configuration.file", (staged / "missing.properties").string());
    EXPECT_EQ(VM::getLog4jConfigurationFile(), std::nullopt);
    // A missing configuration file gives nullopt, and the setting is overwritten with the marker
    // "INVALID".
    EXPECT_EQ(Settings::get("vntrinc.log4j.configuration.file"), "INVALID");
}

TEST(Settings, StartupDefinitionsAreTakenOffTheFront) {
    Settings::resetForTesting();
    // Only leading -D arguments are applied. "-Da.b=x=y" splits at the first '=' and gives "x=y",
    // and "-Dempty" without '=' stores an empty value. The first argument without -D ("-s") ends
    // the scan, so "-Dlate=1" is returned and not applied.
    auto rest = Settings::applyStartupDefinitions({"-Dvntrinc.logger=none", "-Da.b=x=y", "-Dempty", "-s", "-Dlate=1"});
    EXPECT_EQ(rest, (std::vector<std::string>{"-s", "-Dlate=1"}));
    EXPECT_EQ(Settings::get("vntrinc.logger"), "none");
    EXPECT_EQ(Settings::get("a.b"), "x=y");
    EXPECT_EQ(Settings::get("empty"), "");
    EXPECT_EQ(Settings::get("late"), std::nullopt);
}

// The environment is changed before the reset because seeding happens at the reset.
TEST(Settings, PlatformSeedsWithoutTheEnvironment) {
    ::setenv("VNTR_SECRET_TOKEN", "s3cret", 1);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    Settings::resetForTesting();
    // LC_ALL "de_DE.UTF-8" yields language "de" and country "DE".
    EXPECT_EQ(Settings::get("user.language"), "de");
    EXPECT_EQ(Settings::get("user.country"), "DE");
    EXPECT_EQ(Settings::get("line.separator"), "\n");
    EXPECT_EQ(Settings::get("os.name"), "Linux");
    EXPECT_TRUE(Settings::get("user.dir").has_value());
    // No entry may contain the value of the unrelated variable set above, so environment variables
    // are not copied into the store.
    for (const auto& [name, value] : Settings::entries()) EXPECT_EQ(value.find("s3cret"), std::string::npos) << name;
}

TEST(Settings, PosixLocaleNames) {
    struct Case { const char* in; const char* lang; const char* country; };
    // "C", "POSIX" and "C.UTF-8" all give "en" with no country. A lowercase country ("pt_br")
    // becomes "BR", a "@latin" modifier is dropped, and a bare language gives an empty country.
    for (const Case& c : {Case{"de_DE.UTF-8", "de", "DE"}, Case{"C", "en", ""}, Case{"POSIX", "en", ""},
                          Case{"C.UTF-8", "en", ""}, Case{"pt_br", "pt", "BR"}, Case{"fr", "fr", ""},
                          Case{"sr_RS@latin", "sr", "RS"}}) {
        auto l = parsePosixLocale(c.in);
        EXPECT_EQ(l.language, c.lang) << c.in;
        EXPECT_EQ(l.country, c.country) << c.in;
    }
}
