#pragma once
// Device entries both engines answer the same way, for their own device object types (each has
// `type`, `capabilities`, `properties` with category bits, and a cursor mutex with a property
// cursor and filter).

#include <memory>
#include <mutex>

#include "EngineBase.h"
#include "ValueSets.h"
#include "Walks.h"

namespace vntr::engine {

// "Device_deviceType" and "Device_capabilities": owned copies of the device's sets.
template <class DeviceObject>
void addDeviceSetEntries(EngineBase& e, uint8_t deviceTag, uint8_t capabilityTag) {
    auto device = [&e, deviceTag](const Args& a) { return e.get<DeviceObject>(a.handle(0), deviceTag); };
    e.add("Device_deviceType", [&e, device, capabilityTag](const Args& a) {
        return Result::handle(e.owned(std::make_shared<CapabilityValue>(CapabilityValue{device(a)->type}), capabilityTag));
    });
    e.add("Device_capabilities", [&e, device, capabilityTag](const Args& a) {
        return Result::handle(
            e.owned(std::make_shared<CapabilityValue>(CapabilityValue{device(a)->capabilities}), capabilityTag));
    });
}

// "Device_firstProperty" and "Device_nextProperty": a walk over the properties in any of the
// categories asked for; handle 0 asks for all.
template <class DeviceObject>
void addPropertyWalkEntries(EngineBase& e, uint8_t deviceTag, uint8_t categoryTag) {
    auto device = [&e, deviceTag](const Args& a) { return e.get<DeviceObject>(a.handle(0), deviceTag); };
    auto inFilter = [](const DeviceObject* d) {
        return [d](const auto& p) { return (p.categories & d->propertyFilter) != 0; };
    };
    e.add("Device_firstProperty", [&e, device, inFilter, categoryTag](const Args& a) {
        auto d = device(a);
        uint32_t filter = a.handle(1) == 0 ? allCategories() : e.get<CategoryValue>(a.handle(1), categoryTag)->bits;
        {
            std::lock_guard lock(d->cursorMutex);
            d->propertyFilter = filter;
        }
        return Result::handle(
            walk(d->cursorMutex, d->propertyCursor, d->properties, true, "Device_nextProperty", inFilter(d.get())));
    });
    e.add("Device_nextProperty", [device, inFilter](const Args& a) {
        auto d = device(a);
        return Result::handle(
            walk(d->cursorMutex, d->propertyCursor, d->properties, false, "Device_nextProperty", inFilter(d.get())));
    });
}

}  // namespace vntr::engine
