/*
 * Maps each device query to a named engine entry called with the device's handle. Walk results
 * (modules, properties) come back as non-owning proxies, or none for handle 0, while the type and
 * capability sets come back owned, so their proxies delete those engine copies. A device proxy
 * holds two handles, its own and the base view stored through setBase, and both share the one
 * ownership flag cMemOwn.
 */
#include "Device.h"

#include "DeviceCapability.h"
#include "DeviceProperty.h"
#include "Module.h"
#include "PropertyCategory.h"

namespace vntrinc::pelgrabind {

using namespace bindings;

namespace {
// Handle 0 means the engine has nothing to give, as at the end of a walk, and maps to a null
// pointer; any other handle gets a proxy with owns false, because the engine keeps these objects.
template <class T>
std::shared_ptr<T> pointer(uint64_t handle) {
    return handle == 0 ? nullptr : std::make_shared<T>(handle, false);
}
}  // namespace

std::shared_ptr<Device> deviceOrNone(uint64_t handle) { return pointer<Device>(handle); }

Device::Device(uint64_t handle, bool owns) {
    // ApiWrapper's handle becomes the engine's DeviceToApiWrapper view of this device, while cPtr
    // keeps the device handle itself.
    setBase(baseView(VNTR_PELGRA_ENTRY("DeviceToApiWrapper"), handle), owns);
    cPtr = handle;
}

Device::~Device() { Device::release(); }

// The device handle is released first, then the base view through ApiWrapper::release.
void Device::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_PELGRA_ENTRY("delete_Device"));
    ApiWrapper::release();
}

std::string Device::name() const { return invoke(VNTR_PELGRA_ENTRY("Device_name"), {H(cPtr)}).str(); }
std::string Device::description() const { return invoke(VNTR_PELGRA_ENTRY("Device_description"), {H(cPtr)}).str(); }
std::string Device::hwLocator() const { return invoke(VNTR_PELGRA_ENTRY("Device_hwLocator"), {H(cPtr)}).str(); }
std::string Device::osLocator() const { return invoke(VNTR_PELGRA_ENTRY("Device_osLocator"), {H(cPtr)}).str(); }

std::shared_ptr<DeviceCapability> Device::deviceType() const {
    // Owned (true): the tests show each call adds one live DeviceCapability, which this proxy
    // deletes on release or destruction.
    return std::make_shared<DeviceCapability>(invoke(VNTR_PELGRA_ENTRY("Device_deviceType"), {H(cPtr)}).handle(), true);
}

std::shared_ptr<DeviceCapability> Device::capabilities() const {
    return std::make_shared<DeviceCapability>(invoke(VNTR_PELGRA_ENTRY("Device_capabilities"), {H(cPtr)}).handle(), true);
}

// Starts the engine's module walk over this device; the tests show nextModule without it makes the
// engine fail with EngineFailedException.
std::shared_ptr<Module> Device::firstModule() const {
    return pointer<Module>(invoke(VNTR_PELGRA_ENTRY("Device_firstModule"), {H(cPtr)}).handle());
}

std::shared_ptr<Module> Device::nextModule() const {
    return pointer<Module>(invoke(VNTR_PELGRA_ENTRY("Device_nextModule"), {H(cPtr)}).handle());
}

// A null category goes to the engine as handle 0 through getCPtr; nextProperty then continues this
// walk.
std::shared_ptr<DeviceProperty> Device::firstProperty(const std::shared_ptr<PropertyCategory>& category) const {
    return pointer<DeviceProperty>(
        invoke(VNTR_PELGRA_ENTRY("Device_firstProperty"), {H(cPtr), H(PropertyCategory::getCPtr(category))}).handle());
}

std::shared_ptr<DeviceProperty> Device::nextProperty() const {
    return pointer<DeviceProperty>(invoke(VNTR_PELGRA_ENTRY("Device_nextProperty"), {H(cPtr)}).handle());
}

}  // namespace vntrinc::pelgrabind
