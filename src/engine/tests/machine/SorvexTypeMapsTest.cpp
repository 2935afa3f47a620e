// The engine configuration bundle: lists, placeholders, images, captions, colours, device groups
// and the product version; and the bundle the installation ships.

#include <gtest/gtest.h>

#include <set>

#include "Device.h"
#include "DeviceCapability.h"
#include "MachineTestSupport.h"
#include "Module.h"
#include "Omrelbind.h"
#include "Test.h"
#include "TestResult.h"
#include "TestState.h"
#include "engine/HardwareDeviceGroupEnum.h"
#include "engine/IDevice.h"
#include "engine/SorvexTypeMaps.h"
#include "runtime/Exceptions.h"
#include "runtime/Installation.h"
#include "runtime/PropertiesFile.h"
#include "runtime/WindowsRegistry.h"

using namespace vntrinc;
using namespace vntrinc::omrelbind;
using machinetest::logLines;
using machinetest::sampleMachine;
using machinetest::useMachine;
using vntrtest::containsLine;

namespace {

// A record that only carries an engine device, for the group rules.
class BareDevice : public IDevice {
public:
    // Keeps the engine device; the caption and the type are read from it on each call, not copied.
    explicit BareDevice(std::shared_ptr<Device> d) : device(std::move(d)) {}
    // No tests are attached, since the group cases need only the device and its type.
    std::vector<std::shared_ptr<Test>> getTests() const override { return {}; }
    std::shared_ptr<Device> getNativeDevice() const override { return device; }
    std::string getDisplayCaption() const override { return device->name(); }
    std::shared_ptr<DeviceCapability> getDeviceType() const override { return device->deviceType(); }

private:
    std::shared_ptr<Device> device;
};

// A staged installation with a bundle of the test's own; the engine on the sample machine.
class SorvexBundle : public ::testing::Test {
protected:
    // Leaves the engine unloaded, so tests of lookups alone start nothing; the registry store
    // lives in this test's own staged folder.
    void SetUp() override {
        Settings::set("vntrinc.registry.store", (staged / "registry.xml").string());
        useMachine(sampleMachine());  // the installation itself reads the live machine
    }
    // Has effect only before the test's first SorvexTypeMaps lookup, because the bundle is read
    // once per process, as the test without a bundle shows. Starting the engine first is fine,
    // since it is the lookups that read it.
    void writeBundle(const std::string& text) { staged.write("Configuration/sorvex.properties", text); }
    // Loads the engine and enumerates devices of every capability on the sample machine, so
    // firstDevice and firstModule have something to return.
    static void startEngine() {
        omreltest::loadEngine();
        openConnectionAndEnumerate(DeviceCapability::ALL(), true, ".", false);
    }
    // Takes the engine's first device of the type; a type the sample machine lacks is reported as
    // a failure named by the type's text, and the test goes on.
    static std::shared_ptr<IDevice> deviceOfType(const std::shared_ptr<DeviceCapability>& type) {
        auto device = firstDevice(type);
        EXPECT_TRUE(device) << type->toString();
        return std::make_shared<BareDevice>(device);
    }
    // The tests count these lines to check how often a lookup logged a problem.
    std::vector<std::string> errors(const std::string& fragment) const {
        return logLines(staged.logFile(), fragment);
    }

    vntrtest::StagedInstallation staged;
};

// Returns the message of the NullPointerException the call throws, or "no failure" if it returns;
// any other exception passes out of this helper.
template <class F>
std::string nullFailure(F call) {
    try {
        call();
    } catch (const NullPointerException& e) {
        return e.what();
    }
    return "no failure";
}

}  // namespace

