// The module-level entries: the device walk, profiling and the walks over its comparison.

#include <functional>

#include "EngineObjects.h"
#include "MachineSource.h"
#include "Profiler.h"
#include "syslib/SystemLibrary.h"

namespace vntr::pelgra {

namespace {

// A module-level walk: the list it walks is taken at its first operation, so a profiling run
// that replaces the lists does not move a walk under its caller.
struct Walk {
    std::vector<std::shared_ptr<DeviceObject>> list;
    size_t cursor = Cursor::NOT_STARTED;
    std::function<bool(const DeviceObject&)> accept;
};

struct State {
    std::mutex profilingMutex;  // one profiling run at a time: each picks a free file name
    std::mutex mutex;           // guards everything below
    bool enumerated = false;
    std::vector<std::shared_ptr<DeviceObject>> devices;  // the last inventory's devices
    std::vector<std::shared_ptr<DeviceObject>> added;    // of the last comparison
    std::vector<std::shared_ptr<DeviceObject>> missing;
    Walk deviceWalk, addedWalk, missingWalk;
};

uint64_t start(State& s, Walk& w, std::vector<std::shared_ptr<DeviceObject>> list,
               std::function<bool(const DeviceObject&)> accept) {
    std::lock_guard lock(s.mutex);
    w.list = std::move(list);
    w.accept = std::move(accept);
    w.cursor = 0;
    while (w.cursor < w.list.size()) {
        const auto& d = w.list[w.cursor++];
        if (w.accept(*d)) return d->handle;
    }
    return 0;
}

uint64_t next(State& s, Walk& w, const char* operation) {
    std::lock_guard lock(s.mutex);
    if (w.cursor == Cursor::NOT_STARTED)
        throw EngineFailure::wrongState(std::string(operation) + " without a walk: call its first operation first");
    while (w.cursor < w.list.size()) {
        const auto& d = w.list[w.cursor++];
        if (w.accept(*d)) return d->handle;
    }
    return 0;
}

// The devices whose type is in a type filter: every device for no filter or ALL.
std::function<bool(const DeviceObject&)> ofTypes(Engine& e, uint64_t filterHandle) {
    if (filterHandle == 0) return [](const DeviceObject&) { return true; };
    CapabilitySet bits = e.get<CapabilityValue>(filterHandle, TAG_DeviceCapability)->bits;
    if (bits == allCapabilities()) return [](const DeviceObject&) { return true; };
    return [bits](const DeviceObject& d) { return (d.type & bits).any(); };
}

std::string holderText(uint64_t holder, const char* which) {
    if (holder == 0) return {};
    auto r = vntrinc::syslib::VntStringReference_toString(holder);
    if (r.outcome != vntrinc::syslib::Outcome::Done)
        throw ProfilingFailure(std::string("The ") + which + " holder cannot be read: " + r.message);
    return r.value;
}

void setHolder(uint64_t holder, const std::string& text) {
    if (holder != 0) vntrinc::syslib::VntStringReference_setString(holder, text);
}

// One profiling run (current, error, baseline holders, filter file, profile folder, detailed).
Result profilingRun(Engine& e, State* state, const Args& a, std::vector<std::string>& gaps) {
    uint64_t currentHolder = a.handle(0), errorHolder = a.handle(1), baselineHolder = a.handle(2);
    ProfileRequest request;
    request.filter = a.str(3);
    request.profileFolder = a.str(4);
    request.detailed = a.boolean(5);
    std::lock_guard running(state->profilingMutex);
    try {
        holderText(currentHolder, "current profile");
        request.baseline = holderText(baselineHolder, "baseline profile");
        ProfileRun run = profile(request, e.language(), e.now(), &gaps);

        auto current = makeDevices(e, *run.current);
        std::vector<std::shared_ptr<DeviceObject>> added, missing;
        for (size_t i : run.comparison.added) added.push_back(current[i]);
        if (run.baseline) {
            Inventory gone;
            gone.modules = run.baseline->modules;
            for (size_t i : run.comparison.missing) gone.devices.push_back(run.baseline->devices[i]);
            missing = makeDevices(e, gone);
        }
        {
            std::lock_guard lock(state->mutex);
            state->devices = std::move(current);
            state->enumerated = true;
            state->added = std::move(added);
            state->missing = std::move(missing);
        }
        setHolder(currentHolder, run.profile.string());
        return Result::boolean(true);
    } catch (const std::exception& x) {
        {
            std::lock_guard lock(state->mutex);
            state->added.clear();
            state->missing.clear();
        }
        setHolder(errorHolder, x.what());
        return Result::boolean(false);
    }
}

}  // namespace

void registerProfilingEntries(Engine& e) {
    auto state = std::make_shared<State>();

    // The device list before any profiling: an inventory of the machine as it is now.
    auto devices = [&e, state]() {
        {
            std::lock_guard lock(state->mutex);
            if (state->enumerated) return state->devices;
        }
        std::shared_ptr<const machine::MachineDescription> m;
        std::vector<std::string> gaps;
        try {
            auto source = machine::configuredSource(machine::libraryFolder());
            m = source->enumerate(true);
            gaps = source->gaps();
        } catch (const std::exception& x) {
            throw EngineFailure::failed(std::string("The machine cannot be read: ") + x.what());
        }
        auto list = makeDevices(e, takeInventory(*m, e.language(), ""));
        e.reportGaps(gaps);  // outside the locks, as the diagnostic engine does
        std::lock_guard lock(state->mutex);
        if (!state->enumerated) {
            state->devices = std::move(list);
            state->enumerated = true;
        }
        return state->devices;
    };

    // The empty selection walks every device; another one, the devices of that type (case ignored).
    e.add("firstDevice", [state, devices](const Args& a) {
        std::string selection = lowerCase(a.str(0));
        auto accept = [selection](const DeviceObject& d) { return selection.empty() || lowerCase(d.record.type) == selection; };
        return Result::handle(start(*state, state->deviceWalk, devices(), accept));
    });
    e.add("nextDevice", [state](const Args&) { return Result::handle(next(*state, state->deviceWalk, "nextDevice")); });

    e.add("firstNewDevice", [&e, state](const Args& a) {
        auto accept = ofTypes(e, a.handle(0));
        std::vector<std::shared_ptr<DeviceObject>> list;
        {
            std::lock_guard lock(state->mutex);
            list = state->added;
        }
        return Result::handle(start(*state, state->addedWalk, std::move(list), accept));
    });
    e.add("nextNewDevice", [state](const Args&) { return Result::handle(next(*state, state->addedWalk, "nextNewDevice")); });
    e.add("firstMissingDevice", [&e, state](const Args& a) {
        auto accept = ofTypes(e, a.handle(0));
        std::vector<std::shared_ptr<DeviceObject>> list;
        {
            std::lock_guard lock(state->mutex);
            list = state->missing;
        }
        return Result::handle(start(*state, state->missingWalk, std::move(list), accept));
    });
    e.add("nextMissingDevice", [state](const Args&) {
        return Result::handle(next(*state, state->missingWalk, "nextMissingDevice"));
    });

    // profiling(current, error, baseline holders, filter file, profile folder, detailed): true
    // with the profile's path in the current holder, or false with the reason in the error holder.
    // The walks over new and missing devices report this run's comparison (none after a failure).
    e.add("profiling", [&e, state](const Args& a) {
        std::vector<std::string> gaps;
        Result result = profilingRun(e, state.get(), a, gaps);
        e.reportGaps(gaps);  // after the run's lock: a receiver may call the engine again
        return result;
    });
}

}  // namespace vntr::pelgra
