#pragma once
// The engine objects behind the proxies. Devices, their properties and modules are kept by the
// engine (handle lifetime Kept) for the life of the process: devices from an earlier walk or an
// earlier profiling stay readable after later ones. Values and capability copies are owned by
// the proxy that receives them.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Inventory.h"
#include "PelgraEngine.h"
#include "Walks.h"

namespace vntr::pelgra {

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
    size_t moduleCursor = Cursor::NOT_STARTED;
    size_t propertyCursor = Cursor::NOT_STARTED;
    uint32_t propertyFilter = 0;  // category bits of the running property walk
};

// Makes the kept engine objects of an inventory's devices (modules are shared among them).
std::vector<std::shared_ptr<DeviceObject>> makeDevices(Engine& e, const Inventory& inventory);

}  // namespace vntr::pelgra