// No engine is needed for list lookups. Splitting "a.so@@b.so@" at each @ gives a.so, an empty
// piece, b.so and a trailing empty piece; the empty pieces are dropped, while the space in
// "vntrsound " is kept. Each missing key returns <key="name"> and logs one line.
TEST_F(SorvexBundle, ListsAreSplitAtEveryAtAndAMissingKeyGivesItsPlaceholder) {
    writeBundle("vntLibraries=a.so@@b.so@\nmoduleVirtualDeviceList=vntrsound @vntrwav\n");
    EXPECT_EQ(SorvexTypeMaps::getBindingLibraries(), (std::vector<std::string>{"a.so", "b.so"}));
    EXPECT_EQ(SorvexTypeMaps::getVirtualModuleNameArray(), (std::vector<std::string>{"vntrsound ", "vntrwav"}));
    EXPECT_EQ(SorvexTypeMaps::getModuleResizingVideoTestNames(), (std::vector<std::string>{"<key=\"minimizeUIModule\">"}));
    EXPECT_EQ(SorvexTypeMaps::getProgRootKey(), "<key=\"progRootKey\">");
    EXPECT_EQ(errors("Can't find resource for bundle Configuration/sorvex, key minimizeUIModule").size(), 1u);
    EXPECT_EQ(errors("Can't find resource for bundle Configuration/sorvex, key progRootKey").size(), 1u);
}

TEST_F(SorvexBundle, WithoutTheBundleEveryLookupGivesItsPlaceholderAndEveryTypedDeviceIsOther) {
    startEngine();
    EXPECT_EQ(SorvexTypeMaps::getBindingLibraries(), (std::vector<std::string>{"<key=\"vntLibraries\">"}));
    EXPECT_EQ(SorvexTypeMaps::getProgRootPath(), "<key=\"progRootPath\">");
    EXPECT_EQ(SorvexTypeMaps::getImageNameFromDeviceType(DeviceCapability::Modem()), "<key=\"Modem_IMAGE\">");
    // getDeviceGroup returns a reference to one of the group singletons, so the address identifies
    // the group.
    EXPECT_EQ(&SorvexTypeMaps::getDeviceGroup(deviceOfType(DeviceCapability::Modem())), &HardwareDeviceGroupEnum::OTHER_GROUP);

    // Loaded once: the bundle written now is never seen.
    writeBundle("progRootPath=HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\X\n");
    EXPECT_EQ(SorvexTypeMaps::getProgRootPath(), "<key=\"progRootPath\">");

    EXPECT_EQ(errors("Couldn't load the configuration file: Can't find bundle for base name Configuration/sorvex").size(), 1u);
    // Six is one for the libraries, two for the root path, two for the image and one for the
    // device group.
    EXPECT_EQ(errors("Configuration File is null.").size(), 6u);  // each lookup, twice for the image
    EXPECT_EQ(errors("Setting device: Lumetra 56K Data Fax Modem to group: OTHER_GROUP").size(), 1u);
}

