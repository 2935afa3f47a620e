// The engine's module-level functions: connection, enumeration, the device and module walks,
// stopping, and the engine's own logging switch.

#include "ModuleHost.h"
#include "MachineState.h"
#include "ScriptRunner.h"

namespace vntr::omrel {

namespace {

// The capability set of a handle; handle 0 stands for every device.
CapabilitySet wantedOf(Engine& e, uint64_t handle) {
    if (handle == 0) return allCapabilities();
    return e.get<CapabilityValue>(handle, TAG_DeviceCapability)->bits;
}

template <class T>
Result handleOf(const std::shared_ptr<T>& o) {
    return Result::handle(o ? o->handle : 0);
}
}  // namespace

void registerMachineEntries(Engine& e) {
    e.add("openConnectionAndEnumerate", [&e](const Args& a) {
        machineState().enumerate(e, wantedOf(e, a.handle(0)), a.boolean(1));
        return Result::none();
    });
    e.add("getEnumerationData", [&e](const Args& a) {
        machineState().enumerationData(e, wantedOf(e, a.handle(0)), a.boolean(1), a.boolean(2));
        return Result::boolean(true);
    });
    e.add("stopEngine", [&e](const Args&) {
        setEngineShuttingDown(true);
        struct Done {
            ~Done() { setEngineShuttingDown(false); }
        } done;
        scriptRunner().engineStopping();
        ModuleHost::instance().stopAll();
        auto enumerations = machineState().stop();
        forgetModuleLevelWalks();
        e.handles.releaseKept();  // every proxy of a kept object now holds a stale handle
        scriptRunner().engineStopped();
        e.forgetObserverObjects();  // after the shutdown notice, which they receive too
        return Result::none();
    });
    // The engine keeps no log of its own (its failures reach the program as texts); the switch is
    // accepted so the program's start-up runs as written.
    e.add("enableLogging", [](const Args& a) {
        a.boolean(0);
        a.str(1);
        return Result::none();
    });
    e.add("firstDevice", [&e](const Args& a) {
        if (a.handle(0) == 0) return handleOf(machineState().firstDevice(nullptr));
        CapabilitySet wanted = wantedOf(e, a.handle(0));
        return handleOf(machineState().firstDevice(&wanted));
    });
    e.add("firstDeviceEx", [](const Args&) { return handleOf(machineState().firstDevice(nullptr)); });
    e.add("nextDevice", [](const Args&) { return handleOf(machineState().nextDevice()); });
    e.add("firstModule", [](const Args&) { return handleOf(machineState().firstModule()); });
    e.add("nextModule", [](const Args&) { return handleOf(machineState().nextModule()); });
}

}  // namespace vntr::omrel
