#pragma once
// The video memory module's events and localized strings by name, created through the
// test-module API once and kept for the life of the process.

#include "Containers.h"
#include "kuvo5/Kuvo5.h"

namespace vntmodule {

class ModuleMessageRegistry {
public:
    static ModuleMessageRegistry& instance();
    bool addEvent(const vnt::String& name);
    bool addLocalizedString(const vnt::String& name);
    kuvo5::Event* findEvent(const vnt::String& name) const;
    kuvo5::LocalizedString* findLocalizedString(const vnt::String& name) const;

private:
    vnt::HashTable<vnt::String, kuvo5::Event*> events_{32};
    vnt::HashTable<vnt::String, kuvo5::LocalizedString*> strings_{32};
};

}  // namespace vntmodule
