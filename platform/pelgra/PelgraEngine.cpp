#include "PelgraEngine.h"

#include <unordered_map>

namespace vntr::pelgra {

namespace {
std::vector<std::string> tagNames() {
    return {"Device", "DeviceProperty", "PropertyCategory", "DeviceCapability", "Module", "Value", "LanguageImp",
            "VNTLocale"};
}

}  // namespace

Engine& Engine::instance() {
    static Engine* engine = new Engine();  // lives as long as the process
    return *engine;
}

Engine::Engine() : EngineBase(tagNames()) {
    // Tests fix the clock that names the profiles; 0 returns to the system clock.
    add("__clock_set", [this](const Args& a) {
        fixClock(static_cast<std::time_t>(a.integer(0)));
        return Result::none();
    });
    registerValueSetEntries(*this, TAG_DeviceCapability, TAG_PropertyCategory);
    registerDeviceEntries(*this);
    registerLanguageEntries(*this);
    registerProfilingEntries(*this);
}

std::time_t Engine::now() const {
    std::time_t fixed = fixedTime.load();
    return fixed != 0 ? fixed : std::time(nullptr);
}

}  // namespace vntr::pelgra

// The C interface of the library. This engine calls back no observer: profiling reports through
// its result and text holders.
VNTR_ENGINE_TABLE(vntr_pelgra_engine, vntr::pelgra::Engine, "PelgraBind")
