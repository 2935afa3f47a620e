/*
 * Maps engine types, results, states and devices onto texts of the Configuration/sorvex bundle:
 * image names, captions, colors, device groups and lists. The bundle is loaded once, at first use.
 * A failed load stays null and is not retried. A missing bundle or key is logged and never throws;
 * the lookup returns a visible placeholder instead. The version number comes from the Windows
 * registry, but the registry path and value name are themselves bundle texts.
 */
#include "SorvexTypeMaps.h"

#include <optional>

#include "ConfigurationBundle.h"
#include "Device.h"
#include "DeviceCapability.h"
#include "HardwareDeviceGroupEnum.h"
#include "IDevice.h"
#include "Test.h"
#include "TestResult.h"
#include "TestState.h"
#include "runtime/Locale.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/ResourceBundle.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"
#include "runtime/WindowsRegistry.h"

namespace vntrinc {

using omrelbind::DeviceCapability;
using omrelbind::TestResult;
using omrelbind::TestState;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.utility.SorvexTypeMaps")

// The bundle, loaded at the first use of the class; null when it could not be loaded.
std::shared_ptr<const ResourceBundle> configurationFile() {
    // Initialized once, on the first call. A null result is kept for the life of the process;
    // configurationFailure reports the reason.
    static const std::shared_ptr<const ResourceBundle> bundle =
        loadConfigurationBundle(SorvexTypeMaps::CONFIGURATION_PATH, LOG());
    return bundle;
}

// For key "naImage" this gives <key="naImage">.
std::string placeholder(const std::string& key) { return "<key=\"" + key + "\">"; }

std::string missingKeyText(const std::string& key) {
    return "Can't find resource for bundle " + SorvexTypeMaps::CONFIGURATION_PATH + ", key " + key;
}

// The text form of a present, non-NIL type with text; none otherwise.
std::optional<std::string> typeText(const std::shared_ptr<DeviceCapability>& type) {
    // An absent type, the NIL type and a type with empty text all give none, so callers take their
    // fallback.
    if (!type || type->operatorEquals(DeviceCapability::NIL())) return std::nullopt;
    std::string text = type->toString();
    if (text.empty()) return std::nullopt;
    return text;
}
}  // namespace

const std::string SorvexTypeMaps::CONFIGURATION_PATH = "Configuration/sorvex";

std::string SorvexTypeMaps::getKeyValue(const std::string& key) {
    auto bundle = configurationFile();
    if (!bundle) {
        LOG().error("Configuration File is null.");
        return placeholder(key);
    }
    if (auto value = bundle->getString(key)) return *value;
    LOG().error(missingKeyText(key));
    return placeholder(key);
}

std::vector<std::string> SorvexTypeMaps::getList(const std::string& key) {
    std::vector<std::string> names;
    // Splits on '@' and drops empty pieces: "a@@b@" gives {"a", "b"}. A missing key yields a
    // single element, the placeholder, because the placeholder for these keys contains no '@'.
    for (auto& name : StringUtil::split(getKeyValue(key), '@'))
        if (!name.empty()) names.push_back(std::move(name));
    return names;
}

std::vector<std::string> SorvexTypeMaps::getBindingLibraries() { return getList("vntLibraries"); }

std::optional<std::string> SorvexTypeMaps::configurationFailure() {
    if (configurationFile()) return std::nullopt;
    return "The engine configuration cannot be read: " + ResourceBundle::whyUnusable(CONFIGURATION_PATH);
}
std::vector<std::string> SorvexTypeMaps::getVirtualModuleNameArray() { return getList("moduleVirtualDeviceList"); }
std::vector<std::string> SorvexTypeMaps::getModuleResizingVideoTestNames() { return getList("minimizeUIModule"); }

std::string SorvexTypeMaps::getProgRootPath() { return getKeyValue("progRootPath"); }
std::string SorvexTypeMaps::getProgRootKey() { return getKeyValue("progRootKey"); }
std::string SorvexTypeMaps::getProgVersionKey() { return getKeyValue("progVersionKey"); }

std::string SorvexTypeMaps::getVersionNumber() {
    // The path and value name are read from the bundle anew for each of the two registry calls.
    if (WindowsRegistry::stringValueExists(getProgRootPath(), getProgVersionKey())) {
        // A value removed between the two reads reads like one that never existed.
        if (auto version = WindowsRegistry::getStringValue(getProgRootPath(), getProgVersionKey())) return *version;
    }
    LOG().error("Unable to get version from windows registry.");
    return Msg::getString("notApplicable");
}

std::string SorvexTypeMaps::getImageNameFromDeviceType(const std::shared_ptr<DeviceCapability>& type) {
    // Looked up on every call, even when a type text is present and this value goes unused. A
    // missing "genericImage" is therefore logged each time.
    std::string generic = getKeyValue("genericImage");
    // A type whose text is "DVD" reads key "DVD_IMAGE".
    if (auto text = typeText(type)) return getKeyValue(*text + "_IMAGE");
    return generic;
}

