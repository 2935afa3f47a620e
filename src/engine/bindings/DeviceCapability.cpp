/*
 * Proxies engine capability sets. Whether a result owns its engine object depends on where that
 * object comes from. copyOf and operatorOr create new engine objects and own them. operatorAssign
 * and the named constants wrap objects the engine keeps, without ownership. Construction and
 * release follow the two-handle pattern, with the capability handle freed before the base's.
 */
#include "DeviceCapability.h"

namespace vntrinc::omrelbind {

using namespace bindings;

DeviceCapability::DeviceCapability(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("DeviceCapabilityToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

DeviceCapability::~DeviceCapability() { DeviceCapability::release(); }

void DeviceCapability::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_DeviceCapability"));
    ApiWrapper::release();
}

std::shared_ptr<DeviceCapability> DeviceCapability::copyOf(const std::shared_ptr<DeviceCapability>& other) {
    // A null other is passed as handle 0, and the engine decides what that copy means.
    return std::make_shared<DeviceCapability>(invoke(VNTR_OMREL_ENTRY("new_DeviceCapability_1"), {H(getCPtr(other))}).handle(), true);
}

std::string DeviceCapability::toString() const { return invoke(VNTR_OMREL_ENTRY("DeviceCapability_toString"), {H(cPtr)}).str(); }

bool DeviceCapability::operatorEquals(const std::shared_ptr<DeviceCapability>& other) const {
    return invoke(VNTR_OMREL_ENTRY("DeviceCapability_operatorEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}

std::shared_ptr<DeviceCapability> DeviceCapability::operatorAssign(const std::shared_ptr<DeviceCapability>& other) {
    // Wrapped without ownership, so dropping the returned proxy never deletes the engine object it
    // refers to.
    return std::make_shared<DeviceCapability>(
        invoke(VNTR_OMREL_ENTRY("DeviceCapability_operatorAssign"), {H(cPtr), H(getCPtr(other))}).handle(), false);
}

std::shared_ptr<DeviceCapability> DeviceCapability::operatorOr(const std::shared_ptr<DeviceCapability>& other) const {
    // The result is a new engine object owned by its proxy, so it is deleted through
    // delete_DeviceCapability when its last shared_ptr goes.
    return std::make_shared<DeviceCapability>(
        invoke(VNTR_OMREL_ENTRY("DeviceCapability_operatorOr"), {H(cPtr), H(getCPtr(other))}).handle(), true);
}

// Both sets are passed by handle and the engine answers; a null other becomes handle 0.
bool DeviceCapability::isCapable(const std::shared_ptr<DeviceCapability>& other) const {
    return invoke(VNTR_OMREL_ENTRY("DeviceCapability_isCapable"), {H(cPtr), H(getCPtr(other))}).boolean();
}

// Expanded once per name in capabilities.def; for example, SoundCard() calls
// DeviceCapability_SoundCard with no arguments and wraps the result unowned, so each call yields a
// fresh non-owning proxy.
#define VNTR_CAPABILITY(name)                                                                          \
    std::shared_ptr<DeviceCapability> DeviceCapability::name() {                                       \
        return std::make_shared<DeviceCapability>(invoke(VNTR_OMREL_ENTRY("DeviceCapability_" #name)).handle(), false); \
    }
#include "vntr/capabilities.def"

}  // namespace vntrinc::omrelbind