TEST_F(SorvexBundle, ImagesAndCaptionsByDeviceType) {
    startEngine();
    writeBundle("genericImage=generic.jpg\nHardDrive_IMAGE=disk.jpg\nHardDrive_DEVICE_CAPTION=caption.disk\n");
    struct Case {
        const char* label;
        std::shared_ptr<DeviceCapability> type;
        const char* image;
        const char* caption;
    };
    // A plain NIL and an owned copy of it give the same answers, so NIL is recognised by value and
    // not only by address. A type without keys gets placeholders for both lookups, while no type
    // falls back to genericImage and the caption unknownDevice.
    const Case cases[] = {
        {"typed", DeviceCapability::HardDrive(), "disk.jpg", "caption.disk"},
        {"type without keys", DeviceCapability::Modem(), "<key=\"Modem_IMAGE\">", "<key=\"Modem_DEVICE_CAPTION\">"},
        {"NIL", DeviceCapability::NIL(), "generic.jpg", "unknownDevice"},
        {"an owned NIL", DeviceCapability::copyOf(DeviceCapability::NIL()), "generic.jpg", "unknownDevice"},
        {"none", nullptr, "generic.jpg", "unknownDevice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SorvexTypeMaps::getImageNameFromDeviceType(c.type), c.image);
        // The caption lookup returns the bundle's value, which is a key of the localisation
        // bundles, not a translated text.
        EXPECT_EQ(SorvexTypeMaps::getDeviceFriendlyNameFromDevice(c.type), c.caption);
    }
}

// No genericImage key is written, so the two log lines show that it is looked up for the typed
// device as well, even though HardDrive_IMAGE answers that request.
TEST_F(SorvexBundle, TheGenericImageIsLookedUpOnEveryImageRequest) {
    startEngine();
    writeBundle("HardDrive_IMAGE=disk.jpg\n");
    EXPECT_EQ(SorvexTypeMaps::getImageNameFromDeviceType(DeviceCapability::HardDrive()), "disk.jpg");
    EXPECT_EQ(SorvexTypeMaps::getImageNameFromDeviceType(nullptr), "<key=\"genericImage\">");
    EXPECT_EQ(errors("key genericImage").size(), 2u);
}

TEST_F(SorvexBundle, ResultImagesAndColoursAndStateColours) {
    startEngine();
    writeBundle("passedImage=pass.gif\nfailedImage=fail.gif\nnaImage=na.gif\n"
                "testPassedColor=green\ntestFailedColor=red\ntestYellowColor=yellow\ntestGreenColor=lime\n");
    struct ResultCase {
        const char* label;
        std::shared_ptr<TestResult> result;
        const char* image;
        const char* colour;
    };
    // Each key has its own value, so the expected text shows which key answered. Aborted and
    // timed-out results share naImage but take the failed colour, while not-supported and
    // in-progress results take the yellow one.
    const ResultCase results[] = {
        {"PASS", TestResult::PASS(), "pass.gif", "green"},
        {"FAIL", TestResult::FAIL(), "fail.gif", "red"},
        {"USERABORTED", TestResult::USERABORTED(), "na.gif", "red"},
        {"MAXTIMEEXCEEDED", TestResult::MAXTIMEEXCEEDED(), "na.gif", "red"},
        {"NOTSUPPORTED", TestResult::NOTSUPPORTED(), "na.gif", "yellow"},
        {"TESTINGINPROGRESS", TestResult::TESTINGINPROGRESS(), "na.gif", "yellow"},
    };
    for (const ResultCase& c : results) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SorvexTypeMaps::getTestResultImageName(c.result), c.image);
        EXPECT_EQ(SorvexTypeMaps::getColorTypeFromTestResult(c.result), c.colour);
    }
    // INITIALIZING maps to testYellowColor, RUNNING to testGreenColor, EXITED to testPassedColor,
    // and UNDEFINED and ABORTING to testFailedColor.
    const std::pair<std::shared_ptr<TestState>, const char*> states[] = {
        {TestState::INITIALIZING(), "yellow"}, {TestState::RUNNING(), "lime"},  {TestState::EXITED(), "green"},
        {TestState::UNDEFINED(), "red"},       {TestState::ABORTING(), "red"},
    };
    for (const auto& [state, colour] : states)
        EXPECT_EQ(SorvexTypeMaps::getColorTypeFromDiagnosticActionStateEnum(state), colour) << state->toString();
}

// Runs without an engine or a bundle; each of these lookups throws a NullPointerException naming
// its parameter, while isOpticalTest answers a null test with false.
TEST_F(SorvexBundle, RequiredArgumentsAreChecked) {
    EXPECT_EQ(nullFailure([] { SorvexTypeMaps::getTestResultImageName(nullptr); }),
              "The variable \"testResult\" cannot be null.");
    EXPECT_EQ(nullFailure([] { SorvexTypeMaps::getColorTypeFromTestResult(nullptr); }),
              "The variable \"testResult\" cannot be null.");
    EXPECT_EQ(nullFailure([] { SorvexTypeMaps::getColorTypeFromDiagnosticActionStateEnum(nullptr); }),
              "The variable \"testState\" cannot be null.");
    EXPECT_EQ(nullFailure([] { SorvexTypeMaps::getDeviceGroup(nullptr); }), "The variable \"device\" cannot be null.");
    EXPECT_EQ(nullFailure([] { SorvexTypeMaps::isDeviceTypeInGroup(nullptr, HardwareDeviceGroupEnum::AUDIO_GROUP); }),
              "The variable \"device\" cannot be null.");
    EXPECT_FALSE(SorvexTypeMaps::isOpticalTest(nullptr));
}

