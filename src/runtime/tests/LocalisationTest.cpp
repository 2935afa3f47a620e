/*
 * Tests how Msg builds its texts from the staged Resources bundles: customer file first, then
 * language file, then the default qel.properties. It also checks how the language and country
 * settings are worked out and logged. SetUp fixes the operating-system locale, clears Settings and
 * writes the default bundle that every test relies on.
 */
#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "runtime/Exceptions.h"
#include "runtime/Locale.h"
#include "runtime/Msg.h"
#include "runtime/ResourceBundle.h"
#include "runtime/Settings.h"

using namespace vntrinc;
using vntrtest::containsLine;

namespace {
class Localisation : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LC_ALL", "de_DE.UTF-8", 1);
        Settings::resetForTesting();
        staged.write("Resources/qel.properties",
                     "title=Default title\nonly.default=from default\noverridden=default text\nempty.key=not empty\n");
    }
    vntrtest::StagedInstallation staged;
};
}  // namespace

TEST_F(Localisation, CustomerLanguageDefaultAndPlaceholder) {
    staged.writeConfig({{"vntrinc.customer", "Kvo_Rss"}, {"vntrinc.language", "ZH-HK"}});
    staged.write("Resources/qel_zh-tw.properties", "title=Language title\noverridden=language text\n");
    staged.write("Resources/qel$kvo_rss_zh-tw.properties",
                 "overridden=customer \\u00e9 text \\\n    continued\nempty.key=\n");

    // The escape is decoded to UTF-8 bytes. The continuation joins "text " with "continued".
    EXPECT_EQ(Msg::getString("overridden"), "customer \xC3\xA9 text continued");
    EXPECT_EQ(Msg::getString("title"), "Language title");
    // An empty value in the customer file overrides the default bundle's text rather than falling
    // through.
    EXPECT_EQ(Msg::getString("empty.key"), "");
    EXPECT_EQ(Msg::getString("only.default"), "from default");
    // A missing key gives a placeholder naming it. Asking twice logs twice, as the count of 2
    // below confirms.
    EXPECT_EQ(Msg::getString("no.such.key"), "<key=\"no.such.key\"/>");
    EXPECT_EQ(Msg::getString("no.such.key"), "<key=\"no.such.key\"/>");

    EXPECT_EQ(Msg::getLanguage(), "zh-tw");
    EXPECT_EQ(Msg::getCountry(), "");
    EXPECT_EQ(Settings::get("vntrinc.language"), "zh-tw");
    EXPECT_EQ(Settings::get("vntrinc.country"), "");
    EXPECT_EQ(Settings::get("user.language"), "zh-tw");
    // The setting keeps the configured case, while the log line for it shows lower case.
    EXPECT_EQ(Settings::get("vntrinc.customer"), "Kvo_Rss");

    auto lines = vntrtest::readLines(staged.logFile());
    for (const char* expected :
         {"language: zh-tw", "country: ", "user.language is zh-tw", "vntrinc.language is zh-tw", "vntrinc.country is ",
          "vntrinc.customer is kvo_rss", "Loaded default bundle: Resources/qel, Locale: ",
          "Loaded language bundle: Resources/qel_zh-tw, Locale: ",
          "Loaded customer properties file: Resources/qel$kvo_rss_zh-tw, Locale: ",
          "The file \"new.properties\" could not be loaded.",
          "The key \"no.such.key\" could not be found in any resource bundle."}) {
        EXPECT_TRUE(containsLine(staged.logFile(), expected)) << expected;
    }
    int warnings = 0;
    for (const auto& l : lines) warnings += l.find("\"no.such.key\" could not be found") != std::string::npos;
    EXPECT_EQ(warnings, 2);
    // The test value is looked up under "TestResult." plus its argument, which no bundle here
    // holds.
    EXPECT_EQ(Msg::getLocalizedTestValue(std::string("PASSED")), "<key=\"TestResult.PASSED\"/>");
}

TEST_F(Localisation, OperatingSystemLocaleWhenNoLanguageIsSet) {
    staged.writeConfig({{"vntrinc.customer", "generic"}});
    staged.write("Resources/qel_de.properties", "title=Titel\n");
    staged.write("Resources/qel_de_de_DE.properties", "title=Titel DE\n");
    staged.write("Resources/qel$generic_de.properties", "x=1\n");
    staged.write("Resources/qel$new.properties", "only.new=neu\n");
    // With no language configured, the locale from LC_ALL applies. The title comes from the more
    // specific qel_de_de_DE file, even though the log names Resources/qel_de as the language
    // bundle.
    EXPECT_EQ(Msg::getString("title"), "Titel DE");
    // The qel$new file is read alongside the others and supplies keys that none of them hold.
    EXPECT_EQ(Msg::getString("only.new"), "neu");
    EXPECT_EQ(Msg::getLanguage(), "de");
    EXPECT_EQ(Msg::getCountry(), "DE");
    EXPECT_EQ(Settings::get("vntrinc.language"), "de");
    EXPECT_EQ(Settings::get("user.language"), "de");
    EXPECT_EQ(Locale::getDefault().toString(), "de_DE");
    EXPECT_TRUE(containsLine(staged.logFile(), "Loaded language bundle: Resources/qel_de, Locale: de_DE"));
    EXPECT_TRUE(containsLine(staged.logFile(), "Loaded customer properties file: Resources/qel$generic_de, Locale: "));
    EXPECT_TRUE(containsLine(staged.logFile(), "Loaded new properties file: Resources/qel$new , Locale: "));
}

