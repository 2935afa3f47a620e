/*
 * Holds the engine's single machine state: the current enumeration, the enumerations it replaced,
 * whether a connection is open, and the positions of the module-level device and module walks. run
 * reads the machine through the configured source, builds a new enumeration, swaps it in under
 * `mutex`, then sends per-module observer notices outside the locks. runMutex serializes run,
 * removeInvalidDevices and stop, while `mutex` guards the fields that current() and the walks
 * read. A walk must be started with firstDevice or firstModule; otherwise nextDevice and
 * nextModule throw.
 */
#include "MachineState.h"

#include <chrono>
#include <exception>
#include <set>

#include "FixtureReader.h"
#include "MachineSource.h"

namespace vntr::omrel {

namespace {
// Only s.c_str() is stored, so the value stays valid only while s lives. In run the strings belong
// to `reports`, which outlives the notify loop.
vntr_value text(const std::string& s) {
    vntr_value v{};
    v.kind = VNTR_STRING;
    v.u.s = s.c_str();
    return v;
}
vntr_value integer(int64_t i) {
    vntr_value v{};
    v.kind = VNTR_INT;
    v.u.i = i;
    return v;
}
vntr_value real(double d) {
    vntr_value v{};
    v.kind = VNTR_DOUBLE;
    v.u.d = d;
    return v;
}
}  // namespace

MachineState& machineState() {
    // The function-local static is initialized once, thread-safely, on the first call.
    static MachineState* state = new MachineState();  // never destroyed under engine threads
    return *state;
}

std::shared_ptr<const Enumeration> MachineState::current() const {
    std::lock_guard lock(mutex);
    return enumeration;
}

void MachineState::enumerate(Engine& engine, const CapabilitySet& wanted, bool detailed) {
    run(engine, wanted, detailed);
}

void MachineState::enumerationData(Engine& engine, const CapabilitySet& wanted, bool reenumerate, bool detailed) {
    {
        std::lock_guard lock(mutex);
        // Without reenumerate, this only checks that a connection is open and returns, leaving the
        // current enumeration and its walks as they were.
        if (!connected)
            throw EngineFailure::wrongState("the engine has no open connection: call openConnectionAndEnumerate first");
        if (!reenumerate) return;
    }
    run(engine, wanted, detailed);
}

void MachineState::run(Engine& engine, const CapabilitySet& wanted, bool detailed) {
    std::vector<ModuleReport> reports;
    std::vector<std::string> gaps;
    // The start time is taken before waiting for runMutex, so the reported seconds include the
    // wait for another run as well as the read and the build.
    const auto start = std::chrono::steady_clock::now();
    {
        std::lock_guard runLock(runMutex);
        MachinePtr machine;
        try {
            auto source = machine::configuredSource(machine::libraryFolder());
            // An EngineFailure passes through unchanged, and any other exception becomes a failure
            // with its message. Either way, nothing in the state has changed yet.
            machine = source->enumerate(detailed);
            gaps = source->gaps();
        } catch (const EngineFailure&) {
            throw;
        } catch (const std::exception& e) {
            throw EngineFailure::failed(std::string("the machine could not be read: ") + e.what());
        }
        // The build happens before `mutex` is taken, so current() and the walks keep reading the
        // old enumeration in the meantime.
        auto made = buildEnumeration(engine, machine, detailed, wanted);
        for (const auto& m : made->modules) {
            ModuleReport r;
            r.module = m->description->guid;
            r.devicesFailed = !m->description->deviceEnumerationFailure.empty();
            r.deviceDetails = m->description->deviceEnumerationFailure;
            // Only enumerated devices are counted. Example: a module serving three devices, one of
            // which has a wanted capability, reports 1. testCount counts every test of the module.
            for (const auto& d : made->enumerated)
                for (const auto& served : d->modules)
                    if (served == m) ++r.deviceCount;
            r.testsFailed = !m->description->testEnumerationFailure.empty();
            r.testDetails = m->description->testEnumerationFailure;
            r.testCount = static_cast<int64_t>(m->tests.size());
            reports.push_back(std::move(r));
        }
        std::lock_guard lock(mutex);
        // The replaced enumeration moves into `earlier` instead of being dropped, so objects
        // reached through its handles stay readable until stop().
        if (enumeration) earlier.push_back(enumeration);
        enumeration = std::move(made);
        connected = true;
        // After the swap, both walks are reset, so nextDevice or nextModule throws until a new
        // walk is started.
        resetWalks();
    }
    // Reported outside the locks: a receiver may call the engine again. What the live source could
    // not read goes to the client's log, once per enumeration.
    engine.reportGaps(gaps);
    for (const auto& r : reports) {
        // The time is measured when each report is sent, so later modules report larger times than
        // earlier ones from the same run.
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (r.devicesFailed)
            engine.notify(VNTR_OBSERVER_ENUMERATION, "handleDeviceEnumerationFailed",
                          {text(r.module), text(r.deviceDetails), real(seconds)});
        else
            engine.notify(VNTR_OBSERVER_ENUMERATION, "handleDeviceEnumerationCompleted",
                          {text(r.module), integer(r.deviceCount), real(seconds)});
        if (r.testsFailed)
            engine.notify(VNTR_OBSERVER_ENUMERATION, "handleTestEnumerationFailed",
                          {text(r.module), text(r.testDetails), real(seconds)});
        else
            engine.notify(VNTR_OBSERVER_ENUMERATION, "handleTestEnumerationCompleted",
                          {text(r.module), integer(r.testCount), real(seconds)});
    }
}

int64_t MachineState::removeInvalidDevices() {
    // runMutex is held throughout, so no run can swap the enumeration between reading the machine
    // and pruning the list.
    std::lock_guard runLock(runMutex);
    {
        std::lock_guard lock(mutex);
        if (!connected) throw EngineFailure::wrongState("the engine has no open connection");
    }
    MachinePtr now;
    try {
        now = machine::configuredSource(machine::libraryFolder())->enumerate(false);
    } catch (const EngineFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw EngineFailure::failed(std::string("the machine could not be read: ") + e.what());
    }
    std::set<std::string> present;
    // Presence is checked by exact, case-sensitive GUID against a reading made without details.
    for (const auto* d : now->allDevices()) present.insert(d->guid);

    std::lock_guard lock(mutex);
    if (!enumeration) return 0;
    auto& list = enumeration->enumerated;
    int64_t removed = 0;
    for (size_t i = 0; i < list.size();) {
        // A device stays when it has a description and its GUID is present. Others leave only
        // `enumerated`; they remain in `devices` and keep their handles.
        if (list[i]->description != nullptr && present.count(list[i]->description->guid) != 0) {
            ++i;
            continue;
        }
        // A running walk of this enumeration keeps its place.
        if (deviceWalkOf == enumeration && deviceNext != Cursor::NOT_STARTED && i < deviceNext) --deviceNext;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        ++removed;
    }
    return removed;
}

std::vector<std::shared_ptr<Enumeration>> MachineState::stop() {
    std::lock_guard runLock(runMutex);
    std::lock_guard lock(mutex);
    // Every enumeration is handed to the caller. stopEngine holds them while it releases kept
    // handles.
    std::vector<std::shared_ptr<Enumeration>> all = std::move(earlier);
    earlier.clear();
    if (enumeration) all.push_back(std::move(enumeration));
    enumeration.reset();
    connected = false;
    resetWalks();
    return all;
}

void MachineState::resetWalks() {
    deviceWalkOf.reset();
    deviceNext = Cursor::NOT_STARTED;
    moduleWalkOf.reset();
    moduleNext = Cursor::NOT_STARTED;
}

std::shared_ptr<DeviceObject> MachineState::firstDevice(const CapabilitySet* wanted) {
    std::lock_guard lock(mutex);
    // The walk binds to whichever enumeration is current at this moment. With none, deviceNext is
    // still 0, so nextDevice returns null instead of throwing.
    deviceWalkOf = enumeration;
    // A null set means no filter; the firstDevice entry passes null for handle 0.
    deviceWalkFiltered = wanted != nullptr;
    if (wanted) deviceWalkWanted = *wanted;
    deviceNext = 0;
    return advanceDeviceWalk();
}

std::shared_ptr<DeviceObject> MachineState::nextDevice() {
    std::lock_guard lock(mutex);
    if (deviceNext == Cursor::NOT_STARTED)
        throw EngineFailure::wrongState("nextDevice without a device walk: call firstDevice or firstDeviceEx first");
    return advanceDeviceWalk();
}

std::shared_ptr<DeviceObject> MachineState::advanceDeviceWalk() {
    // Callers hold `mutex`. A device must have passed the build-time filter to be in `enumerated`,
    // and it must also pass this walk's filter to be returned.
    if (!deviceWalkOf) return nullptr;
    const auto& list = deviceWalkOf->enumerated;
    while (deviceNext < list.size()) {
        const auto& d = list[deviceNext++];
        if (isWanted(d->capabilities, deviceWalkFiltered ? &deviceWalkWanted : nullptr)) return d;
    }
    return nullptr;
}

std::shared_ptr<ModuleObject> MachineState::firstModule() {
    std::lock_guard lock(mutex);
    moduleWalkOf = enumeration;
    moduleNext = 0;
    // With no modules, moduleNext stays 0, so nextModule returns null instead of throwing.
    if (!moduleWalkOf || moduleWalkOf->modules.empty()) return nullptr;
    return moduleWalkOf->modules[moduleNext++];
}

std::shared_ptr<ModuleObject> MachineState::nextModule() {
    std::lock_guard lock(mutex);
    if (moduleNext == Cursor::NOT_STARTED)
        throw EngineFailure::wrongState("nextModule without a module walk: call firstModule first");
    // The position is not reset at the end, so every further nextModule keeps returning null until
    // firstModule is called again.
    if (!moduleWalkOf || moduleNext >= moduleWalkOf->modules.size()) return nullptr;
    return moduleWalkOf->modules[moduleNext++];
}

}  // namespace vntr::omrel
