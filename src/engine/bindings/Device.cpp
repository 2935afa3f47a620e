/*
 * Proxies a device held by the engine. Each accessor is one engine call on the kept Device handle.
 * Strings are copied out, capability sets go through ownedResult, and related devices, modules,
 * properties and tests go through pointerResult. The next* calls pass only the device handle, so
 * whatever position they continue from is held on the engine side and not in this proxy.
 */
#include "Device.h"

#include "DeviceCapability.h"
#include "DeviceProperty.h"
#include "Module.h"
#include "PropertyCategory.h"
#include "ProxyResults.h"
#include "Test.h"

namespace vntrinc::omrelbind {

using namespace bindings;

// The base gets the engine's ApiWrapper view of the handle with the same ownership flag, and cPtr
// keeps the Device handle that every call below uses.
Device::Device(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("DeviceToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

Device::~Device() { Device::release(); }

// The Device handle is freed before the base's, each step is skipped when not owned, and both
// handles end zero.
void Device::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_Device"));
    ApiWrapper::release();
}

std::string Device::name() const { return invoke(VNTR_OMREL_ENTRY("Device_name"), {H(cPtr)}).str(); }
std::string Device::description() const { return invoke(VNTR_OMREL_ENTRY("Device_description"), {H(cPtr)}).str(); }
std::string Device::guid() const { return invoke(VNTR_OMREL_ENTRY("Device_guid"), {H(cPtr)}).str(); }
std::string Device::hwLocator() const { return invoke(VNTR_OMREL_ENTRY("Device_hwLocator"), {H(cPtr)}).str(); }
std::string Device::osLocator() const { return invoke(VNTR_OMREL_ENTRY("Device_osLocator"), {H(cPtr)}).str(); }

std::shared_ptr<DeviceCapability> Device::deviceType() const {
    return ownedResult<DeviceCapability>(invoke(VNTR_OMREL_ENTRY("Device_deviceType"), {H(cPtr)}).handle());
}
std::shared_ptr<DeviceCapability> Device::capabilities() const {
    return ownedResult<DeviceCapability>(invoke(VNTR_OMREL_ENTRY("Device_capabilities"), {H(cPtr)}).handle());
}

// parent, children, modules, properties and tests all use pointerResult, unlike the two capability
// calls above, which use ownedResult.
std::shared_ptr<Device> Device::parent() const {
    return pointerResult<Device>(invoke(VNTR_OMREL_ENTRY("Device_parent"), {H(cPtr)}).handle());
}
std::shared_ptr<Device> Device::firstChild() const {
    return pointerResult<Device>(invoke(VNTR_OMREL_ENTRY("Device_firstChild"), {H(cPtr)}).handle());
}
std::shared_ptr<Device> Device::nextChild() const {
    return pointerResult<Device>(invoke(VNTR_OMREL_ENTRY("Device_nextChild"), {H(cPtr)}).handle());
}
std::shared_ptr<Module> Device::firstModule() const {
    return pointerResult<Module>(invoke(VNTR_OMREL_ENTRY("Device_firstModule"), {H(cPtr)}).handle());
}
std::shared_ptr<Module> Device::nextModule() const {
    return pointerResult<Module>(invoke(VNTR_OMREL_ENTRY("Device_nextModule"), {H(cPtr)}).handle());
}
// A null category is passed as handle 0.
std::shared_ptr<DeviceProperty> Device::firstProperty(const std::shared_ptr<PropertyCategory>& category) const {
    return pointerResult<DeviceProperty>(
        invoke(VNTR_OMREL_ENTRY("Device_firstProperty"), {H(cPtr), H(PropertyCategory::getCPtr(category))}).handle());
}
std::shared_ptr<DeviceProperty> Device::nextProperty() const {
    return pointerResult<DeviceProperty>(invoke(VNTR_OMREL_ENTRY("Device_nextProperty"), {H(cPtr)}).handle());
}
std::shared_ptr<DeviceProperty> Device::property(const std::string& key) const {
    return pointerResult<DeviceProperty>(invoke(VNTR_OMREL_ENTRY("Device_property"), {H(cPtr), S(key)}).handle());
}
std::shared_ptr<Test> Device::firstTest() const {
    return pointerResult<Test>(invoke(VNTR_OMREL_ENTRY("Device_firstTest"), {H(cPtr)}).handle());
}
std::shared_ptr<Test> Device::nextTest() const {
    return pointerResult<Test>(invoke(VNTR_OMREL_ENTRY("Device_nextTest"), {H(cPtr)}).handle());
}

// number and flag are passed to the engine as an integer and a boolean argument, and the engine's
// text comes back copied.
std::string Device::toString(int64_t number, bool flag) const {
    return invoke(VNTR_OMREL_ENTRY("Device_toString"), {H(cPtr), I(number), B(flag)}).str();
}

}  // namespace vntrinc::omrelbind
