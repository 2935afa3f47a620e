#pragma once
// The two bit-set values both engines share: device capabilities and property categories, with
// their named constants (from the one list each in vntr/*.def) and their engines' texts.

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vntr::engine {

class EngineBase;

// Capability sets: one bit per capability constant, in name order. ALL is every capability but
// NIL; NIL is the empty set.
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
// The set of names ("SoundCard", "PCI"); raises EngineFailure for an unknown name.
CapabilitySet capabilitiesOf(const std::vector<std::string>& names);
// The names joined with "|", "NIL" for the empty set, "ALL" for all.
std::string capabilityText(const CapabilitySet& set);

// Property categories: one bit per category constant, in name order (ALL is every other bit).
enum CategoryIndex : unsigned {
#define VNTR_PROPERTY_CATEGORY(n) CAT_##n,
#include "vntr/property_categories.def"
    CATEGORY_COUNT
};
const char* categoryName(unsigned index);
uint32_t allCategories();
// The bits of category names; raises EngineFailure for an unknown name.
uint32_t categoriesOf(const std::vector<std::string>& names);
// The names joined with "|", "ALL" for every category, "" for none.
std::string categoryText(uint32_t bits);

struct CapabilityValue {
    CapabilitySet bits;
};
struct CategoryValue {
    uint32_t bits = 0;
};

// The entries of both value classes: the constants, copies, text, comparison, union and
// containment ("DeviceCapability_*", "PropertyCategory_*", "new_DeviceCapability_0/1").
void registerValueSetEntries(EngineBase& engine, uint8_t capabilityTag, uint8_t categoryTag);

}  // namespace vntr::engine
