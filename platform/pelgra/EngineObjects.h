#pragma once
// The engine objects behind the proxies. Devices, their properties and modules are kept by the
// engine (handle lifetime Kept) for the life of the process: devices from an earlier walk or an
// earlier profiling stay readable after later ones. Values and capability copies are owned by
// the proxy that receives them.

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Inventory.h"
#include "PelgraEngine.h"

namespace vntr::pelgra {

// A walk's position before its first operation ran.
constexpr size_t NOT_STARTED = std::numeric_limits<size_t>::max();

struct ModuleObject {
    uint64_t handle = 0;
    ModuleRecord record;
};

struct PropertyObject {
    uint64_t handle = 0;
    PropertyRecord record;
    uint32_t categories = 0;
};

struct DeviceObject {
    uint64_t handle = 0;
    DeviceRecord record;
    CapabilitySet type;
    CapabilitySet capabilities;
    std::vector<std::shared_ptr<ModuleObject>> modules;
    std::vector<std::shared_ptr<PropertyObject>> properties;
    std::mutex cursorMutex;  // guards the per-device walks
    size_t moduleCursor = NOT_STARTED;
    size_t propertyCursor = NOT_STARTED;
    uint32_t propertyFilter = 0;  // category bits of the running property walk
};

// A typed value (a property's value); the elements of an array value are joined with ", ".
struct ValueObject {
    std::string dataType = "STRING";
    std::vector<std::string> values;
    std::string text() const {
        std::string t;
        for (size_t i = 0; i < values.size(); ++i) t += (i ? ", " : "") + values[i];
        return t;
    }
    bool operator==(const ValueObject&) const = default;
};

// Makes the kept engine objects of an inventory's devices (modules are shared among them).
std::vector<std::shared_ptr<DeviceObject>> makeDevices(Engine& e, const Inventory& inventory);

// Starts (first) or continues a walk over list and gives the handle of the next accepted object,
// 0 at the end. Continuing a walk that was never started is a wrong-state failure.
template <class T, class Accept>
uint64_t walk(std::mutex& mutex, size_t& cursor, const std::vector<std::shared_ptr<T>>& list, bool first,
              const char* nextOperation, Accept accept) {
    std::lock_guard lock(mutex);
    if (first) cursor = 0;
    else if (cursor == NOT_STARTED)
        throw EngineFailure::wrongState(std::string(nextOperation) + " without a walk: call its first operation first");
    while (cursor < list.size()) {
        const auto& o = list[cursor++];
        if (accept(*o)) return o->handle;
    }
    return 0;
}

}  // namespace vntr::pelgra
