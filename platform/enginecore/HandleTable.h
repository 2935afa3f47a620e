#pragma once
// Engine objects named by opaque 64-bit handles: [tag:8][generation:24][slot:32]. A handle of the
// wrong type, a released or a stale one is detected and reported, never dereferenced.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineFailure.h"

namespace vntr::engine {

// A reader-writer lock for very short critical sections: every engine call takes it once or
// twice, and the platform's rwlock costs more than the work it guards. A waiting writer keeps new
// readers out, so writers are not starved.
class SpinRwLock {
public:
    void lock_shared() {
        for (;;) {
            uint32_t s = state.load(std::memory_order_relaxed);
            if (!(s & (WRITER | PENDING)) && state.compare_exchange_weak(s, s + 1, std::memory_order_acquire)) return;
            std::this_thread::yield();
        }
    }
    void unlock_shared() { state.fetch_sub(1, std::memory_order_release); }
    void lock() {
        for (;;) {
            uint32_t s = state.fetch_or(PENDING, std::memory_order_relaxed) | PENDING;
            if (s == PENDING && state.compare_exchange_weak(s, WRITER, std::memory_order_acquire)) return;
            std::this_thread::yield();
        }
    }
    void unlock() { state.store(0, std::memory_order_release); }

private:
    static constexpr uint32_t WRITER = 1u << 31;
    static constexpr uint32_t PENDING = 1u << 30;
    std::atomic<uint32_t> state{0};
};

// How long the table keeps an object.
enum class Lifetime : uint8_t {
    Owned,     // a value handed to a proxy that owns it: released by its delete entry
    Kept,      // held by the engine until the engine is stopped (devices, tests, runs, events)
    Constant,  // named constants: held for the life of the process
};

class HandleTable {
public:
    static constexpr uint8_t ANY_TAG = 0xFF;  // the common base view (ApiWrapper) of any object

    // tagNames[i] names the class of tag i (for live counts and failure texts).
    explicit HandleTable(std::vector<std::string> tagNames);

    uint64_t add(std::shared_ptr<void> object, uint8_t tag, Lifetime lifetime);

    // The object of a handle with the expected tag. A handle of tag ANY_TAG is accepted for any
    // expected tag and vice versa when expected is ANY_TAG. Raises EngineFailure (bad handle).
    std::shared_ptr<void> get(uint64_t handle, uint8_t expectedTag) const;
    template <class T>
    std::shared_ptr<T> get(uint64_t handle, uint8_t expectedTag) const {
        return std::static_pointer_cast<T>(get(handle, expectedTag));
    }
    bool isValid(uint64_t handle) const;

    // The same object seen under another tag (the base view).
    uint64_t view(uint64_t handle, uint8_t tag) const;

    // Releases an owned object. Raises EngineFailure for a stale handle or an object the caller
    // does not own.
    void release(uint64_t handle, uint8_t expectedTag);
    // Releases every kept object (the engine stops).
    void releaseKept();

    // Live objects per class name (tags with no live object are left out). Constants are not
    // counted: they are made on first use and live as long as the process.
    std::map<std::string, long> liveCounts() const;
    std::string tagName(uint8_t tag) const;

    static uint8_t tagOf(uint64_t handle) { return static_cast<uint8_t>(handle >> 56); }

private:
    struct Slot {
        std::shared_ptr<void> object;
        uint32_t generation = 0;
        uint8_t tag = 0;
        Lifetime lifetime = Lifetime::Owned;
    };
    const Slot& slotOf(uint64_t handle, uint8_t expectedTag) const;
    void freeSlot(uint32_t index);

    std::vector<std::string> names;
    mutable SpinRwLock mutex;
    std::vector<Slot> slots;
    std::vector<uint32_t> freeSlots;
    std::array<long, 256> live{};
};

}  // namespace vntr::engine
