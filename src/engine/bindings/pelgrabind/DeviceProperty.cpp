/*
 * Implements the device-property proxy: key and localized name are read through engine entries,
 * and each value query returns an owned Value proxy.
 */
#include "DeviceProperty.h"

#include "Value.h"

namespace vntrinc::pelgrabind {

using namespace bindings;

DeviceProperty::DeviceProperty(uint64_t handle, bool owns) {
    setBase(baseView(VNTR_PELGRA_ENTRY("DevicePropertyToApiWrapper"), handle), owns);
    cPtr = handle;
}

DeviceProperty::~DeviceProperty() { DeviceProperty::release(); }

void DeviceProperty::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_PELGRA_ENTRY("delete_DeviceProperty"));
    ApiWrapper::release();
}

std::string DeviceProperty::key() const { return invoke(VNTR_PELGRA_ENTRY("DeviceProperty_key"), {H(cPtr)}).str(); }

std::string DeviceProperty::localizedName() const {
    return invoke(VNTR_PELGRA_ENTRY("DeviceProperty_localizedName"), {H(cPtr)}).str();
}

std::shared_ptr<Value> DeviceProperty::value() const {
    // Owned: the tests show two calls give two different handles, and each proxy deletes its own
    // copy when released or destroyed, leaving the property intact.
    return std::make_shared<Value>(invoke(VNTR_PELGRA_ENTRY("DeviceProperty_value"), {H(cPtr)}).handle(), true);
}

}  // namespace vntrinc::pelgrabind
