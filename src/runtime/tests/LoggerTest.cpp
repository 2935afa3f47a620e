#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "TestSupport.h"
#include "runtime/Exceptions.h"
#include "runtime/Settings.h"
#include "runtime/VntrCategory.h"

using namespace vntrinc;

TEST(Logger, NoneDiscardsEverythingAndCreatesNoFile) {
    vntrtest::StagedInstallation staged;
    Settings::set("vntrinc.logger", "none");
    Logger& a = VntrCategory::getInstance("com.vntrinc.A");
    Logger& b = VntrCategory::getInstance("com.vntrinc.B");
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(a.getName(), "Disabled");
    a.error("nothing");
    EXPECT_FALSE(std::filesystem::exists(staged.logFile()));
}

TEST(Logger, ProgramDecidesTheLogFileAndKeepsOneWrapperPerName) {
    vntrtest::StagedInstallation staged;  // its properties name "elsewhere.log"
    Settings::set("vntrinc.logger", "anything");
    Logger& a = VntrCategory::getInstance("com.vntrinc.A");
    EXPECT_EQ(Settings::get("vntrinc.logger"), "log4j");
    EXPECT_EQ(&a, &VntrCategory::getInstance("com.vntrinc.A"));
    EXPECT_EQ(a.getName(), "com.vntrinc.A");
    a.info("first line");
    a.error("with failure", IOException("disk full"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "INFO  com.vntrinc.A - first line"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "IOException: disk full"));
    EXPECT_FALSE(std::filesystem::exists(staged / "Logging/elsewhere.log"));
    EXPECT_FALSE(std::filesystem::exists("elsewhere.log"));
}

// Texts from the German bundles and device names reach the file as written, whatever the C locale.
TEST(Logger, WritesUtf8TextsUnchanged) {
    vntrtest::StagedInstallation staged;
    Logger& log = VntrCategory::getInstance("com.vntrinc.A");
    log.info("Ger\xC3\xA4te werden gelesen");
    log.warn("\xE2\x82\xAC", IOException("Datentr\xC3\xA4ger voll"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "INFO  com.vntrinc.A - Ger\xC3\xA4te werden gelesen"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "WARN  com.vntrinc.A - \xE2\x82\xAC"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "IOException: Datentr\xC3\xA4ger voll"));
}

TEST(Logger, StandardErrorRedirectedIntoTheLogFolder) {
    vntrtest::StagedInstallation staged;
    vntrtest::writeFile(staged / "Logging/standard-error.log", "old content\n");
    Settings::set("vntrinc.redirect.standard.error", "true");
    VntrCategory::getInstance("com.vntrinc.A");
    std::fprintf(stderr, "to the file\n");
    std::fflush(stderr);
    EXPECT_EQ(vntrtest::readFile(staged / "Logging/standard-error.log"), "to the file\n");
}

TEST(Logger, UnreadableConfigurationFallsBackToTheConsoleAndSaysSo) {
    vntrtest::StagedInstallation staged;
    vntrtest::writeFile(staged / "Logging/log4j.properties", "log4j.rootLogger=\\uXYZW\n");
    Settings::set("vntrinc.redirect.standard.error", "true");
    VntrCategory::getInstance("com.vntrinc.A").info("goes to the console");
    std::fflush(stderr);
    EXPECT_TRUE(vntrtest::containsLine(staged / "Logging/standard-error.log", "could not be read"));
    EXPECT_FALSE(std::filesystem::exists(staged.logFile()));
}
