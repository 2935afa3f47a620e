#include "OmrelEngine.h"

#include <unordered_map>

namespace vntr::omrel {

namespace {
std::vector<std::string> tagNames() {
    return {"Device", "DeviceProperty", "PropertyCategory", "DeviceCapability", "DataType", "Module", "Test",
            "Value", "Version", "Language", "OmrelLocale", "Script", "TestRun", "TestResult", "TestState",
            "EventType", "MessageBox", "TestRunEvent", "TestParameter", "ParameterSource"};
}

const char* const CAPABILITY_NAMES[] = {
#define VNTR_CAPABILITY(n) #n,
#include "vntr/capabilities.def"
};
}  // namespace

const char* capabilityName(unsigned index) { return index < CAPABILITY_COUNT ? CAPABILITY_NAMES[index] : "?"; }

CapabilitySet capabilitiesOf(const std::vector<std::string>& names) {
    static const std::unordered_map<std::string, unsigned> index = [] {
        std::unordered_map<std::string, unsigned> m;
        for (unsigned i = 0; i < CAPABILITY_COUNT; ++i) m.emplace(CAPABILITY_NAMES[i], i);
        return m;
    }();
    CapabilitySet set;
    for (const auto& n : names) {
        auto it = index.find(n);
        if (it == index.end()) throw EngineFailure::badArgument("unknown capability \"" + n + "\"");
        if (it->second == CAP_ALL) set |= allCapabilities();
        else if (it->second != CAP_NIL) set.set(it->second);
    }
    return set;
}

CapabilitySet allCapabilities() {
    CapabilitySet set;
    set.set();
    set.reset(CAP_NIL);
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

Engine& Engine::instance() {
    static Engine* engine = new Engine();  // lives as long as the process; never destroyed under engine threads
    return *engine;
}

Engine::Engine() : handles(tagNames()) {
    add("__liveCounts", [this](const Args&) {
        std::string text;
        for (const auto& [name, count] : handles.liveCounts()) text += name + "=" + std::to_string(count) + "\n";
        return Result::text(text);
    });
    registerCapabilityEntries(*this);
    registerCategoryEntries(*this);
    registerDeviceEntries(*this);
    registerModuleEntries(*this);
    registerLanguageEntries(*this);
    registerMachineEntries(*this);
}

void Engine::addProxyEntries(const std::string& className, Tag tag) {
    add(className + "ToApiWrapper", [this, tag](const Args& a) {
        uint64_t h = a.handle(0);
        if (h != 0) handles.get(h, tag);  // a wrong handle is a failure, not a silent view
        return Result::handle(handles.view(h, engine::HandleTable::ANY_TAG));
    });
    add("delete_" + className, [this, tag](const Args& a) {
        handles.release(a.handle(0), tag);
        return Result::none();
    });
}

void Engine::setObserver(int32_t kind, vntr_observer_fn fn, void* context) {
    if (kind < 1 || kind > 3) return;
    std::lock_guard lock(observerMutex);
    observers[kind] = Observer{fn, context};
}

void Engine::notify(int32_t kind, const char* handler, std::initializer_list<vntr_value> args) {
    Observer o;
    {
        std::lock_guard lock(observerMutex);
        if (kind < 1 || kind > 3) return;
        o = observers[kind];
    }
    if (o.fn == nullptr) return;
    try {
        o.fn(o.context, handler, args.begin(), static_cast<uint32_t>(args.size()));
    } catch (...) {
        // The receiver must not throw; if it does, the engine goes on.
    }
}

// Read for every text the engine gives: each thread keeps a copy until the language changes.
std::string Engine::language() const {
    thread_local uint64_t seen = ~0ull;
    thread_local std::string cached;
    if (languageVersion.load(std::memory_order_acquire) != seen) {
        std::lock_guard lock(languageMutex);
        cached = language_;
        seen = languageVersion.load(std::memory_order_relaxed);
    }
    return cached;
}

void Engine::setLanguage(const std::string& language) {
    std::lock_guard lock(languageMutex);
    language_ = language;
    languageVersion.fetch_add(1, std::memory_order_release);
}

}  // namespace vntr::omrel

// The C interface of the library.
extern "C" {

static int32_t omrelResolve(const char* name) { return vntr::omrel::Engine::instance().entries.resolve(name); }
static int32_t omrelCall(int32_t id, const vntr_value* args, uint32_t nargs, vntr_value* result) {
    return vntr::omrel::Engine::instance().entries.call(id, args, nargs, result);
}
static const char* omrelLastError() { return vntr::engine::EntryRegistry::lastError(); }
static int32_t omrelLastReturnValue() { return vntr::engine::EntryRegistry::lastReturnValue(); }
static void omrelSetObserver(int32_t kind, vntr_observer_fn fn, void* context) {
    vntr::omrel::Engine::instance().setObserver(kind, fn, context);
}

__attribute__((visibility("default"))) const vntr_engine_table* vntr_omrel_engine(void) {
    static const vntr_engine_table table = {VNTR_ENGINE_ABI_VERSION, sizeof(vntr_engine_table), "OmrelBind",
                                            omrelResolve, omrelCall, omrelLastError, omrelLastReturnValue,
                                            omrelSetObserver};
    return &table;
}
}
