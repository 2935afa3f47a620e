#include "PelgraEngine.h"

#include <unordered_map>

namespace vntr::pelgra {

namespace {
std::vector<std::string> tagNames() {
    return {"Device", "DeviceProperty", "PropertyCategory", "DeviceCapability", "Module", "Value", "LanguageImp",
            "VNTLocale"};
}

const char* const CAPABILITY_NAMES[] = {
#define VNTR_CAPABILITY(n) #n,
#include "vntr/capabilities.def"
};

const char* const CATEGORY_NAMES[] = {
#define VNTR_PROPERTY_CATEGORY(n) #n,
#include "vntr/property_categories.def"
};
}  // namespace

const char* capabilityName(unsigned index) { return index < CAPABILITY_COUNT ? CAPABILITY_NAMES[index] : "?"; }

std::optional<unsigned> capabilityIndex(const std::string& name) {
    static const std::unordered_map<std::string, unsigned> index = [] {
        std::unordered_map<std::string, unsigned> m;
        for (unsigned i = 0; i < CAPABILITY_COUNT; ++i) m.emplace(CAPABILITY_NAMES[i], i);
        return m;
    }();
    auto it = index.find(name);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

CapabilitySet allCapabilities() {
    CapabilitySet set;
    set.set();
    set.reset(CAP_NIL);
    return set;
}

CapabilitySet capabilitiesOf(const std::vector<std::string>& names) {
    CapabilitySet set;
    for (const auto& n : names) {
        auto i = capabilityIndex(n);
        if (!i) throw EngineFailure::badArgument("unknown capability \"" + n + "\"");
        if (*i == CAP_ALL) set |= allCapabilities();
        else if (*i != CAP_NIL) set.set(*i);
    }
    return set;
}

std::string capabilityText(const CapabilitySet& set) {
    if (set.none()) return "NIL";
    if (set == allCapabilities()) return "ALL";
    std::string text;
    for (unsigned i = 0; i < CAPABILITY_COUNT; ++i) {
        if (!set.test(i)) continue;
        if (!text.empty()) text += "|";
        text += CAPABILITY_NAMES[i];
    }
    return text;
}

const char* categoryName(unsigned index) { return index < CATEGORY_COUNT ? CATEGORY_NAMES[index] : "?"; }

uint32_t allCategories() { return (1u << CATEGORY_COUNT) - 1; }

uint32_t categoriesOf(const std::vector<std::string>& names) {
    uint32_t bits = 0;
    for (const auto& n : names) {
        bool found = false;
        for (unsigned i = 0; i < CATEGORY_COUNT && !found; ++i) {
            if (n != CATEGORY_NAMES[i]) continue;
            bits |= i == CATEGORY_ALL ? allCategories() : (1u << i);
            found = true;
        }
        if (!found) throw EngineFailure::badArgument("unknown property category \"" + n + "\"");
    }
    return bits;
}

Engine& Engine::instance() {
    static Engine* engine = new Engine();  // lives as long as the process
    return *engine;
}

Engine::Engine() : handles(tagNames()) {
    add("__liveCounts", [this](const Args&) {
        std::string text;
        for (const auto& [name, count] : handles.liveCounts()) text += name + "=" + std::to_string(count) + "\n";
        return Result::text(text);
    });
    // Tests fix the clock that names the profiles; 0 returns to the system clock.
    add("__clock_set", [this](const Args& a) {
        fixClock(static_cast<std::time_t>(a.integer(0)));
        return Result::none();
    });
    // A bare base proxy that owns its object releases it through the base view.
    add("delete_ApiWrapper", [this](const Args& a) {
        handles.release(a.handle(0), engine::HandleTable::ANY_TAG);
        return Result::none();
    });
    registerCapabilityEntries(*this);
    registerDeviceEntries(*this);
    registerLanguageEntries(*this);
    registerProfilingEntries(*this);
}

void Engine::addProxyEntries(const std::string& className, Tag tag) {
    add(className + "ToApiWrapper", [this, tag](const Args& a) {
        uint64_t h = a.handle(0);
        if (h != 0) handles.get(h, tag);  // a wrong handle is a failure, not a silent view
        return Result::handle(handles.view(h, engine::HandleTable::ANY_TAG));
    });
    addReleaseEntry(className, tag);
}

void Engine::addReleaseEntry(const std::string& className, Tag tag) {
    add("delete_" + className, [this, tag](const Args& a) {
        handles.release(a.handle(0), tag);
        return Result::none();
    });
}

std::string Engine::language() const {
    std::lock_guard lock(languageMutex);
    return language_;
}

void Engine::setLanguage(const std::string& code) {
    std::lock_guard lock(languageMutex);
    language_ = code;
}

std::time_t Engine::now() const {
    std::time_t fixed = fixedTime.load();
    return fixed != 0 ? fixed : std::time(nullptr);
}

}  // namespace vntr::pelgra

// The C interface of the library.
extern "C" {

static int32_t pelgraResolve(const char* name) { return vntr::pelgra::Engine::instance().entries.resolve(name); }
static int32_t pelgraCall(int32_t id, const vntr_value* args, uint32_t nargs, vntr_value* result) {
    return vntr::pelgra::Engine::instance().entries.call(id, args, nargs, result);
}
static const char* pelgraLastError() { return vntr::engine::EntryRegistry::lastError(); }
static int32_t pelgraLastReturnValue() { return vntr::engine::EntryRegistry::lastReturnValue(); }
// This engine calls back no observer: profiling reports through its result and text holders.
static void pelgraSetObserver(int32_t, vntr_observer_fn, void*) {}

__attribute__((visibility("default"))) const vntr_engine_table* vntr_pelgra_engine(void) {
    static const vntr_engine_table table = {VNTR_ENGINE_ABI_VERSION, sizeof(vntr_engine_table), "PelgraBind",
                                            pelgraResolve, pelgraCall, pelgraLastError, pelgraLastReturnValue,
                                            pelgraSetObserver};
    return &table;
}
}
