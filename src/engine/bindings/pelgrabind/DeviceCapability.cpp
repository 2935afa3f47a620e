/*
 * Implements the capability-set proxy: its text and its equality are decided by the engine, and
 * one static factory exists for each name in capabilities.def.
 */
#include "DeviceCapability.h"

namespace vntrinc::pelgrabind {

using namespace bindings;

DeviceCapability::DeviceCapability(uint64_t handle, bool owns) {
    setBase(baseView(VNTR_PELGRA_ENTRY("DeviceCapabilityToApiWrapper"), handle), owns);
    cPtr = handle;
}

DeviceCapability::~DeviceCapability() { DeviceCapability::release(); }

void DeviceCapability::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_PELGRA_ENTRY("delete_DeviceCapability"));
    ApiWrapper::release();
}

std::string DeviceCapability::toString() const {
    return invoke(VNTR_PELGRA_ENTRY("DeviceCapability_toString"), {H(cPtr)}).str();
}

bool DeviceCapability::operatorEquals(const std::shared_ptr<DeviceCapability>& other) const {
    // Equality is the engine's, not proxy identity: two proxies of Other compare equal, and a null
    // other goes as handle 0.
    return invoke(VNTR_PELGRA_ENTRY("DeviceCapability_operatorEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}

// Expands once per entry of capabilities.def into a factory calling DeviceCapability_<name>; owns
// is false, so releasing the proxy, even twice, leaves the engine's constant usable.
#define VNTR_CAPABILITY(name)                                                                                  \
    std::shared_ptr<DeviceCapability> DeviceCapability::name() {                                               \
        return std::make_shared<DeviceCapability>(invoke(VNTR_PELGRA_ENTRY("DeviceCapability_" #name)).handle(), false); \
    }
#include "vntr/capabilities.def"

}  // namespace vntrinc::pelgrabind
