/*
 * Converts the capability and property-category name lists into bit sets and back to text, and
 * registers the engine entries for both value classes. A capability set is a bitset indexed in
 * CAPABILITY_NAMES order. A category set is a uint32_t mask indexed in CATEGORY_NAMES order. The
 * ALL name expands to allCapabilities() or allCategories(), and the capability NIL adds nothing.
 * registerValueSetEntries gives each name a constant built once through constantEntry.
 * addSetOperators then adds the same comparison, union, assignment and containment entries to both
 * classes, reaching the bits through an accessor that returns a reference.
 */
#include "ValueSets.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "EngineBase.h"

namespace vntr::engine {

namespace {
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
    // The static map is built on the first call, and the language makes that initialisation
    // thread-safe. Later calls reuse it. Lookup uses the exact spelling.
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
    // Every bit stays set, including CAP_ALL's own bit. Only NIL's bit is cleared.
    set.set();
    set.reset(CAP_NIL);
    return set;
}

CapabilitySet capabilitiesOf(const std::vector<std::string>& names) {
    CapabilitySet set;
    for (const auto& n : names) {
        auto i = capabilityIndex(n);
        if (!i) throw EngineFailure::badArgument("unknown capability \"" + n + "\"");
        // ALL adds the whole allCapabilities() set. NIL adds nothing, so {"NIL"} gives an empty
        // set. Repeated names are harmless because bits are only ever set.
        if (*i == CAP_ALL) set |= allCapabilities();
        else if (*i != CAP_NIL) set.set(*i);
    }
    return set;
}

std::string capabilityText(const CapabilitySet& set) {
    // The empty check runs first, so an empty set prints "NIL". "ALL" needs exact equality with
    // allCapabilities(), so a set missing only the CAP_ALL bit is listed name by name.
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

// For example, with CATEGORY_COUNT 4 and CAT_ALL at index 0: (1<<4)-1 is 0b1111, and clearing bit
// 0 leaves 0b1110. The shift needs CATEGORY_COUNT below 32.
uint32_t allCategories() { return ((1u << CATEGORY_COUNT) - 1) & ~(1u << CAT_ALL); }

uint32_t categoriesOf(const std::vector<std::string>& names) {
    uint32_t bits = 0;
    for (const auto& n : names) {
        unsigned i = 0;
        while (i < CATEGORY_COUNT && n != CATEGORY_NAMES[i]) ++i;
        if (i == CATEGORY_COUNT) throw EngineFailure::badArgument("unknown property category \"" + n + "\"");
        bits |= i == CAT_ALL ? allCategories() : (1u << i);
    }
    return bits;
}

std::string categoryText(uint32_t bits) {
    // Masking first keeps the CAT_ALL bit and any bit past the list out of the text. Zero gives
    // "", since no "NIL" case exists for categories.
    bits &= allCategories();
    if (bits == allCategories()) return "ALL";
    std::string text;
    for (unsigned i = 0; i < CATEGORY_COUNT; ++i) {
        if (!(bits & (1u << i))) continue;
        if (!text.empty()) text += "|";
        text += CATEGORY_NAMES[i];
    }
    return text;
}

namespace {
// A named constant: one engine object, made on its first use and kept for the process.
template <class Make>
EntryFn constantEntry(EngineBase& e, uint8_t tag, Make make) {
    // The flag and the handle are held by shared_ptr, so every copy of the returned entry shares
    // them. call_once lets concurrent first calls create exactly one object, and every later call
    // returns the same handle.
    auto once = std::make_shared<std::once_flag>();
    auto handle = std::make_shared<uint64_t>(0);
    return [&e, tag, make, once, handle](const Args&) {
        std::call_once(*once, [&] { *handle = e.handles.add(make(), tag, Lifetime::Constant); });
        return Result::handle(*handle);
    };
}

// Comparison, union and containment of one set type; an absent other side is never equal,
// never contained and adds nothing.
template <class Value, class Bits>
void addSetOperators(EngineBase& e, const std::string& cls, uint8_t tag, Bits bitsOf) {
    // Fetches argument i as this value type under this class's tag. Argument 0 is always fetched,
    // even when the other side is absent.
    auto get = [&e, tag](const Args& a, uint32_t i) { return e.get<Value>(a.handle(i), tag); };
    e.add(cls + "_operatorEquals", [get, bitsOf](const Args& a) {
        auto mine = get(a, 0);
        // A handle of 0 in argument 1 is the absent other side. Equals answers false and
        // not-equals answers true without fetching it.
        return Result::boolean(a.handle(1) != 0 && bitsOf(*mine) == bitsOf(*get(a, 1)));
    });
    e.add(cls + "_operatorNotEquals", [get, bitsOf](const Args& a) {
        auto mine = get(a, 0);
        return Result::boolean(a.handle(1) == 0 || bitsOf(*mine) != bitsOf(*get(a, 1)));
    });
    e.add(cls + "_operatorOr", [&e, tag, get, bitsOf](const Args& a) {
        // The union is built in a new owned copy of the left value, so neither operand changes. An
        // absent right side gives a plain copy of the left.
        auto v = std::make_shared<Value>(*get(a, 0));
        if (a.handle(1) != 0) bitsOf(*v) |= bitsOf(*get(a, 1));
        return Result::handle(e.owned(v, tag));
    });
    e.add(cls + "_operatorAssign", [get, bitsOf](const Args& a) {
        auto mine = get(a, 0);
        // Assignment overwrites the left value in place and returns its own handle. An absent
        // right side leaves it unchanged.
        if (a.handle(1) != 0) bitsOf(*mine) = bitsOf(*get(a, 1));
        return Result::handle(a.handle(0));
    });
    e.add(cls + "_isCapable", [get, bitsOf](const Args& a) {
        auto mine = get(a, 0);
        if (a.handle(1) == 0) return Result::boolean(false);
        auto wanted = bitsOf(*get(a, 1));
        // An empty wanted set is never contained. For example, mine {PCI, HardDrive} with wanted
        // {PCI} gives true, and with wanted {} gives false. decltype(wanted){} is the empty value
        // of either bit type.
        return Result::boolean(wanted != decltype(wanted){} && (bitsOf(*mine) & wanted) == wanted);
    });
}
}  // namespace

void registerValueSetEntries(EngineBase& e, uint8_t capabilityTag, uint8_t categoryTag) {
    e.addProxyEntries("DeviceCapability", capabilityTag);
    for (unsigned i = 0; i < CAPABILITY_COUNT; ++i) {
        // Each name becomes an entry such as "DeviceCapability_ALL". The ALL constant holds
        // allCapabilities(), NIL holds the empty set, and any other name holds its single bit.
        e.add(std::string("DeviceCapability_") + capabilityName(i), constantEntry(e, capabilityTag, [i] {
                  auto v = std::make_shared<CapabilityValue>();
                  if (i == CAP_ALL) v->bits = allCapabilities();
                  else if (i != CAP_NIL) v->bits.set(i);
                  return v;
              }));
    }
    e.add("new_DeviceCapability_0", [&e, capabilityTag](const Args&) {
        return Result::handle(e.owned(std::make_shared<CapabilityValue>(), capabilityTag));
    });
    // A handle of 0 makes an empty set, the same as new_DeviceCapability_0.
    e.add("new_DeviceCapability_1", [&e, capabilityTag](const Args& a) {
        CapabilityValue copy;
        if (a.handle(0) != 0) copy = *e.get<CapabilityValue>(a.handle(0), capabilityTag);
        return Result::handle(e.owned(std::make_shared<CapabilityValue>(copy), capabilityTag));
    });
    e.add("DeviceCapability_toString", [&e, capabilityTag](const Args& a) {
        return Result::text(capabilityText(e.get<CapabilityValue>(a.handle(0), capabilityTag)->bits));
    });
    // The accessor returns a reference so the shared operators can write through it.
    addSetOperators<CapabilityValue>(e, "DeviceCapability", capabilityTag,
                                     [](CapabilityValue& v) -> CapabilitySet& { return v.bits; });

    e.addProxyEntries("PropertyCategory", categoryTag);
    for (unsigned i = 0; i < CATEGORY_COUNT; ++i) {
        // Category constants follow the same pattern, with ALL holding allCategories() and the
        // others a single bit.
        e.add(std::string("PropertyCategory_") + categoryName(i), constantEntry(e, categoryTag, [i] {
                  return std::make_shared<CategoryValue>(CategoryValue{i == CAT_ALL ? allCategories() : 1u << i});
              }));
    }
    e.add("PropertyCategory_toString", [&e, categoryTag](const Args& a) {
        return Result::text(categoryText(e.get<CategoryValue>(a.handle(0), categoryTag)->bits));
    });
    addSetOperators<CategoryValue>(e, "PropertyCategory", categoryTag,
                                   [](CategoryValue& v) -> uint32_t& { return v.bits; });
}

}  // namespace vntr::engine
