/*
 * Maps 64-bit handles to shared objects held in a vector of slots. Freed slots are reused, and
 * each slot's generation is advanced on release, so an old handle to a reused slot is seen as
 * stale. get, isValid, view and release check a handle through slotOf under the table's
 * reader-writer lock: lookups take it shared, changes take it exclusively. A per-tag count of live
 * non-constant objects is kept in step by add and freeSlot and reported by liveCounts.
 */
#include "HandleTable.h"

#include <mutex>
#include <shared_mutex>
#include <sstream>

namespace vntr::engine {

namespace {
constexpr uint32_t GENERATION_MASK = 0xFFFFFF;
// The slot index is stored plus one, so no valid handle equals 0; e.g. tag 2, generation 1, index
// 0 gives 0x0200000100000001.
uint64_t makeHandle(uint8_t tag, uint32_t generation, uint32_t index) {
    return (static_cast<uint64_t>(tag) << 56) | (static_cast<uint64_t>(generation & GENERATION_MASK) << 32) |
           static_cast<uint64_t>(index + 1);
}
std::string hex(uint64_t h) {
    std::ostringstream s;
    s << "0x" << std::hex << h;
    return s.str();
}
}  // namespace

HandleTable::HandleTable(std::vector<std::string> tagNames) : names(std::move(tagNames)) {}

std::string HandleTable::tagName(uint8_t tag) const {
    if (tag == ANY_TAG) return "ApiWrapper";
    return tag < names.size() ? names[tag] : "tag " + std::to_string(tag);
}

// A freed slot is reused before the vector grows; its generation was already advanced by freeSlot,
// so handles issued for its previous object stay stale.
uint64_t HandleTable::add(std::shared_ptr<void> object, uint8_t tag, Lifetime lifetime) {
    std::unique_lock lock(mutex);
    uint32_t index;
    if (!freeSlots.empty()) {
        index = freeSlots.back();
        freeSlots.pop_back();
    } else {
        index = static_cast<uint32_t>(slots.size());
        slots.emplace_back();
    }
    Slot& s = slots[index];
    s.object = std::move(object);
    s.tag = tag;
    s.lifetime = lifetime;
    if (lifetime != Lifetime::Constant) ++live[tag];
    return makeHandle(tag, s.generation, index);
}

// Callers must hold the lock, shared or exclusive. The checks run in this order: handle 0, then an
// index outside 1..slots.size(), then an empty slot or a generation mismatch (stale), then the
// tag.
const HandleTable::Slot& HandleTable::slotOf(uint64_t handle, uint8_t expectedTag) const {
    if (handle == 0) throw EngineFailure::badHandle("no object (handle 0) where a " + tagName(expectedTag) + " is needed");
    uint8_t tag = tagOf(handle);
    uint32_t generation = static_cast<uint32_t>(handle >> 32) & GENERATION_MASK;
    uint64_t index = (handle & 0xFFFFFFFFu);
    if (index == 0 || index > slots.size())
        throw EngineFailure::badHandle("unknown handle " + hex(handle));
    const Slot& s = slots[index - 1];
    if (!s.object || s.generation != generation)
        throw EngineFailure::badHandle("stale handle " + hex(handle) + " (the object was released)");
    // A handle tagged ANY_TAG passes both checks; otherwise its tag must equal the slot's tag and,
    // unless ANY_TAG is expected, the expected tag.
    bool tagMatches = tag == ANY_TAG ? true : tag == s.tag;
    bool expectedMatches = expectedTag == ANY_TAG || tag == ANY_TAG || tag == expectedTag;
    if (!tagMatches || !expectedMatches)
        throw EngineFailure::badHandle("handle " + hex(handle) + " names a " + tagName(s.tag) + ", not a " +
                                       tagName(expectedTag));
    return s;
}

std::shared_ptr<void> HandleTable::get(uint64_t handle, uint8_t expectedTag) const {
    std::shared_lock lock(mutex);
    return slotOf(handle, expectedTag).object;
}

// Any tag is accepted, and every failure of slotOf becomes false.
bool HandleTable::isValid(uint64_t handle) const {
    std::shared_lock lock(mutex);
    try {
        slotOf(handle, ANY_TAG);
        return true;
    } catch (const EngineFailure&) {
        return false;
    }
}

// Only the top byte is replaced, so the result names the same slot and generation. Handle 0 maps
// to 0 without a check, and the new tag itself is not checked.
uint64_t HandleTable::view(uint64_t handle, uint8_t tag) const {
    if (handle == 0) return 0;
    std::shared_lock lock(mutex);
    slotOf(handle, ANY_TAG);
    return (handle & 0x00FFFFFFFFFFFFFFull) | (static_cast<uint64_t>(tag) << 56);
}

// The caller holds the exclusive lock. The generation wraps within 24 bits, e.g. 0xFFFFFF becomes
// 0.
void HandleTable::freeSlot(uint32_t index) {
    Slot& s = slots[index];
    if (s.lifetime != Lifetime::Constant) --live[s.tag];
    s.object.reset();
    s.generation = (s.generation + 1) & GENERATION_MASK;
    freeSlots.push_back(index);
}

void HandleTable::release(uint64_t handle, uint8_t expectedTag) {
    // Declared before the lock, so it is destroyed after the lock is released; a destructor that
    // used the table would otherwise wait on the lock this call holds.
    std::shared_ptr<void> dying;  // destroyed outside the lock
    std::unique_lock lock(mutex);
    const Slot& s = slotOf(handle, expectedTag);
    if (s.lifetime != Lifetime::Owned)
        throw EngineFailure::badHandle("handle " + hex(handle) + " names an object the engine keeps; it is not released");
    // The index is taken from the handle's low 32 bits minus one, because slotOf gives only a
    // const reference.
    uint32_t index = static_cast<uint32_t>(handle & 0xFFFFFFFFu) - 1;
    dying = slots[index].object;
    freeSlot(index);
}

// Uses the same collect-then-destroy order as release; owned and constant slots are left alone.
void HandleTable::releaseKept() {
    std::vector<std::shared_ptr<void>> dying;
    std::unique_lock lock(mutex);
    for (uint32_t i = 0; i < slots.size(); ++i) {
        if (slots[i].object && slots[i].lifetime == Lifetime::Kept) {
            dying.push_back(slots[i].object);
            freeSlot(i);
        }
    }
}

std::map<std::string, long> HandleTable::liveCounts() const {
    std::shared_lock lock(mutex);
    std::map<std::string, long> counts;
    for (size_t t = 0; t < live.size(); ++t)
        if (live[t] != 0) counts[tagName(static_cast<uint8_t>(t))] = live[t];
    return counts;
}

}  // namespace vntr::engine
