/*
 * Builds the engine objects of one machine reading and provides the lookups over them.
 * buildEnumeration makes module objects first, then test objects linked to their modules, then
 * devices recursively with their kept properties and their test and module links, registering each
 * object with engine.keep under its tag. Devices go into `devices` in pre-order, and those whose
 * capabilities pass isWanted also go into `enumerated`. Without details, only properties in the
 * identifying categories get objects. GUID lookups return the first object in list order whose
 * GUID matches, with or without case.
 */
#include "EngineObjects.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <unordered_map>

#include "MachineState.h"

namespace vntr::omrel {

namespace {
// Without details the engine keeps only what identifies a device and what its tests need.
uint32_t identifyingCategories() {
    // Each category is one bit at the position of its enum value. A property is kept when any of
    // its category bits overlaps this mask.
    return (1u << CAT_RequiredForEnumeration) | (1u << CAT_RequiredForTests) | (1u << CAT_Key) |
           (1u << CAT_ParentKey) | (1u << CAT_CompositeKey) | (1u << CAT_ChildBusId) | (1u << CAT_ID);
}

bool sameText(const std::string& a, const std::string& b, bool ignoreCase) {
    // The sizes are checked first because std::equal with three iterators reads b for as many
    // bytes as a has. Each byte goes through unsigned char, since tolower of a negative char is
    // undefined.
    if (!ignoreCase) return a == b;
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The first match in list order wins, so with duplicate GUIDs the earlier object is returned.
// nullptr is returned when nothing matches.
template <class T>
std::shared_ptr<T> findByGuid(const std::vector<std::shared_ptr<T>>& list, const std::string& guid, bool ignoreCase) {
    for (const auto& o : list)
        if (sameText(o->description->guid, guid, ignoreCase)) return o;
    return nullptr;
}
}  // namespace


bool isWanted(const CapabilitySet& device, const CapabilitySet* wanted) {
    // A null set or the full set selects every device, including one with no capability bits,
    // which the any() test below would reject.
    if (wanted == nullptr || *wanted == allCapabilities()) return true;
    return (device & *wanted).any();
}

std::shared_ptr<DeviceObject> Enumeration::findDevice(const std::string& guid, bool ignoreCase) const {
    return findByGuid(devices, guid, ignoreCase);
}
std::shared_ptr<TestObject> Enumeration::findTest(const std::string& guid, bool ignoreCase) const {
    return findByGuid(tests, guid, ignoreCase);
}
std::shared_ptr<ModuleObject> Enumeration::findModule(const std::string& guid, bool ignoreCase) const {
    return findByGuid(modules, guid, ignoreCase);
}

std::shared_ptr<const Enumeration> currentEnumeration() { return machineState().current(); }

std::shared_ptr<Enumeration> buildEnumeration(Engine& engine, MachinePtr machine, bool detailed,
                                              const CapabilitySet& wanted) {
    // A fresh Enumeration is built here; nothing in this function touches the engine's current
    // enumeration.
    auto e = std::make_shared<Enumeration>();
    e->machine = machine;
    e->detailed = detailed;

    // The map is keyed by GUID and emplace keeps the first entry for a duplicate GUID, while
    // e->modules still receives every module object.
    std::unordered_map<std::string, std::shared_ptr<ModuleObject>> modules;
    for (const auto& m : machine->modules) {
        auto o = std::make_shared<ModuleObject>();
        o->description = &m;
        o->machine = machine;
        o->handle = engine.keep(o, TAG_Module);
        modules.emplace(m.guid, o);
        e->modules.push_back(o);
    }
    std::unordered_map<std::string, std::shared_ptr<TestObject>> tests;
    for (const auto& t : machine->tests) {
        auto o = std::make_shared<TestObject>();
        o->description = &t;
        o->machine = machine;
        // at() throws instead of inserting an empty entry, as operator[] would, so an unknown
        // module GUID fails the whole build.
        auto module = modules.at(t.module);  // the reader checked that it exists
        o->module = module;
        o->handle = engine.keep(o, TAG_Test);
        module->tests.push_back(o);
        tests.emplace(t.guid, o);
        e->tests.push_back(o);
    }

    // Example: without details, a property whose only category is outside the identifying mask
    // gets no object and no handle, and it is absent from properties.
    const uint32_t keptCategories = detailed ? allCategories() : identifyingCategories();
    // A std::function lets the lambda call itself for children. Its by-reference captures of the
    // local maps are used only while this function runs.
    std::function<void(const machine::DeviceDescription&, const std::shared_ptr<DeviceObject>&)> add =
        [&](const machine::DeviceDescription& d, const std::shared_ptr<DeviceObject>& parent) {
            auto o = std::make_shared<DeviceObject>();
            o->description = &d;
            o->machine = machine;
            o->parent = parent;
            o->type = capabilitiesOf({d.type});
            o->capabilities = capabilitiesOf(d.capabilities);
            for (const auto& p : d.properties) {
                uint32_t categories = categoriesOf(p.categories);
                if (!(categories & keptCategories)) continue;
                auto po = std::make_shared<PropertyObject>();
                po->description = &p;
                po->categories = categories;
                po->machine = machine;
                // The source module is linked only when its GUID is known; an unknown GUID leaves
                // the weak_ptr empty, unlike test and module GUIDs below, which throw.
                if (auto it = modules.find(p.sourceModule); it != modules.end()) po->sourceModule = it->second;
                po->handle = engine.keep(po, TAG_DeviceProperty);
                o->properties.push_back(po);
            }
            o->handle = engine.keep(o, TAG_Device);
            for (const auto& guid : d.tests) {
                auto t = tests.at(guid);
                o->tests.push_back(t);
                t->devices.push_back(o);
            }
            for (const auto& guid : d.modules) {
                auto m = modules.at(guid);
                o->modules.push_back(m);
                m->devices.push_back(o);
            }
            // The parent lists this device before this device's own children are made, so both
            // children and `devices` come out in pre-order, with each parent before its
            // descendants.
            if (parent) parent->children.push_back(o);
            e->devices.push_back(o);
            // `enumerated` is filtered by the wanted set given at build time, while `devices`
            // holds every device.
            if (isWanted(o->capabilities, &wanted)) e->enumerated.push_back(o);
            for (const auto& c : d.children) add(c, o);
        };
    for (const auto& d : machine->devices) add(d, nullptr);
    return e;
}

}  // namespace vntr::omrel
