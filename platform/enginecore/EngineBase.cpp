/*
 * Implements the shared part of an engine. It registers the base entries and the per-class proxy
 * and release entries over the handle table. It stores one observer function and a list of
 * observer objects for each of kinds 1 to 3, under observerMutex. notify copies both under the
 * lock and calls them outside it, swallowing anything they throw. The language is kept under its
 * own mutex with a version counter, so readers can cache it per thread.
 */
#include "EngineBase.h"

#include <algorithm>

namespace vntr::engine {

EngineBase::EngineBase(std::vector<std::string> tagNames) : handles(std::move(tagNames)) {
    // One "name=count" line per entry of handles.liveCounts(), each ending in a newline.
    add("__liveCounts", [this](const Args&) {
        std::string text;
        for (const auto& [name, count] : handles.liveCounts()) text += name + "=" + std::to_string(count) + "\n";
        return Result::text(text);
    });
    add("delete_ApiWrapper", [this](const Args& a) {
        // ANY_TAG lets this release an object of any tag.
        handles.release(a.handle(0), HandleTable::ANY_TAG);
        return Result::none();
    });
}

void EngineBase::addProxyEntries(const std::string& className, uint8_t tag) {
    add(className + "ToApiWrapper", [this, tag](const Args& a) {
        uint64_t h = a.handle(0);
        // get's result is dropped: it runs only for its check of the handle against the class's
        // tag. Handle 0 skips the check.
        if (h != 0) handles.get(h, tag);  // a wrong handle is a failure, not a silent view
        return Result::handle(handles.view(h, HandleTable::ANY_TAG));
    });
    addReleaseEntry(className, tag);
}

void EngineBase::addReleaseEntry(const std::string& className, uint8_t tag) {
    add("delete_" + className, [this, tag](const Args& a) {
        handles.release(a.handle(0), tag);
        return Result::none();
    });
}

void EngineBase::setObserver(int32_t kind, vntr_observer_fn fn, void* context) {
    // Only kinds 1 to 3 are stored; slot 0 of the size-4 arrays is never used.
    if (kind < 1 || kind > 3) return;
    std::lock_guard lock(observerMutex);
    observers[kind] = Observer{fn, context};
}

void EngineBase::notify(int32_t kind, const char* handler, std::initializer_list<vntr_value> args) {
    if (kind < 1 || kind > 3) return;
    Observer o;
    std::vector<std::shared_ptr<ObserverObject>> objects;
    {
        std::lock_guard lock(observerMutex);
        o = observers[kind];
        objects = observerObjects[kind];
    }
    if (o.fn != nullptr) {
        try {
            o.fn(o.context, handler, args.begin(), static_cast<uint32_t>(args.size()));
        } catch (...) {
            // The receiver must not throw; if it does, the engine goes on.
        }
    }
    // Observer objects run after the observer function, with the same arguments.
    deliver(objects, handler, args.begin(), static_cast<uint32_t>(args.size()));
}

void EngineBase::deliver(const std::vector<std::shared_ptr<ObserverObject>>& list, const char* handler,
                         const vntr_value* args, uint32_t nargs) {
    for (const auto& observer : list) {
        // An object without a receive function is skipped.
        if (!observer->receive) continue;
        try {
            observer->receive(handler, args, nargs);
        } catch (...) {
            // As for the observer class: the engine goes on.
        }
    }
}

void EngineBase::registerObserverObject(std::shared_ptr<ObserverObject> observer) {
    if (!observer || observer->kind < 1 || observer->kind > 3) return;
    std::lock_guard lock(observerMutex);
    auto& list = observerObjects[observer->kind];
    // Duplicates are found by pointer equality, so the same object registered twice stays once in
    // the list.
    if (std::find(list.begin(), list.end(), observer) == list.end()) list.push_back(std::move(observer));
}

void EngineBase::unregisterObserverObject(const std::shared_ptr<ObserverObject>& observer) {
    if (!observer || observer->kind < 1 || observer->kind > 3) return;
    std::lock_guard lock(observerMutex);
    auto& list = observerObjects[observer->kind];
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

void EngineBase::forgetObserverObjects() {
    std::lock_guard lock(observerMutex);
    for (auto& list : observerObjects) list.clear();
}

void EngineBase::reportGaps(const std::vector<std::string>& gaps) {
    for (const auto& g : gaps) {
        std::string message = "The live machine source left out what it could not read: " + g;
        vntr_value v{};
        v.kind = VNTR_STRING;
        // message lives until the end of this iteration; that is enough because notify delivers
        // synchronously.
        v.u.s = message.c_str();
        notify(VNTR_OBSERVER_ENUMERATION, "handleEngineMessageEvent", {v});
    }
}

// Read for every text the engine gives: each thread keeps a copy until the language changes.
std::string EngineBase::language() const {
    // Each thread caches per engine. seenEngine forces a fresh read when a thread asks another
    // engine, and the start value ~0 of seen forces the first read.
    thread_local const EngineBase* seenEngine = nullptr;
    thread_local uint64_t seen = ~0ull;
    thread_local std::string cached;
    if (seenEngine != this || languageVersion.load(std::memory_order_acquire) != seen) {
        std::lock_guard lock(languageMutex);
        cached = language_;
        // Relaxed is enough here: the load is under languageMutex, which setLanguage also holds
        // while it increments.
        seen = languageVersion.load(std::memory_order_relaxed);
        seenEngine = this;
    }
    return cached;
}

void EngineBase::setLanguage(const std::string& code) {
    std::lock_guard lock(languageMutex);
    language_ = code;
    // Release pairs with the acquire load in language(), so a thread that sees the new version
    // then takes the lock and copies the new code.
    languageVersion.fetch_add(1, std::memory_order_release);
}

}  // namespace vntr::engine
