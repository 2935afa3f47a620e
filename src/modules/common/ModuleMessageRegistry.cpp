/*
 * Maps names to the events and localized strings the test-module API creates, in one
 * function-local static registry; adding a name already held returns false without creating again,
 * and finding an unknown name gives null.
 */
#include "ModuleMessageRegistry.h"

namespace vntmodule {

ModuleMessageRegistry& ModuleMessageRegistry::instance() {
    static ModuleMessageRegistry registry;
    return registry;
}

bool ModuleMessageRegistry::addEvent(const vnt::String& name) {
    // Checking first means createEvent is never asked twice for one name.
    if (events_.lookup(name)) return false;
    return events_.insert(name, &kuvo5::DiagModule::createEvent(name));
}

bool ModuleMessageRegistry::addLocalizedString(const vnt::String& name) {
    if (strings_.lookup(name)) return false;
    return strings_.insert(name, &kuvo5::DiagModule::createLocalizedString(name));
}

kuvo5::Event* ModuleMessageRegistry::findEvent(const vnt::String& name) const {
    auto* e = events_.lookup(name);
    return e ? *e : nullptr;
}

kuvo5::LocalizedString* ModuleMessageRegistry::findLocalizedString(const vnt::String& name) const {
    auto* s = strings_.lookup(name);
    return s ? *s : nullptr;
}

}  // namespace vntmodule
