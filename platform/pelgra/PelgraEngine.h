#pragma once
// Our system-information engine: inventories the machine, writes profiles of it and compares a
// profile with a baseline. The engine objects, their handles and the entries the binding calls.
// One engine per process (the library's global state).

#include <atomic>
#include <bitset>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "EngineBase.h"
#include "ValueSets.h"

namespace vntr::pelgra {

using engine::Args;
using engine::EngineFailure;
using engine::Lifetime;
using engine::Result;

// Type tags of the engine's objects; the order gives the class names of the live counts.
enum Tag : uint8_t {
    TAG_Device, TAG_DeviceProperty, TAG_PropertyCategory, TAG_DeviceCapability, TAG_Module, TAG_Value,
    TAG_LanguageImp, TAG_VNTLocale, TAG_COUNT
};

using namespace engine;  // capability and category sets (CAP_*, CAT_*, CapabilitySet, ...)

class Engine : public engine::EngineBase {
public:
    static Engine& instance();

    // Seconds since the epoch: the system clock, or the time a test fixed with "__clock_set".
    std::time_t now() const;
    void fixClock(std::time_t seconds) { fixedTime.store(seconds); }

private:
    Engine();
    std::atomic<std::time_t> fixedTime{0};
};

// Entry groups, each in its own file, registered when the engine is created.
void registerDeviceEntries(Engine& e);
void registerLanguageEntries(Engine& e);
void registerProfilingEntries(Engine& e);

}  // namespace vntr::pelgra
