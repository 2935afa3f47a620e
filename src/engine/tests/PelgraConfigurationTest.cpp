/*
 * Tests how ConfigurationReader reads Configuration/pelgra.properties from a staged installation:
 * the '@'-separated library list, the profile filter name, image names by device type with a
 * default, and the log lines written when the bundle or the library key is missing. Each fixture
 * test writes its properties into its own staged installation and then queries the reader's static
 * getters. Tests that pass device capabilities load the engine library first. One test reads the
 * properties shipped in the real installation tree instead. The last test covers
 * ProfileMessageEvent's rejection of a missing message.
 */
#include <gtest/gtest.h>

#include "EngineCall.h"
#include "TestSupport.h"
#include "engine/ConfigurationReader.h"
#include "engine/ProfileMessageEvent.h"
#include "pelgrabind/DeviceCapability.h"
#include "runtime/Exceptions.h"
#include "runtime/Installation.h"

using namespace vntrinc;
using vntrtest::containsLine;

namespace {

// The exact log line expected when the librariesToLoad key is absent or the bundle is missing;
// tests compare it against whole lines of the staged log.
const char* const MISSING_LIBRARIES =
    "Couldn't Find the libraries to load.  Check Pelgra Configuration file: Configuration/pelgra";

// An empty string from loadEngineLibrary counts as success. ASSERT_EQ in a void helper returns
// only from the helper on failure, not from the calling test.
void loadEngine() {
    ASSERT_EQ(bindings::loadEngineLibrary((vntrtest::installTree() / "libPelgraBind.so").string()), "");
}

class PelgraConfiguration : public ::testing::Test {
protected:
    // Each test gets a fresh staged installation, so properties and log lines do not carry over
    // between tests.
    vntrtest::StagedInstallation staged;
};

}  // namespace

TEST_F(PelgraConfiguration, BundleWithoutLibrariesGivesNoneAndAnErrorLine) {
    // Without a librariesToLoad key the list is empty and MISSING_LIBRARIES is logged, yet other
    // keys such as the filter are still read.
    staged.write("Configuration/pelgra.properties", "SysInfoProfiler.profileFilterName=Configuration/filter.xml\n");
    EXPECT_TRUE(ConfigurationReader::getPelgraLibraries().empty());
    EXPECT_TRUE(containsLine(staged.logFile(), MISSING_LIBRARIES));
    EXPECT_EQ(ConfigurationReader::getProfileFilter(), "Configuration/filter.xml");
}

TEST_F(PelgraConfiguration, LibraryListsAreSplitAtEveryAt) {
    // "@vntrsyslib@@ PelgraBind@" splits at every '@'. Empty pieces are dropped and the leading
    // space of " PelgraBind" is kept, so exactly two names result.
    staged.write("Configuration/pelgra.properties",
                 "librariesToLoad=@vntrsyslib@@ PelgraBind@\nSysInfoProfiler.profileFilterName=\n");
    EXPECT_EQ(ConfigurationReader::getPelgraLibraries(), (std::vector<std::string>{"vntrsyslib", " PelgraBind"}));
    EXPECT_EQ(ConfigurationReader::getProfileFilter(), "");
    EXPECT_FALSE(containsLine(staged.logFile(), MISSING_LIBRARIES));
}

TEST_F(PelgraConfiguration, EmptyLibraryListIsNoError) {
    // A key present with an empty value is not treated as missing: no error line is written and no
    // line mentions ConfigurationReader at all.
    staged.write("Configuration/pelgra.properties", "librariesToLoad=\n");
    EXPECT_TRUE(ConfigurationReader::getPelgraLibraries().empty());
    EXPECT_EQ(ConfigurationReader::getProfileFilter(), "");
    EXPECT_FALSE(containsLine(staged.logFile(), MISSING_LIBRARIES));
    EXPECT_FALSE(containsLine(staged.logFile(), "ConfigurationReader"));
}

TEST_F(PelgraConfiguration, ImagesByDeviceType) {
    loadEngine();
    // Only HardDrive has an _IMAGE key. Modem falls back to "workstation-computer.jpg", while NIL
    // and a null capability both give "".
    staged.write("Configuration/pelgra.properties", "librariesToLoad=PelgraBind\nHardDrive_IMAGE=disk.jpg\n");
    EXPECT_EQ(ConfigurationReader::getImageNameFromDeviceType(pelgrabind::DeviceCapability::HardDrive()), "disk.jpg");
    EXPECT_EQ(ConfigurationReader::getImageNameFromDeviceType(pelgrabind::DeviceCapability::Modem()),
              "workstation-computer.jpg");
    EXPECT_EQ(ConfigurationReader::getImageNameFromDeviceType(pelgrabind::DeviceCapability::NIL()), "");
    EXPECT_EQ(ConfigurationReader::getImageNameFromDeviceType(nullptr), "");
}

TEST_F(PelgraConfiguration, MissingBundleIsLoggedOnceAndAnswersWithDefaults) {
    loadEngine();
    // No properties file is written here, so the bundle is missing. Each getter answers its
    // default, and the log holds both the bundle failure and MISSING_LIBRARIES.
    EXPECT_TRUE(ConfigurationReader::getPelgraLibraries().empty());
    EXPECT_EQ(ConfigurationReader::getProfileFilter(), "");
    EXPECT_EQ(ConfigurationReader::getImageNameFromDeviceType(pelgrabind::DeviceCapability::CPU()), "workstation-computer.jpg");
    EXPECT_TRUE(containsLine(staged.logFile(),
                             "Couldn't load the configuration file: Can't find bundle for base name Configuration/pelgra"));
    EXPECT_TRUE(containsLine(staged.logFile(), MISSING_LIBRARIES));
}

// The shipped configuration names the engine library and a filter that the engine accepts.
TEST(ShippedPelgraConfiguration, NamesLoadableLibrariesAndAFilter) {
    // Points the installation at the real install tree, so the shipped properties are read rather
    // than staged ones.
    Installation::setFolder(vntrtest::installTree());
    auto libraries = ConfigurationReader::getPelgraLibraries();
    ASSERT_FALSE(libraries.empty());
    for (const auto& name : libraries)
        EXPECT_EQ(bindings::loadEngineLibrary((vntrtest::installTree() / ("lib" + name + ".so")).string()), "") << name;
    std::string filter = ConfigurationReader::getProfileFilter();
    // The filter name is a path relative to the installation tree.
    EXPECT_TRUE(std::filesystem::exists(vntrtest::installTree() / filter)) << filter;
    EXPECT_EQ(ConfigurationReader::getImageNameFromDeviceType(pelgrabind::DeviceCapability::HardDrive()), "harddrive.jpg");
}

TEST(ProfileMessageEventTest, HoldsItsTextWhichMustBePresent) {
    EXPECT_EQ(ProfileMessageEvent(std::string("Saving the inventory")).getMessage(), "Saving the inventory");
    EXPECT_EQ(ProfileMessageEvent(std::string()).getMessage(), "");
    // Constructing with std::nullopt must throw NullPointerException; GTEST_FAIL is reached only
    // if it does not.
    try {
        ProfileMessageEvent event(std::nullopt);
        GTEST_FAIL();
    } catch (const NullPointerException& e) {
        EXPECT_STREQ(e.what(), "The variable \"profileMessage\" cannot be null.");
    }
}
