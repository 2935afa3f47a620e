#pragma once
// A device of the system-information engine: one of the machine's inventory or, from the walk of
// missing devices, one that the baseline profile records. The engine keeps its devices; proxies
// of them do not own them, and a device stays readable after the walk that gave it has ended.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::pelgrabind {

class DeviceCapability;
class DeviceProperty;
class Module;
class PropertyCategory;

class Device : public ApiWrapper {
public:
    Device(uint64_t cPtr, bool cMemoryOwn);
    ~Device() override;
    void release() override;

    std::string name() const;
    std::string description() const;
    std::string hwLocator() const;  // "" when the device has none
    std::string osLocator() const;
    std::shared_ptr<DeviceCapability> deviceType() const;    // owned copy
    std::shared_ptr<DeviceCapability> capabilities() const;  // owned copy
    std::shared_ptr<Module> firstModule() const;
    std::shared_ptr<Module> nextModule() const;
    // The properties in any of the categories asked for (all of them for no category).
    std::shared_ptr<DeviceProperty> firstProperty(const std::shared_ptr<PropertyCategory>& category) const;
    std::shared_ptr<DeviceProperty> nextProperty() const;

    static uint64_t getCPtr(const Device* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<Device>& p) { return getCPtr(p.get()); }

private:
    uint64_t cPtr = 0;
};

// A non-owning proxy of a device the engine gives by pointer, or none for handle 0.
std::shared_ptr<Device> deviceOrNone(uint64_t handle);

}  // namespace vntrinc::pelgrabind
