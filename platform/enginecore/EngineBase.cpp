#include "EngineBase.h"

namespace vntr::engine {

EngineBase::EngineBase(std::vector<std::string> tagNames) : handles(std::move(tagNames)) {
    add("__liveCounts", [this](const Args&) {
        std::string text;
        for (const auto& [name, count] : handles.liveCounts()) text += name + "=" + std::to_string(count) + "\n";
        return Result::text(text);
    });
    add("delete_ApiWrapper", [this](const Args& a) {
        handles.release(a.handle(0), HandleTable::ANY_TAG);
        return Result::none();
    });
}

void EngineBase::addProxyEntries(const std::string& className, uint8_t tag) {
    add(className + "ToApiWrapper", [this, tag](const Args& a) {
        uint64_t h = a.handle(0);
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
    if (kind < 1 || kind > 3) return;
    std::lock_guard lock(observerMutex);
    observers[kind] = Observer{fn, context};
}

void EngineBase::notify(int32_t kind, const char* handler, std::initializer_list<vntr_value> args) {
    if (kind < 1 || kind > 3) return;
    Observer o;
    {
        std::lock_guard lock(observerMutex);
        o = observers[kind];
    }
    if (o.fn == nullptr) return;
    try {
        o.fn(o.context, handler, args.begin(), static_cast<uint32_t>(args.size()));
    } catch (...) {
        // The receiver must not throw; if it does, the engine goes on.
    }
}

void EngineBase::reportGaps(const std::vector<std::string>& gaps) {
    for (const auto& g : gaps) {
        std::string message = "The live machine source left out what it could not read: " + g;
        vntr_value v{};
        v.kind = VNTR_STRING;
        v.u.s = message.c_str();
        notify(VNTR_OBSERVER_ENUMERATION, "handleEngineMessageEvent", {v});
    }
}

// Read for every text the engine gives: each thread keeps a copy until the language changes.
std::string EngineBase::language() const {
    thread_local const EngineBase* seenEngine = nullptr;
    thread_local uint64_t seen = ~0ull;
    thread_local std::string cached;
    if (seenEngine != this || languageVersion.load(std::memory_order_acquire) != seen) {
        std::lock_guard lock(languageMutex);
        cached = language_;
        seen = languageVersion.load(std::memory_order_relaxed);
        seenEngine = this;
    }
    return cached;
}

void EngineBase::setLanguage(const std::string& code) {
    std::lock_guard lock(languageMutex);
    language_ = code;
    languageVersion.fetch_add(1, std::memory_order_release);
}

}  // namespace vntr::engine