std::string SorvexTypeMaps::getDeviceFriendlyNameFromDevice(const std::shared_ptr<DeviceCapability>& type) {
    if (auto text = typeText(type)) return getKeyValue(*text + "_DEVICE_CAPTION");
    // A literal, not a bundle text, for an absent, NIL or empty type.
    return "unknownDevice";
}

std::string SorvexTypeMaps::getTestResultImageName(const std::shared_ptr<TestResult>& testResult) {
    NullChecker::check("testResult", testResult);
    if (testResult->operatorEquals(TestResult::FAIL())) return getKeyValue("failedImage");
    if (testResult->operatorEquals(TestResult::PASS())) return getKeyValue("passedImage");
    // Every result other than FAIL and PASS shares the "naImage" entry.
    return getKeyValue("naImage");
}

std::string SorvexTypeMaps::getColorTypeFromTestResult(const std::shared_ptr<TestResult>& testResult) {
    NullChecker::check("testResult", testResult);
    // User abort and exceeded time count as failure here; PASS gets the passed color, and any
    // other result gets yellow.
    if (testResult->operatorEquals(TestResult::USERABORTED()) || testResult->operatorEquals(TestResult::FAIL()) ||
        testResult->operatorEquals(TestResult::MAXTIMEEXCEEDED()))
        return getKeyValue("testFailedColor");
    if (testResult->operatorEquals(TestResult::PASS())) return getKeyValue("testPassedColor");
    return getKeyValue("testYellowColor");
}

std::string SorvexTypeMaps::getColorTypeFromDiagnosticActionStateEnum(const std::shared_ptr<TestState>& testState) {
    NullChecker::check("testState", testState);
    if (testState->operatorEquals(TestState::INITIALIZING())) return getKeyValue("testYellowColor");
    if (testState->operatorEquals(TestState::RUNNING())) return getKeyValue("testGreenColor");
    if (testState->operatorEquals(TestState::EXITED())) return getKeyValue("testPassedColor");
    // Any state other than INITIALIZING, RUNNING or EXITED gets the failed color.
    return getKeyValue("testFailedColor");
}

bool SorvexTypeMaps::isOpticalTest(const std::shared_ptr<omrelbind::Test>& test) {
    if (!test) return false;
    auto supported = test->deviceCapabilitiesSupported();
    // Each of the eight optical kinds is compared for equality with the one capability value the
    // test reports. A null test is not optical.
    for (auto optical : {DeviceCapability::Optical(), DeviceCapability::CDROM(), DeviceCapability::CDR(),
                         DeviceCapability::CDRW(), DeviceCapability::DVD(), DeviceCapability::DVDMINUSRW(),
                         DeviceCapability::DVDPLUSRW(), DeviceCapability::DVDRAM()})
        if (supported->operatorEquals(optical)) return true;
    return false;
}

const HardwareDeviceGroupEnum& SorvexTypeMaps::getDeviceGroup(const std::shared_ptr<IDevice>& device) {
    NullChecker::check("device", device);
    auto nativeDevice = device->getNativeDevice();
    std::string type = nativeDevice->deviceType()->toString();
    // An empty type text, or one containing '|', skips the bundle and ends in UNKNOWN_GROUP.
    if (!type.empty() && type.find('|') == std::string::npos) {
        std::optional<std::string> value;
        if (auto bundle = configurationFile()) {
            value = bundle->getString(type);
            if (!value) LOG().error(missingKeyText(type));
        } else {
            LOG().error("Configuration File is null.");
        }
        // A type missing from the bundle, or any lookup without a bundle, falls back to the name
        // of OTHER_GROUP. That name is then matched like a bundle value.
        if (!value) {
            const std::string other = HardwareDeviceGroupEnum::OTHER_GROUP.toString();
            LOG().error("Setting device: " + nativeDevice->name() + " to group: " + other);
            value = other;
        }
        // The bundle value is matched against the group names ignoring case. A value that names no
        // group falls through to UNKNOWN_GROUP.
        for (const HardwareDeviceGroupEnum* group : HardwareDeviceGroupEnum::getAllGroups())
            if (StringUtil::equalsIgnoreCase(group->toString(), *value)) return *group;
    }
    LOG().error("*****  The device: " + nativeDevice->name() + ", deviceType: " + type +
                ", doesn't belong to any group.");
    return HardwareDeviceGroupEnum::UNKNOWN_GROUP;
}

bool SorvexTypeMaps::isDeviceTypeInGroup(const std::shared_ptr<IDevice>& device, const HardwareDeviceGroupEnum& groupType) {
    NullChecker::check("device", device);
    // Comparing addresses is enough because getDeviceGroup returns references to the static group
    // constants.
    return &getDeviceGroup(device) == &groupType;
}

}  // namespace vntrinc
