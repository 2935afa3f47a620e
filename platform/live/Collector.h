#pragma once
// Reads the live machine (CPU, memory, DMI, PCI, block devices, network cards, optical drives,
// the operating system) from /sys, /proc and /etc under a tree reader's root, into a machine
// description with the live modules and tests.

#include <filesystem>
#include <string>
#include <vector>

#include "MachineModel.h"
#include "NameLookup.h"
#include "TestTexts.h"
#include "TreeReader.h"

namespace vntr::live {

// The installation data the collector needs: the live modules and tests with their texts, the
// property names (a fixture file without devices but for one NIL device named "property-names",
// whose properties give each key's names), and the folder where module programs are installed.
struct LiveCatalogue {
    std::vector<machine::ModuleDescription> modules;
    std::vector<machine::TestDescription> tests;
    std::vector<machine::PropertyDescription> propertyNames;
    TestTexts deviceNames;  // the generic names in other languages ("Disk {0}")
    std::filesystem::path modulesFolder;  // Modules/<module guid>/<program>
};

// Reads the catalogue from its installation data file; raises FixtureError when it is unusable.
LiveCatalogue readCatalogue(const std::filesystem::path& file, const std::filesystem::path& modulesFolder);

struct Collection {
    machine::MachineDescription machine;
    std::vector<Gap> gaps;  // each path once, in the order met
};

// Never raises for what it finds on the machine: unreadable or odd content leaves that item out
// and notes it.
Collection collect(const TreeReader& reader, NameLookup& names, const LiveCatalogue& catalogue, bool detailed);

// The guid of a device from its identity text: the same on every run, "{8-4-4-4-12}".
std::string guidOf(const std::string& identity);

}  // namespace vntr::live
