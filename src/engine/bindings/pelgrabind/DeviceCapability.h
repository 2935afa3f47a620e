#pragma once
// A set of device capabilities (engine value). The named constants are engine-held objects: each
// factory call gives a new proxy that does not own it.

#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::pelgrabind {

class DeviceCapability : public ApiWrapper {
public:
    DeviceCapability(uint64_t cPtr, bool cMemoryOwn);
    ~DeviceCapability() override;
    void release() override;

    // The capability names joined with "|" ("NIL" for none, "ALL" for all).
    std::string toString() const;
    bool operatorEquals(const std::shared_ptr<DeviceCapability>& other) const;

    static uint64_t getCPtr(const DeviceCapability* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<DeviceCapability>& p) { return getCPtr(p.get()); }

    // The 162 named constants (DeviceCapability::ALL(), ::Other(), ...).
#define VNTR_CAPABILITY(name) static std::shared_ptr<DeviceCapability> name();
#include "vntr/capabilities.def"

private:
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::pelgrabind
