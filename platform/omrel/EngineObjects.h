#pragma once
// The engine objects of an enumerated machine. They are kept by the engine (handle lifetime Kept)
// until the engine stops; a re-enumeration makes new objects and leaves the old ones readable.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MachineModel.h"
#include "OmrelEngine.h"

namespace vntr::omrel {

struct ModuleObject;
struct TestObject;
struct DeviceObject;

struct PropertyObject {
    uint64_t handle = 0;
    const machine::PropertyDescription* description = nullptr;
    std::weak_ptr<ModuleObject> sourceModule;
};

struct ModuleObject {
    uint64_t handle = 0;
    const machine::ModuleDescription* description = nullptr;
    std::vector<std::weak_ptr<TestObject>> tests;
    std::vector<std::weak_ptr<DeviceObject>> devices;
    std::mutex cursorMutex;  // guards the walks below
    size_t testCursor = 0;
    size_t deviceCursor = 0;
};

struct TestObject {
    uint64_t handle = 0;
    const machine::TestDescription* description = nullptr;
    std::weak_ptr<ModuleObject> module;
    std::vector<std::weak_ptr<DeviceObject>> devices;
    std::mutex cursorMutex;
    size_t deviceCursor = 0;
};

struct DeviceObject {
    uint64_t handle = 0;
    const machine::DeviceDescription* description = nullptr;
    std::weak_ptr<DeviceObject> parent;
    std::vector<std::shared_ptr<DeviceObject>> children;
    std::vector<std::shared_ptr<PropertyObject>> properties;
    std::vector<std::shared_ptr<TestObject>> tests;
    std::vector<std::shared_ptr<ModuleObject>> modules;
    std::mutex cursorMutex;  // guards the per-device walks
    size_t childCursor = 0;
    size_t moduleCursor = 0;
    size_t testCursor = 0;
    size_t propertyCursor = 0;
    uint32_t propertyFilter = 0;  // category bits of the running property walk
};

// One enumeration: the objects made from one reading of the machine. Holds the description, so
// the objects' description pointers stay valid while the enumeration lives.
struct Enumeration {
    std::shared_ptr<const machine::MachineDescription> machine;
    std::vector<std::shared_ptr<DeviceObject>> devices;  // every device, pre-order
    std::vector<std::shared_ptr<ModuleObject>> modules;
    std::vector<std::shared_ptr<TestObject>> tests;

    std::shared_ptr<DeviceObject> findDevice(const std::string& guid, bool ignoreCase) const;
    std::shared_ptr<TestObject> findTest(const std::string& guid, bool ignoreCase) const;
    std::shared_ptr<ModuleObject> findModule(const std::string& guid, bool ignoreCase) const;
};

// The engine's current enumeration, or null when the engine has not enumerated (or was stopped).
std::shared_ptr<const Enumeration> currentEnumeration();

}  // namespace vntr::omrel
