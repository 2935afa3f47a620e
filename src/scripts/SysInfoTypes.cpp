/*
 * Defines the XML names of the system information file and the value types that carry what is read
 * from it. Each constructor rejects an absent argument before copying it, so a built object always
 * holds its type, keys, title, image or device.
 */
#include "SysInfoTypes.h"

#include "Device.h"
#include "DeviceProperty.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

// constinit gives these constants their text before any dynamic initialisation, so code run from
// other static initialisers already sees them set.
constinit const SysInfoScriptConstants SysInfoScriptConstants::ELEMENT_SECTION{"section"};
constinit const SysInfoScriptConstants SysInfoScriptConstants::ELEMENT_DEVICE{"device"};
constinit const SysInfoScriptConstants SysInfoScriptConstants::ELEMENT_PROPERTY{"property"};
constinit const SysInfoScriptConstants SysInfoScriptConstants::ATTRIBUTE_TITLE{"title"};
constinit const SysInfoScriptConstants SysInfoScriptConstants::ATTRIBUTE_DEVICETYPE{"deviceType"};
constinit const SysInfoScriptConstants SysInfoScriptConstants::ATTRIBUTE_KEY{"key"};
constinit const SysInfoScriptConstants SysInfoScriptConstants::ATTRIBUTE_IMAGE{"image"};
constinit const SysInfoScriptConstants SysInfoScriptConstants::ATTRIBUTE_VALUE{"value"};

DeviceTypePropertyFilter::DeviceTypePropertyFilter(const std::optional<std::string>& type,
                                                   const std::optional<std::vector<std::string>>& keys) {
    // Only absence is rejected: an empty device type passes, and because find of an empty string
    // returns zero, it then matches every device.
    NullChecker::check("deviceType", type);
    NullChecker::check("keyArray", keys);
    deviceType = *type;
    keyArray = *keys;
}

SysInfoSection::SysInfoSection(const std::optional<std::string>& t,
                               const std::optional<std::vector<DeviceTypePropertyFilter>>& f,
                               const std::optional<std::string>& image) {
    NullChecker::check("title", t);
    NullChecker::check("filter", f);
    NullChecker::check("imageName", image);
    title = *t;
    filter = *f;
    imageName = *image;
}

// The stored text is a key, passed to Msg::getString on every call.
std::string SysInfoSection::getTitle() const { return Msg::getString(title); }

SysInfoDeviceContainer::SysInfoDeviceContainer(std::shared_ptr<omrelbind::Device> d, PropertyArray properties)
    : device(std::move(d)), filteredPropertyArray(std::move(properties)) {
    NullChecker::check("sysinfoDevice", device);
}

// Both devices are non-null because the constructor rejects none; the property lists are not
// compared.
bool SysInfoDeviceContainer::equals(const SysInfoDeviceContainer& other) const { return device->guid() == other.device->guid(); }

}  // namespace vntrinc
