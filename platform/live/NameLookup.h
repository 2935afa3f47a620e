#pragma once
// Device names from the system's own hardware database. One small interface, so tests use an ids
// file of their own and never depend on the build machine's database.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vntr::live {

class NameLookup {
public:
    virtual ~NameLookup() = default;
    // None when the database has no entry (or there is no database).
    virtual std::optional<std::string> pciVendor(uint16_t vendor) = 0;
    virtual std::optional<std::string> pciDevice(uint16_t vendor, uint16_t device) = 0;
    virtual std::optional<std::string> usbVendor(uint16_t vendor) = 0;
    virtual std::optional<std::string> usbDevice(uint16_t vendor, uint16_t product) = 0;
};

// pci.ids through libpci and usb.ids (libpci reads only the PCI file, libusb has no names; the
// USB file's vendor and device lines have the same form, so they are read here). With no file
// given, the system's own (Debian's pci.ids and usb.ids packages); a missing or unreadable file
// gives no names of its kind.
std::unique_ptr<NameLookup> idsLookup(const std::optional<std::filesystem::path>& pciIds = std::nullopt,
                                      const std::optional<std::filesystem::path>& usbIds = std::nullopt);

// The vendors and devices of a usb.ids text: key vendor << 16 for a vendor, vendor << 16 |
// product, plus 1 << 32, for a device. Lines that do not fit are skipped; the list ends at the
// first section of another kind ("C 00  ...").
std::vector<std::pair<uint64_t, std::string>> parseUsbIds(std::string_view text);

// The process-wide lookup of the default database, read once (the ids file is large).
NameLookup& systemLookup();

// No names at all.
std::unique_ptr<NameLookup> noNames();

}  // namespace vntr::live
