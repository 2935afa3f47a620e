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

#include "EntryRegistry.h"
#include "HandleTable.h"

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

// Capability sets: one bit per capability constant, in name order.
enum CapabilityIndex : unsigned {
#define VNTR_CAPABILITY(n) CAP_##n,
#include "vntr/capabilities.def"
    CAPABILITY_COUNT
};
using CapabilitySet = std::bitset<CAPABILITY_COUNT>;
const char* capabilityName(unsigned index);
// The index of a capability name (exact spelling), none when unknown.
std::optional<unsigned> capabilityIndex(const std::string& name);
CapabilitySet allCapabilities();
// The set of names; ALL gives every capability, NIL none. Raises EngineFailure for an unknown name.
CapabilitySet capabilitiesOf(const std::vector<std::string>& names);
// The engine's text of a set: the names joined with "|", "NIL" for the empty set, "ALL" for all.
std::string capabilityText(const CapabilitySet& set);

// Property categories: one bit per category constant, in name order.
enum CategoryIndex : unsigned {
#define VNTR_PROPERTY_CATEGORY(n) CATEGORY_##n,
#include "vntr/property_categories.def"
    CATEGORY_COUNT
};
const char* categoryName(unsigned index);
uint32_t allCategories();
// Raises EngineFailure for an unknown name.
uint32_t categoriesOf(const std::vector<std::string>& names);

struct CapabilityValue {
    CapabilitySet bits;
};
struct CategoryValue {
    uint32_t bits = 0;
};

class Engine {
public:
    static Engine& instance();

    engine::HandleTable handles;
    engine::EntryRegistry entries;

    // The language code the machine's texts are read in ("en", "de", "zh-tw").
    std::string language() const;
    void setLanguage(const std::string& code);

    // Seconds since the epoch: the system clock, or the time a test fixed with "__clock_set".
    std::time_t now() const;
    void fixClock(std::time_t seconds) { fixedTime.store(seconds); }

    template <class T>
    uint64_t keep(std::shared_ptr<T> object, Tag tag) {
        return handles.add(std::move(object), tag, Lifetime::Kept);
    }
    template <class T>
    uint64_t owned(std::shared_ptr<T> object, Tag tag) {
        return handles.add(std::move(object), tag, Lifetime::Owned);
    }
    template <class T>
    std::shared_ptr<T> get(uint64_t handle, Tag tag) const {
        return handles.get<T>(handle, tag);
    }

    // Adds the standard entries of a derived proxy class: "<Class>ToApiWrapper" and "delete_<Class>".
    void addProxyEntries(const std::string& className, Tag tag);
    // Adds "delete_<Class>" alone (plain proxies have no base view).
    void addReleaseEntry(const std::string& className, Tag tag);
    void add(const std::string& name, engine::EntryFn fn) { entries.add(name, std::move(fn)); }

private:
    Engine();
    mutable std::mutex languageMutex;
    std::string language_ = "en";
    std::atomic<std::time_t> fixedTime{0};
};

// Entry groups, each in its own file, registered when the engine is created.
void registerCapabilityEntries(Engine& e);
void registerDeviceEntries(Engine& e);
void registerLanguageEntries(Engine& e);
void registerProfilingEntries(Engine& e);

}  // namespace vntr::pelgra