// A test is optical when the capabilities it supports are one of the optical ones.
TEST_F(SorvexBundle, OpticalTestsByTheCapabilitiesTheySupport) {
    startEngine();
    // Keyed by the capability text, so a later test of the same capability overwrites an earlier
    // one's answer; at() below throws if no module of the sample machine has a test of that
    // capability.
    std::map<std::string, bool> optical;
    for (auto module = firstModule(); module; module = nextModule())
        for (auto test = module->firstTest(); test; test = module->nextTest())
            optical[test->deviceCapabilitiesSupported()->toString()] = SorvexTypeMaps::isOpticalTest(test);
    EXPECT_EQ(optical.at("DVDRAM"), true);
    EXPECT_EQ(optical.at("CDROM"), true);
    EXPECT_EQ(optical.at("HardDrive"), false);
    EXPECT_EQ(optical.at("SoundCard"), false);
}

TEST_F(SorvexBundle, DeviceGroupsByTheBareTypeText) {
    startEngine();
    // Group names match ignoring case, so storage_group and System_Group resolve. STORAGE_GROUPS
    // does not resolve and gives UNKNOWN_GROUP, and Printer has no key and gives OTHER_GROUP.
    writeBundle("HardDrive=storage_group\nModem=UNKNOWN_GROUP\nMouse=STORAGE_GROUPS\nCPU=System_Group\n");
    struct Case {
        std::shared_ptr<DeviceCapability> type;
        const HardwareDeviceGroupEnum& group;
    };
    const Case cases[] = {
        {DeviceCapability::HardDrive(), HardwareDeviceGroupEnum::STORAGE_GROUP},  // any case
        {DeviceCapability::CPU(), HardwareDeviceGroupEnum::SYSTEM_GROUP},
        {DeviceCapability::Modem(), HardwareDeviceGroupEnum::UNKNOWN_GROUP},  // no group of the pages
        {DeviceCapability::Mouse(), HardwareDeviceGroupEnum::UNKNOWN_GROUP},  // misspelt
        {DeviceCapability::Printer(), HardwareDeviceGroupEnum::OTHER_GROUP},  // not mapped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->toString());
        auto device = deviceOfType(c.type);
        EXPECT_EQ(SorvexTypeMaps::getDeviceGroup(device).toString(), c.group.toString());
        EXPECT_TRUE(SorvexTypeMaps::isDeviceTypeInGroup(device, c.group));
        EXPECT_FALSE(SorvexTypeMaps::isDeviceTypeInGroup(device, HardwareDeviceGroupEnum::AUDIO_GROUP));
    }
    // Each case makes three group lookups, one getDeviceGroup and two isDeviceTypeInGroup calls,
    // which is why every count here is 3.
    EXPECT_EQ(errors("*****  The device: Lumetra 56K Data Fax Modem, deviceType: Modem, doesn't belong to any group.").size(), 3u);
    EXPECT_EQ(errors("*****  The device: USB Optical Mouse, deviceType: Mouse, doesn't belong to any group.").size(), 3u);
    EXPECT_EQ(errors("Setting device: Lumetra LaserJet 1020 to group: OTHER_GROUP").size(), 3u);
    EXPECT_EQ(errors("key Printer").size(), 3u);
}

