#pragma once
// An inventory: what one profile records of a machine. Texts are resolved in one language when
// the inventory is taken, so an inventory read back from a profile file gives the same answers as
// the one that was written. Format of the file: docs/system-profile.md.

#include <set>
#include <string>
#include <vector>

#include "MachineModel.h"

namespace vntr::pelgra {

struct ModuleRecord {
    std::string guid;
    std::string name;
    std::string description;
    std::string version;
};

struct PropertyRecord {
    std::string key;
    std::string name;
    std::string dataType = "STRING";
    std::vector<std::string> categories;  // category names
    std::vector<std::string> values;      // one value, or the elements of an array value
};

struct DeviceRecord {
    std::string identity;  // see deviceIdentity
    std::string name;
    std::string description;
    std::string type = "NIL";               // one capability name
    std::vector<std::string> capabilities;  // capability names
    std::string hwLocator;
    std::string osLocator;
    std::string serial;
    std::vector<std::string> modules;  // module guids
    std::vector<PropertyRecord> properties;
};

struct Inventory {
    std::string machine;   // the machine's name
    std::string language;  // the language of the texts
    std::string created;   // time stamp, "2024-05-06T07:08:09Z"
    std::vector<ModuleRecord> modules;
    std::vector<DeviceRecord> devices;  // pre-order; the summary device is the last one

    const ModuleRecord* module(const std::string& guid) const;
};

// The summary device that every inventory taken from a machine ends with.
extern const char* const SUMMARY_DEVICE_NAME;

// The stable identity of a device: its bus path (hardware locator), vendor and device ids and
// serial number, the parts that are present; a device with none of them is known by its type,
// its OS locator and its English name. Ids are compared as numbers ("0x8086" and "32902" agree).
std::string deviceIdentity(const machine::DeviceDescription& device);

// Takes the inventory of a machine, with texts in the language given, and appends the summary
// device (type Other) with the summary properties found in the machine.
Inventory takeInventory(const machine::MachineDescription& machine, const std::string& language,
                        const std::string& created);

// The outcome of comparing a current inventory with a baseline: indexes into each device list,
// in list order.
struct Comparison {
    std::vector<size_t> added;    // into current.devices: devices the baseline lacks
    std::vector<size_t> missing;  // into baseline.devices: devices the current machine lacks
};

// Compares by identity (several devices of one identity are counted). With a type filter, only
// devices whose type is in it (letter case ignored) are compared; without one, every device.
Comparison compareInventories(const Inventory& baseline, const Inventory& current,
                              const std::set<std::string>* lowerCaseTypes);

std::string lowerCase(std::string text);

}  // namespace vntr::pelgra
