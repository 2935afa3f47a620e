#pragma once
// The engine's connection to its machine source, its enumerations and the module-level walks.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EngineObjects.h"

namespace vntr::omrel {

// What one enumeration run reports per module, delivered to the enumeration observer.
struct ModuleReport {
    std::string module;
    bool devicesFailed = false;
    std::string deviceDetails;
    int64_t deviceCount = 0;
    bool testsFailed = false;
    std::string testDetails;
    int64_t testCount = 0;
};

class MachineState {
public:
    // Opens the connection (when not open) and enumerates: the source is read again and a new
    // enumeration made. A failure leaves the engine as it was.
    void enumerate(Engine& engine, const CapabilitySet& wanted, bool detailed);
    // After an enumeration: again with reenumerate, else only checks that there is one.
    void enumerationData(Engine& engine, const CapabilitySet& wanted, bool reenumerate, bool detailed);
    // Reads the machine again and drops from the device walk of the current enumeration the
    // devices it no longer has (their objects stay readable). Gives how many were dropped.
    int64_t removeInvalidDevices();
    // Forgets the enumerations and closes the connection; the caller releases the kept objects.
    std::vector<std::shared_ptr<Enumeration>> stop();

    std::shared_ptr<const Enumeration> current() const;

    // The module-level walks; none at the end or when there is no enumeration. A next without
    // a first raises a wrong-state failure.
    std::shared_ptr<DeviceObject> firstDevice(const CapabilitySet* wanted);
    std::shared_ptr<DeviceObject> nextDevice();
    std::shared_ptr<ModuleObject> firstModule();
    std::shared_ptr<ModuleObject> nextModule();

private:
    void run(Engine& engine, const CapabilitySet& wanted, bool detailed);
    void resetWalks();
    std::shared_ptr<DeviceObject> advanceDeviceWalk();  // under mutex

    std::mutex runMutex;        // one enumeration or stop at a time
    mutable std::mutex mutex;  // guards the fields below
    bool connected = false;
    std::shared_ptr<Enumeration> enumeration;
    std::vector<std::shared_ptr<Enumeration>> earlier;  // readable until the engine stops

    std::shared_ptr<const Enumeration> deviceWalkOf;
    bool deviceWalkFiltered = false;
    CapabilitySet deviceWalkWanted;
    size_t deviceNext = Cursor::NOT_STARTED;
    std::shared_ptr<const Enumeration> moduleWalkOf;
    size_t moduleNext = Cursor::NOT_STARTED;
};

MachineState& machineState();

}  // namespace vntr::omrel