TEST_F(SorvexBundle, VersionFromTheRegistryStore) {
    // No engine is needed: the version comes from the bundle's root path and version key and from
    // the registry store. The doubled backslashes in the file text match the single ones of the
    // registry path set below.
    writeBundle("progRootPath=HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Vantrel\\\\Test\nprogVersionKey=Version\n");
    machinetest::copyShippedBundles(staged);
    // German with the shipped localisation bundles, so the text returned while the registry has no
    // value comes from the German bundle.
    staged.writeConfig({{"vntrinc.customer", "linux"}, {"vntrinc.language", "de"}});
    EXPECT_EQ(SorvexTypeMaps::getVersionNumber(), "Nicht verf\xC3\xBCgbar");
    EXPECT_EQ(errors("Unable to get version from windows registry.").size(), 1u);

    ASSERT_TRUE(WindowsRegistry::setStringValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Test", "Version", "5.0.1"));
    // The version is read again on each call, so the value set just now is returned.
    EXPECT_EQ(SorvexTypeMaps::getVersionNumber(), "5.0.1");
}

// ---- The shipped bundle ----

namespace {
// Each VNTR_CAPABILITY(n) entry of the definitions file becomes the string of its name, which
// lists every capability the engine knows.
const char* const CAPABILITY_NAMES[] = {
#define VNTR_CAPABILITY(n) #n,
#include "vntr/capabilities.def"
};
}  // namespace

// Every type the engine can report has a group of the pages, an image and a caption in English and
// German, so no device of any machine meets a missing key.
TEST(ShippedSorvexBundle, CoversEveryDeviceType) {
    auto sorvex = PropertiesFile::load(vntrtest::installTree() / "Configuration/sorvex.properties");
    auto english = PropertiesFile::load(vntrtest::installTree() / "Resources/qel.properties");
    auto german = PropertiesFile::load(vntrtest::installTree() / "Resources/qel_de.properties");
    std::set<std::string> groups;
    for (const auto* group : HardwareDeviceGroupEnum::getAllGroups()) groups.insert(group->toString());
    // Each capability needs a group key naming one of getAllGroups, an image key, and a caption
    // key whose value exists in both the English and the German resource bundles.
    for (const char* name : CAPABILITY_NAMES) {
        SCOPED_TRACE(name);
        auto group = sorvex.get(name);
        ASSERT_TRUE(group);
        EXPECT_TRUE(groups.count(*group)) << *group;
        EXPECT_TRUE(sorvex.get(std::string(name) + "_IMAGE"));
        auto captionKey = sorvex.get(std::string(name) + "_DEVICE_CAPTION");
        ASSERT_TRUE(captionKey);
        EXPECT_TRUE(english.get(*captionKey));
        EXPECT_TRUE(german.get(*captionKey));
    }
    // Virtual modules take their captions from the localisation bundles under
    // <module>_displayCaption.
    for (const auto& module : {"vntrwav", "vntrmicrophone", "vntravi"}) {
        EXPECT_TRUE(english.get(std::string(module) + "_displayCaption")) << module;
        EXPECT_TRUE(german.get(std::string(module) + "_displayCaption")) << module;
    }
}

TEST(ShippedSorvexBundle, NamesTheEngineAndTheSeededVersion) {
    vntrtest::StagedInstallation staged;  // keeps the log out of the installation tree
    std::filesystem::copy_file(vntrtest::installTree() / "Configuration/sorvex.properties", staged / "Configuration/sorvex.properties");
    // The registry store seeded in the installation tree, so the version and root path checked
    // below are the shipped ones.
    Settings::set("vntrinc.registry.store", (vntrtest::installTree() / "registry.xml").string());

    auto libraries = SorvexTypeMaps::getBindingLibraries();
    ASSERT_EQ(libraries, (std::vector<std::string>{"OmrelBind", "PelgraBind"}));
    // Each named library must load from the installation tree; an empty string means no error.
    for (const auto& library : libraries)
        EXPECT_EQ(bindings::loadEngineLibrary((vntrtest::installTree() / ("lib" + library + ".so")).string()), "") << library;
    EXPECT_EQ(SorvexTypeMaps::getVirtualModuleNameArray(),
              (std::vector<std::string>{"vntrsound", "vntrwav", "vntrmicrophone", "vntr2d3dvideo", "vntravi"}));
    EXPECT_EQ(SorvexTypeMaps::getVersionNumber(), VNTR_PRODUCT_VERSION);
    // The shipped root path and key name a registry value that holds the installation tree's path.
    EXPECT_EQ(WindowsRegistry::getStringValue(SorvexTypeMaps::getProgRootPath(), SorvexTypeMaps::getProgRootKey()),
              vntrtest::installTree().string());
    EXPECT_EQ(logLines(staged.logFile(), "ERROR").size(), 0u);
}
