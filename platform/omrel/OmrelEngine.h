#pragma once
// Our diagnostic engine: the engine objects, their handles, the entries the binding calls and the
// observers the engine calls back. One engine per process (the library's global state).

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EntryRegistry.h"
#include "HandleTable.h"
#include "MachineModel.h"
#include "MachineSource.h"

namespace vntr::omrel {

using engine::Args;
using engine::EngineFailure;
using engine::Lifetime;
using engine::Result;

// Type tags of the engine's objects; the order gives the class names of the live counts.
enum Tag : uint8_t {
    TAG_Device, TAG_DeviceProperty, TAG_PropertyCategory, TAG_DeviceCapability, TAG_DataType, TAG_Module,
    TAG_Test, TAG_Value, TAG_Version, TAG_Language, TAG_OmrelLocale, TAG_Script, TAG_TestRun, TAG_TestResult,
    TAG_TestState, TAG_EventType, TAG_MessageBox, TAG_TestRunEvent, TAG_TestParameter, TAG_ParameterSource,
    TAG_COUNT
};

// Capability sets: one bit per capability constant, in name order.
enum CapabilityIndex : unsigned {
#define VNTR_CAPABILITY(n) CAP_##n,
#include "vntr/capabilities.def"
    CAPABILITY_COUNT
};
using CapabilitySet = std::bitset<CAPABILITY_COUNT>;
const char* capabilityName(unsigned index);
// Every capability: the value of the constant ALL.
CapabilitySet allCapabilities();
// The set of names ("SoundCard|PCI"); raises EngineFailure for an unknown name.
CapabilitySet capabilitiesOf(const std::vector<std::string>& names);
// The engine's text of a set: the names joined with "|", "NIL" for the empty set, "ALL" for all.
std::string capabilityText(const CapabilitySet& set);

struct CapabilityValue {
    CapabilitySet bits;
};

class Engine {
public:
    static Engine& instance();

    engine::HandleTable handles;
    engine::EntryRegistry entries;

    // Observers: the binding's receivers of enumeration, script and test-run callbacks.
    void setObserver(int32_t kind, vntr_observer_fn fn, void* context);
    // Calls the observer of a kind, if any, with a handler name and arguments. Never throws.
    void notify(int32_t kind, const char* handler, std::initializer_list<vntr_value> args);

    // The language the engine gives its texts in (set by setLocaleAndCustomer).
    std::string language() const;
    void setLanguage(const std::string& language);

    // Registers an object kept by the engine until it stops.
    template <class T>
    uint64_t keep(std::shared_ptr<T> object, Tag tag) {
        return handles.add(std::move(object), tag, Lifetime::Kept);
    }
    // Registers a new value owned by the proxy that receives it.
    template <class T>
    uint64_t owned(std::shared_ptr<T> object, Tag tag) {
        return handles.add(std::move(object), tag, Lifetime::Owned);
    }
    template <class T>
    std::shared_ptr<T> get(uint64_t handle, Tag tag) const {
        return handles.get<T>(handle, tag);
    }

    // Adds the standard entries of a class: "<Class>ToApiWrapper" and "delete_<Class>".
    void addProxyEntries(const std::string& className, Tag tag);

    // Adds an entry (entry files register theirs at engine creation).
    void add(const std::string& name, engine::EntryFn fn) { entries.add(name, std::move(fn)); }

private:
    Engine();
    struct Observer {
        vntr_observer_fn fn = nullptr;
        void* context = nullptr;
    };
    mutable std::mutex observerMutex;
    Observer observers[4];
    mutable std::mutex languageMutex;
    std::string language_ = "en";
    std::atomic<uint64_t> languageVersion{0};
};

// Entry groups, each in its own file, registered when the engine is created.
void registerCapabilityEntries(Engine& e);
void registerCategoryEntries(Engine& e);
void registerDeviceEntries(Engine& e);
void registerModuleEntries(Engine& e);
void registerLanguageEntries(Engine& e);
void registerMachineEntries(Engine& e);

}  // namespace vntr::omrel
