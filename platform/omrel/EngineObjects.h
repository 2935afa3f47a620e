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
#include "Walks.h"

namespace vntr::omrel {

struct ModuleObject;
struct TestObject;
struct DeviceObject;

// Walk positions kept in engine objects start here: a walk is not started until its first
// operation runs.

// Every object holds the description it was made from, so a call in flight keeps it alive even
// when the engine stops on another thread.
using MachinePtr = std::shared_ptr<const machine::MachineDescription>;

struct PropertyObject {
    uint64_t handle = 0;
    const machine::PropertyDescription* description = nullptr;
    std::weak_ptr<ModuleObject> sourceModule;
    uint32_t categories = 0;
    MachinePtr machine;
};

struct ModuleObject {
    uint64_t handle = 0;
    const machine::ModuleDescription* description = nullptr;
    std::vector<std::weak_ptr<TestObject>> tests;
    std::vector<std::weak_ptr<DeviceObject>> devices;
    std::mutex cursorMutex;  // guards the walks below
    size_t testCursor = Cursor::NOT_STARTED;
    size_t deviceCursor = Cursor::NOT_STARTED;
    MachinePtr machine;
};

struct TestObject {
    uint64_t handle = 0;
    const machine::TestDescription* description = nullptr;
    std::weak_ptr<ModuleObject> module;
    std::vector<std::weak_ptr<DeviceObject>> devices;
    std::mutex cursorMutex;
    size_t deviceCursor = Cursor::NOT_STARTED;
    MachinePtr machine;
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
    size_t childCursor = Cursor::NOT_STARTED;
    size_t moduleCursor = Cursor::NOT_STARTED;
    size_t testCursor = Cursor::NOT_STARTED;
    size_t propertyCursor = Cursor::NOT_STARTED;
    uint32_t propertyFilter = 0;  // category bits of the running property walk
    CapabilitySet type;
    CapabilitySet capabilities;
    MachinePtr machine;
};

// One enumeration: the objects made from one reading of the machine. Holds the description, so
// the objects' description pointers stay valid while the enumeration lives.
struct Enumeration {
    std::shared_ptr<const machine::MachineDescription> machine;
    std::vector<std::shared_ptr<DeviceObject>> devices;  // every device, pre-order
    std::vector<std::shared_ptr<ModuleObject>> modules;
    std::vector<std::shared_ptr<TestObject>> tests;
    // The devices of the module-level device walk: those with the enumeration's capabilities.
    std::vector<std::shared_ptr<DeviceObject>> enumerated;
    bool detailed = true;

    std::shared_ptr<DeviceObject> findDevice(const std::string& guid, bool ignoreCase) const;
    std::shared_ptr<TestObject> findTest(const std::string& guid, bool ignoreCase) const;
    std::shared_ptr<ModuleObject> findModule(const std::string& guid, bool ignoreCase) const;
};

// The engine's current enumeration, or null when the engine has not enumerated (or was stopped).
std::shared_ptr<const Enumeration> currentEnumeration();

// Makes the engine objects of a machine and registers them as kept by the engine. Without
// detailed, only the properties that identify a device are kept (see docs/diagnostic-engine.md).
std::shared_ptr<Enumeration> buildEnumeration(Engine& engine, MachinePtr machine, bool detailed,
                                              const CapabilitySet& wanted);

// Whether a device with these capabilities is one of the wanted ones: every device for ALL (or
// no set), else a device that has at least one of the wanted capabilities.
bool isWanted(const CapabilitySet& device, const CapabilitySet* wanted);

}  // namespace vntr::omrel
