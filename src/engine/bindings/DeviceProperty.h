#pragma once
// A property of an enumerated device (kept by the engine; proxies of it do not own it).

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class Value;

class DeviceProperty : public ApiWrapper {
public:
    DeviceProperty(uint64_t cPtr, bool cMemoryOwn);
    ~DeviceProperty() override;
    void release() override;

    std::string key() const;
    std::string localizedName() const;  // in the engine's language
    std::string localizedDescription() const;
    std::shared_ptr<Value> value() const;  // owned copy

    static uint64_t getCPtr(const DeviceProperty* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<DeviceProperty>& p) { return getCPtr(p.get()); }

private:
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
