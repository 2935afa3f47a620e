/*
 * Declares the proxy for an engine device. It is built from a handle and an ownership flag and
 * offers string accessors, navigation to its parent, children, modules, properties and tests, and
 * a static getCPtr that yields the raw handle, or 0 for a null proxy.
 */
#pragma once
// An enumerated device (kept by the engine; proxies of it do not own it).

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

// Forward declarations suffice because these types appear here only inside shared_ptr.
class DeviceCapability;
class DeviceProperty;
class Module;
class PropertyCategory;
class Test;

class Device : public ApiWrapper {
public:
    Device(uint64_t cPtr, bool cMemoryOwn);
    ~Device() override;
    void release() override;

    std::string name() const;
    std::string description() const;
    std::string guid() const;
    std::string hwLocator() const;
    std::string osLocator() const;
    std::shared_ptr<DeviceCapability> deviceType() const;    // owned copy
    std::shared_ptr<DeviceCapability> capabilities() const;  // owned copy
    std::shared_ptr<Device> parent() const;
    std::shared_ptr<Device> firstChild() const;
    std::shared_ptr<Device> nextChild() const;
    std::shared_ptr<Module> firstModule() const;
    std::shared_ptr<Module> nextModule() const;
    std::shared_ptr<DeviceProperty> firstProperty(const std::shared_ptr<PropertyCategory>& category) const;
    std::shared_ptr<DeviceProperty> nextProperty() const;
    std::shared_ptr<DeviceProperty> property(const std::string& key) const;
    std::shared_ptr<Test> firstTest() const;
    std::shared_ptr<Test> nextTest() const;
    std::string toString(int64_t number, bool flag) const;

    static uint64_t getCPtr(const Device* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<Device>& p) { return getCPtr(p.get()); }

private:
    // The Device handle itself, kept apart from the base's ApiWrapper handle; release sets it to
    // zero.
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
