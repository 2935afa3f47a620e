#pragma once
// Reader of the diagnostic engine's configuration bundle "Configuration/sorvex": the engine's
// libraries, the modules that get virtual devices, the modules whose video tests resize the
// display, where the installation is recorded in the registry, the image, caption and group of
// each device type, and the images and colours of results and states.
//
// The bundle is loaded once, at the first use of the class, for the default locale then in force.
// A missing bundle or key is logged at error level and answered with the placeholder
// "<key=\"name\">", never raised.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vntrinc {

namespace omrelbind {
class DeviceCapability;
class Test;
class TestResult;
class TestState;
}  // namespace omrelbind

class HardwareDeviceGroupEnum;
class IDevice;

class SorvexTypeMaps {
public:
    SorvexTypeMaps() = delete;

    // The bundle's base name: "Configuration", the path separator, "sorvex".
    static const std::string CONFIGURATION_PATH;

    // "@" lists: split at every "@", empty pieces dropped, pieces kept as written.
    static std::vector<std::string> getBindingLibraries();
    // Why the configuration bundle cannot be used (file, line and fault), none when it can.
    static std::optional<std::string> configurationFailure();
    static std::vector<std::string> getVirtualModuleNameArray();
    static std::vector<std::string> getModuleResizingVideoTestNames();

    static std::string getProgRootPath();
    static std::string getProgRootKey();
    static std::string getProgVersionKey();
    // The product version from the registry, or the localised "notApplicable" text.
    static std::string getVersionNumber();

    // The image of a device type ("<type>_IMAGE"); "genericImage" for none, NIL or a type
    // without text.
    static std::string getImageNameFromDeviceType(const std::shared_ptr<omrelbind::DeviceCapability>& type);
    // The localisation key of a device type's caption ("<type>_DEVICE_CAPTION"); "unknownDevice"
    // for none, NIL or a type without text.
    static std::string getDeviceFriendlyNameFromDevice(const std::shared_ptr<omrelbind::DeviceCapability>& type);

    static std::string getTestResultImageName(const std::shared_ptr<omrelbind::TestResult>& testResult);
    static std::string getColorTypeFromTestResult(const std::shared_ptr<omrelbind::TestResult>& testResult);
    static std::string getColorTypeFromDiagnosticActionStateEnum(const std::shared_ptr<omrelbind::TestState>& testState);

    // Whether the test is for optical drives (by the capabilities it supports); no for none.
    static bool isOpticalTest(const std::shared_ptr<omrelbind::Test>& test);

    // The group that the bundle gives for the device's type (the bare type text as key, the
    // group's name in any case); OTHER_GROUP for an unmapped type, UNKNOWN_GROUP for a type that
    // combines capabilities or maps to no group of getAllGroups.
    static const HardwareDeviceGroupEnum& getDeviceGroup(const std::shared_ptr<IDevice>& device);
    static bool isDeviceTypeInGroup(const std::shared_ptr<IDevice>& device, const HardwareDeviceGroupEnum& groupType);

private:
    static std::string getKeyValue(const std::string& key);
    static std::vector<std::string> getList(const std::string& key);
};

}  // namespace vntrinc
