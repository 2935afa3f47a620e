#pragma once
// The names of the system information file and what is read from it: sections, their device-type
// filters, and the devices found with their shown properties.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vntrinc {

namespace omrelbind {
class Device;
class DeviceProperty;
}  // namespace omrelbind

// The element and attribute names of "sysinfo.xml".
class SysInfoScriptConstants {
public:
    static const SysInfoScriptConstants ELEMENT_SECTION;
    static const SysInfoScriptConstants ELEMENT_DEVICE;
    static const SysInfoScriptConstants ELEMENT_PROPERTY;
    static const SysInfoScriptConstants ATTRIBUTE_TITLE;
    static const SysInfoScriptConstants ATTRIBUTE_DEVICETYPE;
    static const SysInfoScriptConstants ATTRIBUTE_KEY;
    static const SysInfoScriptConstants ATTRIBUTE_IMAGE;
    static const SysInfoScriptConstants ATTRIBUTE_VALUE;

    const char* getValue() const { return constantValue; }

    SysInfoScriptConstants(const SysInfoScriptConstants&) = delete;
    SysInfoScriptConstants& operator=(const SysInfoScriptConstants&) = delete;

private:
    explicit constexpr SysInfoScriptConstants(const char* value) : constantValue(value) {}
    const char* constantValue;
};

// A device type (searched for in a device's capability text) and the property keys shown for it.
class DeviceTypePropertyFilter {
public:
    // NullPointerException naming "deviceType" or "keyArray" for none.
    DeviceTypePropertyFilter(const std::optional<std::string>& deviceType,
                             const std::optional<std::vector<std::string>>& keyArray);
    const std::string& getDeviceType() const { return deviceType; }
    const std::vector<std::string>& getKeyArray() const { return keyArray; }

private:
    std::string deviceType;
    std::vector<std::string> keyArray;
};

// One titled section of the system information page.
class SysInfoSection {
public:
    // NullPointerException naming "title", "filter" or "imageName" for none.
    SysInfoSection(const std::optional<std::string>& title, const std::optional<std::vector<DeviceTypePropertyFilter>>& filter,
                   const std::optional<std::string>& imageName);

    // The localised text of the title key.
    std::string getTitle() const;
    const std::string& getImageName() const { return imageName; }
    const std::vector<DeviceTypePropertyFilter>& getFilter() const { return filter; }

private:
    std::string title;
    std::string imageName;
    std::vector<DeviceTypePropertyFilter> filter;
};

// A device and its shown properties, in the order of the filter's keys.
class SysInfoDeviceContainer {
public:
    using PropertyArray = std::vector<std::shared_ptr<omrelbind::DeviceProperty>>;

    // NullPointerException naming "sysinfoDevice" for none.
    SysInfoDeviceContainer(std::shared_ptr<omrelbind::Device> device, PropertyArray filteredProperties);

    const std::shared_ptr<omrelbind::Device>& getDevice() const { return device; }
    const PropertyArray& getFilteredProperties() const { return filteredPropertyArray; }
    // The same device: equal guid texts.
    bool equals(const SysInfoDeviceContainer& other) const;

private:
    std::shared_ptr<omrelbind::Device> device;
    PropertyArray filteredPropertyArray;
};

}  // namespace vntrinc