TEST_F(Localisation, EnglishInCapitalsGetsUsAndNoLanguageBundle) {
    staged.writeConfig({{"vntrinc.customer", "generic"}, {"vntrinc.language", "EN"}});
    // English in capitals becomes "en" with country US, and no language bundle is loaded at all.
    EXPECT_EQ(Msg::getLanguage(), "en");
    EXPECT_EQ(Msg::getCountry(), "US");
    EXPECT_FALSE(containsLine(staged.logFile(), "language bundle"));
    // The generic customer has no file here, which is logged, not raised.
    EXPECT_TRUE(containsLine(staged.logFile(), "The bundle for customer \"Resources/qel$generic\" could not be loaded."));
}

TEST_F(Localisation, EmptyLanguageKeepsEmptyNames) {
    staged.writeConfig({{"vntrinc.customer", "generic"}});
    Settings::set("vntrinc.language", "");
    Msg::initialise();
    // An empty language stays empty, and the customer base name then ends in a bare underscore.
    EXPECT_EQ(Msg::getLanguage(), "");
    EXPECT_EQ(Settings::get("user.language"), "");
    EXPECT_TRUE(containsLine(staged.logFile(), "The bundle for customer \"Resources/qel$generic_\" could not be loaded."));
}

TEST_F(Localisation, TwoUnderscoresSplitAtTheFirst) {
    staged.writeConfig({{"vntrinc.customer", "generic"}});
    Settings::set("vntrinc.language", "sr_RS_latn");
    Msg::initialise();
    // The split happens at the first underscore only, and the setting keeps the original text.
    EXPECT_EQ(Msg::getLanguage(), "sr");
    EXPECT_EQ(Msg::getCountry(), "RS_latn");
    EXPECT_EQ(Settings::get("vntrinc.language"), "sr_RS_latn");
}

TEST_F(Localisation, ZhUnderscoreFormsGetTheirCountry) {
    staged.writeConfig({{"vntrinc.customer", "generic"}});
    Settings::set("vntrinc.language", "zh_hk");
    Msg::initialise();
    // The underscore Hong Kong form also maps to zh-tw but, unlike ZH-HK in the first test, gets
    // country TW.
    EXPECT_EQ(Msg::getLanguage(), "zh-tw");
    EXPECT_EQ(Msg::getCountry(), "TW");
    EXPECT_EQ(Settings::get("vntrinc.language"), "zh_hk");
}

// A configuration that names no customer starts as the generic customer instead of failing on a null.
TEST_F(Localisation, MissingCustomerStartsAsTheGenericOne) {
    staged.writeConfig({{"vntrinc.language", "en"}});
    EXPECT_EQ(Msg::getString("title"), "Default title");
    EXPECT_TRUE(containsLine(staged.logFile(), "vntrinc.customer is generic"));
}

// Without the main texts the start fails with the file and the fault, not with a null.
TEST_F(Localisation, MissingOrUnreadableDefaultBundleFailsTheStartNamingTheFile) {
    staged.writeConfig({{"vntrinc.customer", "generic"}, {"vntrinc.language", "en"}});
    std::filesystem::remove(staged / "Resources/qel.properties");
    try {
        Msg::initialise();
        GTEST_FAIL();
    } catch (const MissingResourceException& e) {
        // The message names the missing file together with the system's reason.
        EXPECT_EQ(std::string(e.what()), "The program's texts cannot be read: " + (staged / "Resources/qel.properties").string() +
                                             " (No such file or directory)");
    }
    EXPECT_TRUE(containsLine(staged.logFile(), "Can't find bundle for base name Resources/qel, locale en_US"));
}

TEST_F(Localisation, UnreadableLanguageBundleIsSkippedWithAnError) {
    staged.writeConfig({{"vntrinc.customer", "generic"}, {"vntrinc.language", "de"}});
    staged.write("Resources/qel_de.properties", "title=\\uZZZZ\n");
    EXPECT_EQ(Msg::getString("title"), "Default title");
    EXPECT_TRUE(containsLine(staged.logFile(), "qel_de.properties could not be read: Malformed \\uxxxx encoding"));
    EXPECT_TRUE(containsLine(staged.logFile(), "Can't find bundle for base name Resources/qel_de, locale de"));
}

TEST_F(Localisation, ConcurrentFirstUseInitialisesOnce) {
    staged.writeConfig({{"vntrinc.customer", "generic"}, {"vntrinc.language", "en"}});
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    // Eight threads make the first request at the same time. The single "Loaded default bundle"
    // line shows the set-up ran once.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { results[i] = Msg::getString("title"); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "Default title");
    int starts = 0;
    for (const auto& l : vntrtest::readLines(staged.logFile())) starts += l.find("Loaded default bundle") != std::string::npos;
    EXPECT_EQ(starts, 1);
    // Only an empty or absent string counts as empty; a space does not.
    EXPECT_FALSE(Msg::isEmptyOrNull(" "));
    EXPECT_TRUE(Msg::isEmptyOrNull(""));
    EXPECT_TRUE(Msg::isEmptyOrNull(std::optional<std::string>()));
}
