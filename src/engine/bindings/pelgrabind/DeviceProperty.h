#pragma once
// A property of a device (kept by the engine with its device).

#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::pelgrabind {

class Value;

class DeviceProperty : public ApiWrapper {
public:
    DeviceProperty(uint64_t cPtr, bool cMemoryOwn);
    ~DeviceProperty() override;
    void release() override;

    std::string key() const;
    std::string localizedName() const;
    // A new engine copy of the value, owned: every call gives a fresh one.
    std::shared_ptr<Value> value() const;

    static uint64_t getCPtr(const DeviceProperty* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<DeviceProperty>& p) { return getCPtr(p.get()); }

private:
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::pelgrabind
