#pragma once
// Engine objects named by opaque 64-bit handles: [tag:8][generation:24][slot:32]. A handle of the
// wrong type, a released or a stale one is detected and reported, never dereferenced.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "EngineFailure.h"

namespace vntr::engine {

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
    mutable std::shared_mutex mutex;
    std::vector<Slot> slots;
    std::vector<uint32_t> freeSlots;
    std::array<long, 256> live{};
};

}  // namespace vntr::engine
