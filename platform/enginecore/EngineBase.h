#pragma once
// What each of our engine libraries is made of: its objects' handles, its entries, the observers
// it calls back, and the C table it exports.

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EntryRegistry.h"
#include "HandleTable.h"

namespace vntr::engine {

// An observer object of the engine (one of the three observer kinds): called with every handler
// call of its kind, after the registered observer class. It must not throw.
struct ObserverObject {
    uint64_t handle = 0;
    int32_t kind = 0;
    std::function<void(const char* handler, const vntr_value* args, uint32_t nargs)> receive;
};

class EngineBase {
public:
    HandleTable handles;
    EntryRegistry entries;

    // Observers: the binding's receivers of enumeration, script and test-run callbacks.
    void setObserver(int32_t kind, vntr_observer_fn fn, void* context);
    // Calls the observer of a kind, if any, then the observer objects of that kind, with a handler
    // name and arguments. Never throws.
    void notify(int32_t kind, const char* handler, std::initializer_list<vntr_value> args);
    // Observer objects of the object's kind, called in the order of registration; one registered
    // twice is called once. Unregistering one that is not registered does nothing.
    void registerObserverObject(std::shared_ptr<ObserverObject> observer);
    void unregisterObserverObject(const std::shared_ptr<ObserverObject>& observer);
    // The engine stops: it forgets every observer object.
    void forgetObserverObjects();
    // Delivers one handler call to a list of observer objects (taken by copy), never throwing.
    static void deliver(const std::vector<std::shared_ptr<ObserverObject>>& observers, const char* handler,
                        const vntr_value* args, uint32_t nargs);
    // What a machine source could not read ("path: reason"), to the enumeration observer's
    // handleEngineMessageEvent, one message each: the engine client logs them. Call it outside the
    // engine's locks, since a receiver may call the engine again.
    void reportGaps(const std::vector<std::string>& gaps);

    // Registers an object kept by the engine until it stops.
    template <class T>
    uint64_t keep(std::shared_ptr<T> object, uint8_t tag) {
        return handles.add(std::move(object), tag, Lifetime::Kept);
    }
    // Registers a new value owned by the proxy that receives it.
    template <class T>
    uint64_t owned(std::shared_ptr<T> object, uint8_t tag) {
        return handles.add(std::move(object), tag, Lifetime::Owned);
    }
    template <class T>
    std::shared_ptr<T> get(uint64_t handle, uint8_t tag) const {
        return handles.get<T>(handle, tag);
    }

    // The standard entries of a derived proxy class: "<Class>ToApiWrapper" and "delete_<Class>".
    void addProxyEntries(const std::string& className, uint8_t tag);
    // "delete_<Class>" alone (plain proxies have no base view).
    void addReleaseEntry(const std::string& className, uint8_t tag);
    void add(const std::string& name, EntryFn fn) { entries.add(name, std::move(fn)); }

    // The language code the engine gives its texts in ("en", "de", "zh-tw").
    std::string language() const;
    void setLanguage(const std::string& code);

protected:
    // Adds "__liveCounts" and "delete_ApiWrapper" (a bare base proxy releasing what it owns).
    explicit EngineBase(std::vector<std::string> tagNames);

private:
    struct Observer {
        vntr_observer_fn fn = nullptr;
        void* context = nullptr;
    };
    std::mutex observerMutex;
    Observer observers[4];
    std::vector<std::shared_ptr<ObserverObject>> observerObjects[4];
    mutable std::mutex languageMutex;
    std::string language_ = "en";
    std::atomic<uint64_t> languageVersion{0};
};

}  // namespace vntr::engine

// Defines the exported table function of an engine class with a static instance().
#define VNTR_ENGINE_TABLE(functionName, EngineClass, libraryName)                                            \
    extern "C" __attribute__((visibility("default"))) const vntr_engine_table* functionName(void) {         \
        static const vntr_engine_table table = {                                                               \
            VNTR_ENGINE_ABI_VERSION, sizeof(vntr_engine_table), libraryName,                                   \
            [](const char* name) { return EngineClass::instance().entries.resolve(name); },                    \
            [](int32_t id, const vntr_value* args, uint32_t nargs, vntr_value* result) {                       \
                return EngineClass::instance().entries.call(id, args, nargs, result);                          \
            },                                                                                                 \
            [] { return ::vntr::engine::EntryRegistry::lastError(); },                                         \
            [] { return ::vntr::engine::EntryRegistry::lastReturnValue(); },                                   \
            [](int32_t kind, vntr_observer_fn fn, void* context) {                                             \
                EngineClass::instance().setObserver(kind, fn, context);                                        \
            }};                                                                                                \
        return &table;                                                                                         \
    }
