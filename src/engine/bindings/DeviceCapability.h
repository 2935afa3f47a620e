#pragma once
// A set of device capabilities (engine value). The named constants are engine-held objects: each
// factory call gives a new proxy that does not own it.

#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class DeviceCapability : public ApiWrapper {
public:
    DeviceCapability(uint64_t cPtr, bool cMemoryOwn);
    ~DeviceCapability() override;
    void release() override;

    // A new engine copy of other, owned.
    static std::shared_ptr<DeviceCapability> copyOf(const std::shared_ptr<DeviceCapability>& other);

    std::string toString() const;
    bool operatorEquals(const std::shared_ptr<DeviceCapability>& other) const;
    std::shared_ptr<DeviceCapability> operatorAssign(const std::shared_ptr<DeviceCapability>& other);
    std::shared_ptr<DeviceCapability> operatorOr(const std::shared_ptr<DeviceCapability>& other) const;
    bool isCapable(const std::shared_ptr<DeviceCapability>& other) const;

    static uint64_t getCPtr(const DeviceCapability* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<DeviceCapability>& p) { return getCPtr(p.get()); }

    // The 162 named constants (DeviceCapability::ALL(), ::SoundCard(), ...).
#define VNTR_CAPABILITY(name) static std::shared_ptr<DeviceCapability> name();
#include "vntr/capabilities.def"

private:
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
