/*
 * Builds a per-language inventory of device records from a machine description, each with an
 * identity string derived from hardware facts, plus a summary device, and compares two inventories
 * by those identities. takeInventory resolves names and descriptions in the requested language,
 * gives every device its identity through deviceIdentity, and appends the summary device last.
 * compareInventories pairs devices of equal identity in list order and reports the leftovers as
 * indices: unpaired current devices as added, unpaired baseline devices as missing. Property keys
 * are looked up without regard to case.
 */
#include "Inventory.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace vntr::pelgra {

const char* const SUMMARY_DEVICE_NAME = "System Summary";

// Each byte is passed to tolower as unsigned char, so bytes above 127 never reach it as negative
// values.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A linear scan in which the first record of a duplicated guid wins; a guid that is absent gives
// nullptr.
const ModuleRecord* Inventory::module(const std::string& guid) const {
    for (const auto& m : modules)
        if (m.guid == guid) return &m;
    return nullptr;
}

namespace {

bool sameKey(const std::string& a, const std::string& b) { return lowerCase(a) == lowerCase(b); }

const machine::PropertyDescription* propertyOf(const machine::DeviceDescription& d, const std::string& key) {
    for (const auto& p : d.properties)
        if (sameKey(p.key, key)) return &p;
    return nullptr;
}

// An id as a number in lower-case hexadecimal when it reads as one (decimal or 0x hexadecimal),
// else its text in lower case.
std::string normalizedId(const std::string& text) {
    std::string t = lowerCase(text);
    int base = 10;
    size_t start = 0;
    // Requiring more than two characters keeps a bare "0x" as text rather than an empty
    // hexadecimal number.
    if (t.size() > 2 && t[0] == '0' && t[1] == 'x') {
        base = 16;
        start = 2;
    }
    // Only text whose first digit is a hex digit is tried, and it must be consumed whole without
    // overflow. Example: "0x1F" becomes "0x1f", reads as 31 in base 16 and gives "1f", and so does
    // decimal "31". "12ab" in base 10 stops at 'a', so it stays "12ab", and an overflow sets
    // errno, so the text is kept.
    if (start < t.size() && std::isxdigit(static_cast<unsigned char>(t[start]))) {
        errno = 0;
        char* end = nullptr;
        unsigned long long v = std::strtoull(t.c_str() + start, &end, base);
        if (errno == 0 && end != nullptr && *end == '\0') {
            char buffer[24];
            // Twenty-four bytes hold the at most 16 hex digits of a 64-bit value plus the
            // terminator.
            std::snprintf(buffer, sizeof buffer, "%llx", v);
            return buffer;
        }
    }
    return t;
}

std::string firstValue(const machine::PropertyDescription* p) {
    // Both a missing property and one without values give "", which deviceIdentity treats as an
    // absent part.
    return p == nullptr || p->values.empty() ? std::string() : p->values.front();
}

// Where a summary property comes from: a property of that key anywhere in the machine, else the
// fallback: a property (or, with no key, the name) of the first device of a type.
struct SummarySource {
    const char* key;
    const char* name;
    const char* deviceType;  // "" for no fallback
    const char* sourceKey;   // nullptr: the device's name
};

// The summary's properties appear in this order. Entries whose deviceType is "" are filled only
// from a property of the same key somewhere in the machine.
const SummarySource SUMMARY_SOURCES[] = {
    {"OSName", "Operating System", "OperatingSystem", nullptr},
    {"OSVersion", "Operating System Version", "OperatingSystem", "Version"},
    {"Kernel", "Kernel", "OperatingSystem", "Kernel"},
    {"HostName", "Host Name", "OperatingSystem", "HostName"},
    {"MemoryTotal", "Total Memory (bytes)", "Memory", "TotalSize"},
    {"ProcessorModel", "Processor", "CPU", nullptr},
    {"FirmwareVendor", "Firmware Vendor", "Firmware", "Vendor"},
    {"FirmwareProduct", "Firmware", "Firmware", nullptr},
    {"QXModel", "Model", "System", "Model"},
    {"QXProduct", "Product", "System", nullptr},
    {"QXSerial", "Serial Number", "System", "SerialNumber"},
    {"QXSWBuild", "Software Build", "", nullptr},
    {"QXHWBOM", "Hardware Bill of Materials", "", nullptr},
    {"QXSWBOM", "Software Bill of Materials", "", nullptr},
    {"QXServiceID", "Service ID", "", nullptr},
};

PropertyRecord recordOf(const machine::PropertyDescription& p, const std::string& language) {
    PropertyRecord r;
    r.key = p.key;
    r.name = p.name.get(language);
    r.dataType = p.dataType;
    r.categories = p.categories;
    r.values = p.values;
    return r;
}

DeviceRecord summaryDevice(const std::vector<const machine::DeviceDescription*>& devices, const std::string& language) {
    DeviceRecord s;
    s.name = SUMMARY_DEVICE_NAME;
    s.description = "Summary of the system";
    s.type = "Other";
    s.capabilities = {"Other"};
    s.identity = "type=Other;name=" + s.name;
    // A source that finds nothing adds no property at all, so the summary can hold fewer entries
    // than the table.
    for (const SummarySource& source : SUMMARY_SOURCES) {
        PropertyRecord r;
        r.key = source.key;
        r.name = source.name;
        r.categories = {"SysInfo", "Summary"};
        bool found = false;
        // The first device in the given order that carries the key wins, and its data type is
        // copied along with its values.
        for (const auto* d : devices) {
            if (const auto* p = propertyOf(*d, source.key)) {
                r.dataType = p->dataType;
                r.values = p->values;
                found = true;
                break;
            }
        }
        for (size_t i = 0; !found && *source.deviceType != '\0' && i < devices.size(); ++i) {
            const auto& d = *devices[i];
            if (d.type != source.deviceType) continue;
            if (source.sourceKey == nullptr) {
                // The name fallback leaves the data type at its default and uses the localized
                // name.
                r.values = {d.name.get(language)};
                found = true;
            } else if (const auto* p = propertyOf(d, source.sourceKey)) {
                r.dataType = p->dataType;
                r.values = p->values;
                found = true;
            }
            if (!found) break;  // only the first device of the type is asked
        }
        if (found) s.properties.push_back(std::move(r));
    }
    return s;
}

}  // namespace

