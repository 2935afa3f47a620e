#include "NameLookup.h"

#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <stdexcept>

extern "C" {
#include <pci/pci.h>
}

namespace vntr::live {

namespace {
// libpci reports a broken ids file through its error callback, which by default ends the process.
__attribute__((noreturn)) void pciFatal(char* format, ...) { throw std::runtime_error(format); }
void pciQuiet(char*, ...) {}

class PciIds final : public NameLookup {
public:
    explicit PciIds(const std::optional<std::filesystem::path>& file) {
        access = pci_alloc();
        access->error = pciFatal;
        access->warning = pciQuiet;
        access->debug = pciQuiet;
        if (file) {
            path = file->string();
            pci_set_name_list_path(access, path.data(), 0);
        }
        // No pci_init: names need no bus access.
    }
    ~PciIds() override { pci_cleanup(access); }

    std::optional<std::string> pciVendor(uint16_t vendor) override {
        return lookup(PCI_LOOKUP_VENDOR, vendor, 0);
    }
    std::optional<std::string> pciDevice(uint16_t vendor, uint16_t device) override {
        return lookup(PCI_LOOKUP_DEVICE, vendor, device);
    }

private:
    std::optional<std::string> lookup(int what, unsigned a, unsigned b) {
        std::lock_guard lock(mutex);
        if (broken) return std::nullopt;
        char buffer[256];
        try {
            // No numbers in the answer (we make our own), no network, no udev: the file only.
            char* name = pci_lookup_name(access, buffer, sizeof buffer,
                                         what | PCI_LOOKUP_NO_NUMBERS | PCI_LOOKUP_NO_HWDB, a, b);
            if (name == nullptr || *name == '\0') return std::nullopt;
            return std::string(name);
        } catch (const std::exception&) {
            broken = true;
            return std::nullopt;
        }
    }

    std::mutex mutex;
    pci_access* access = nullptr;
    std::string path;
    bool broken = false;
};

class None final : public NameLookup {
public:
    std::optional<std::string> pciVendor(uint16_t) override { return std::nullopt; }
    std::optional<std::string> pciDevice(uint16_t, uint16_t) override { return std::nullopt; }
};
}  // namespace

std::unique_ptr<NameLookup> pciIdsLookup(const std::optional<std::filesystem::path>& idsFile) {
    return std::make_unique<PciIds>(idsFile);
}

NameLookup& systemLookup() {
    static NameLookup* lookup = new PciIds(std::nullopt);  // kept for the process: read once
    return *lookup;
}

std::unique_ptr<NameLookup> noNames() { return std::make_unique<None>(); }

}  // namespace vntr::live
