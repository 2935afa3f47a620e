/*
 * Proxies a property of an engine device. The constructor hands the base the engine's ApiWrapper
 * view of the handle and keeps the property handle. Key and localized texts are engine strings
 * copied out, and value wraps the engine's result through ownedResult.
 */
#include "DeviceProperty.h"

#include "ProxyResults.h"
#include "Value.h"

namespace vntrinc::omrelbind {

using namespace bindings;

DeviceProperty::DeviceProperty(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("DevicePropertyToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

DeviceProperty::~DeviceProperty() { DeviceProperty::release(); }

// The property handle goes first, then the base's; each is deleted only if owned.
void DeviceProperty::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_DeviceProperty"));
    ApiWrapper::release();
}

std::string DeviceProperty::key() const { return invoke(VNTR_OMREL_ENTRY("DeviceProperty_key"), {H(cPtr)}).str(); }
std::string DeviceProperty::localizedName() const {
    return invoke(VNTR_OMREL_ENTRY("DeviceProperty_localizedName"), {H(cPtr)}).str();
}
std::string DeviceProperty::localizedDescription() const {
    return invoke(VNTR_OMREL_ENTRY("DeviceProperty_localizedDescription"), {H(cPtr)}).str();
}
std::shared_ptr<Value> DeviceProperty::value() const {
    return ownedResult<Value>(invoke(VNTR_OMREL_ENTRY("DeviceProperty_value"), {H(cPtr)}).handle());
}

}  // namespace vntrinc::omrelbind