// Hardware parts come first; empty ones are skipped and the rest are joined by ";". Example:
// hwLocator "1:2", VendorID "0x0A", no DeviceID and serial "S1" give "bus=1:2;vendor=a;serial=S1".
// Only when all four are empty does it fall back to type, OS locator and the English name, so the
// identity does not depend on the inventory's language.
std::string deviceIdentity(const machine::DeviceDescription& d) {
    std::string vendor = firstValue(propertyOf(d, "VendorID"));
    std::string device = firstValue(propertyOf(d, "DeviceID"));
    // The description's own serial takes precedence over a SerialNumber property.
    std::string serial = d.serial.empty() ? firstValue(propertyOf(d, "SerialNumber")) : d.serial;
    std::string identity;
    auto part = [&identity](const char* name, const std::string& value) {
        if (value.empty()) return;
        if (!identity.empty()) identity += ";";
        identity += std::string(name) + "=" + value;
    };
    part("bus", d.hwLocator);
    part("vendor", vendor.empty() ? vendor : normalizedId(vendor));
    part("device", device.empty() ? device : normalizedId(device));
    part("serial", serial);
    if (!identity.empty()) return identity;
    identity = "type=" + d.type;
    part("os", d.osLocator);
    part("name", d.name.get("en"));
    return identity;
}

Inventory takeInventory(const machine::MachineDescription& machine, const std::string& language,
                        const std::string& created) {
    Inventory inv;
    inv.machine = machine.name;
    inv.language = language;
    inv.created = created;
    for (const auto& m : machine.modules)
        inv.modules.push_back({m.guid, m.name.get(language), m.description.get(language), m.version});
    // Records follow the order of allDevices, and compareInventories depends on that order when it
    // pairs devices that share an identity.
    std::vector<const machine::DeviceDescription*> all = machine.allDevices();
    for (const auto* d : all) {
        DeviceRecord r;
        r.identity = deviceIdentity(*d);
        r.name = d->name.get(language);
        r.description = d->description.get(language);
        r.type = d->type;
        r.capabilities = d->capabilities;
        r.hwLocator = d->hwLocator;
        r.osLocator = d->osLocator;
        r.serial = d->serial;
        r.modules = d->modules;
        for (const auto& p : d->properties) r.properties.push_back(recordOf(p, language));
        inv.devices.push_back(std::move(r));
    }
    // The summary always comes last. Its identity is a fixed "type=Other;name=System Summary", so
    // the summaries of two inventories match each other.
    inv.devices.push_back(summaryDevice(all, language));
    return inv;
}

// With lowerCaseTypes null every device is compared. Otherwise only devices whose lower-cased type
// is in the set are compared, so the set must hold lower-case names.
Comparison compareInventories(const Inventory& baseline, const Inventory& current,
                              const std::set<std::string>* lowerCaseTypes) {
    auto compared = [lowerCaseTypes](const DeviceRecord& d) {
        return lowerCaseTypes == nullptr || lowerCaseTypes->count(lowerCase(d.type)) != 0;
    };
    // Devices of one identity are matched in list order; the surplus on either side differs.
    std::map<std::string, long> unmatched;
    for (const auto& d : baseline.devices)
        if (compared(d)) ++unmatched[d.identity];
    Comparison c;
    for (size_t i = 0; i < current.devices.size(); ++i) {
        const auto& d = current.devices[i];
        if (!compared(d)) continue;
        auto it = unmatched.find(d.identity);
        if (it != unmatched.end() && it->second > 0) --it->second;
        else c.added.push_back(i);
    }
    // The baseline's last devices of an identity are the ones left over.
    std::map<std::string, long> seen;
    std::map<std::string, long> total;
    for (const auto& d : baseline.devices)
        if (compared(d)) ++total[d.identity];
    for (size_t i = 0; i < baseline.devices.size(); ++i) {
        const auto& d = baseline.devices[i];
        if (!compared(d)) continue;
        long left = unmatched[d.identity];
        long position = seen[d.identity]++;
        // After pairing, the first total minus left devices of an identity counted as matched.
        // Example: baseline identity X at indices 2, 5 and 7 against two X devices in current
        // leaves left 1 of total 3, so positions 0 and 1 are matched and index 7 is reported
        // missing.
        if (position >= total[d.identity] - left) c.missing.push_back(i);
    }
    return c;
}

}  // namespace vntr::pelgra
