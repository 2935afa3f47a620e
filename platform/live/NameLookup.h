#pragma once
// Device names from the system's own hardware database. One small interface, so tests use an ids
// file of their own and never depend on the build machine's database.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vntr::live {

class NameLookup {
public:
    virtual ~NameLookup() = default;
    // None when the database has no entry (or there is no database).
    virtual std::optional<std::string> pciVendor(uint16_t vendor) = 0;
    virtual std::optional<std::string> pciDevice(uint16_t vendor, uint16_t device) = 0;
};

// pci.ids through libpci. With no file given, the library's default (Debian's pci.ids package);
// a missing or unreadable file gives no names.
std::unique_ptr<NameLookup> pciIdsLookup(const std::optional<std::filesystem::path>& idsFile = std::nullopt);

// The process-wide lookup of the default database, read once (the ids file is large).
NameLookup& systemLookup();

// No names at all.
std::unique_ptr<NameLookup> noNames();

}  // namespace vntr::live
