/*
 * Answers PCI and USB name lookups from ids files. PCI names come through libpci's name list. USB
 * names come from a usb.ids text parsed here into a map keyed by vendor and product. PciIds holds
 * both: one libpci handle behind a mutex, and a UsbIds that reads its file at the first USB
 * lookup. None answers nothing, and systemLookup builds one PciIds with the default paths and
 * keeps it for the whole process.
 */
#include "NameLookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "SafeOpen.h"

extern "C" {
#include <pci/pci.h>
}

namespace vntr::live {

namespace {
// libpci reports a broken ids file through its error callback, which by default ends the process.
__attribute__((noreturn)) void pciFatal(char* format, ...) { throw std::runtime_error(format); }
// libpci's warnings and debug output are dropped.
void pciQuiet(char*, ...) {}

// usb.ids, read whole at the first lookup (at most 16 MiB: today's file is under 1 MiB).
class UsbIds {
public:
    explicit UsbIds(std::filesystem::path file) : file_(std::move(file)) {}
    // The file is loaded under the lock at the first lookup, so concurrent first callers share one
    // load; later calls are plain map finds.
    std::optional<std::string> find(uint64_t key) {
        std::lock_guard lock(mutex_);
        if (!read_) load();
        auto it = names_.find(key);
        if (it == names_.end()) return std::nullopt;
        return it->second;
    }

private:
    void load() {
        // Set before opening, so a missing file is tried once and afterwards gives no names.
        read_ = true;
        int fd = openForReading(file_, O_RDONLY);
        if (fd < 0) return;
        std::string text;
        char buffer[65536];
        // The size is checked after each read, so the text can pass 16 MiB by at most one buffer
        // before the rest is dropped.
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (16u << 20);)
            text.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        // emplace keeps the first name of a repeated key.
        for (auto& [key, name] : parseUsbIds(text)) names_.emplace(key, std::move(name));
    }

    std::filesystem::path file_;
    std::mutex mutex_;
    bool read_ = false;
    std::unordered_map<uint64_t, std::string> names_;
};

class PciIds final : public NameLookup {
public:
    PciIds(const std::optional<std::filesystem::path>& file, std::filesystem::path usbFile) : usb(std::move(usbFile)) {
        access = pci_alloc();
        access->error = pciFatal;
        access->warning = pciQuiet;
        access->debug = pciQuiet;
        if (file) {
            path = file->string();
            // libpci keeps this pointer, not a copy, and the 0 tells it not to free it, so path
            // must live as long as access. Without a file, libpci uses its own default list.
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
    // The keys match parseUsbIds: vendor 0x1d6b is 0x1d6b0000, and its product 0x0002 is
    // 0x100000000 | 0x1d6b0000 | 0x0002.
    std::optional<std::string> usbVendor(uint16_t vendor) override { return usb.find(uint64_t(vendor) << 16); }
    std::optional<std::string> usbDevice(uint16_t vendor, uint16_t product) override {
        return usb.find((uint64_t(1) << 32) | (uint64_t(vendor) << 16) | product);
    }

private:
    std::optional<std::string> lookup(int what, unsigned a, unsigned b) {
        std::lock_guard lock(mutex);
        // Once the error callback has thrown, libpci is not called again and every PCI name is
        // none.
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

    UsbIds usb;
    std::mutex mutex;
    pci_access* access = nullptr;
    std::string path;
    bool broken = false;
};

class None final : public NameLookup {
public:
    std::optional<std::string> pciVendor(uint16_t) override { return std::nullopt; }
    std::optional<std::string> pciDevice(uint16_t, uint16_t) override { return std::nullopt; }
    std::optional<std::string> usbVendor(uint16_t) override { return std::nullopt; }
    std::optional<std::string> usbDevice(uint16_t, uint16_t) override { return std::nullopt; }
};

// "1d6b" of "1d6b  Linux Foundation": exactly four hex digits, then blanks and a name.
bool idLine(std::string_view line, uint16_t& id, std::string& name) {
    if (line.size() < 6) return false;
    unsigned v = 0;
    for (size_t i = 0; i < 4; ++i) {
        char c = line[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    if (line[4] != ' ' && line[4] != '\t') return false;
    // The name runs from the first non-blank after the id to the last character that is not a
    // blank, tab or CR, so CRLF line ends are dropped. "1d6b \r" has no name and is refused.
    size_t b = line.find_first_not_of(" \t", 4), e = line.find_last_not_of(" \t\r");
    if (b == std::string_view::npos || e < b) return false;
    id = static_cast<uint16_t>(v);
    name.assign(line.substr(b, e - b + 1));
    return true;
}
}  // namespace

std::vector<std::pair<uint64_t, std::string>> parseUsbIds(std::string_view text) {
    std::vector<std::pair<uint64_t, std::string>> out;
    std::optional<uint16_t> vendor;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        uint16_t id;
        std::string name;
        // Device lines start with exactly one tab. Lines with two tabs, and devices that come
        // before any vendor, are skipped.
        if (line[0] != '\t') {
            // Classes, HID usages, languages...: the vendor list is over.
            if (!idLine(line, id, name)) break;
            vendor = id;
            out.emplace_back(uint64_t(id) << 16, std::move(name));
        } else if (line.size() > 1 && line[1] != '\t' && vendor && idLine(line.substr(1), id, name)) {
            out.emplace_back((uint64_t(1) << 32) | (uint64_t(*vendor) << 16) | id, std::move(name));
        }
    }
    return out;
}

std::unique_ptr<NameLookup> idsLookup(const std::optional<std::filesystem::path>& pciIds,
                                      const std::optional<std::filesystem::path>& usbIds) {
    // With no USB path, the system's usb.ids is used. A missing PCI path stays none, which leaves
    // libpci's default list in use.
    return std::make_unique<PciIds>(pciIds, usbIds.value_or("/usr/share/misc/usb.ids"));
}

NameLookup& systemLookup() {
    // The function-local static is built once, even when the first calls are concurrent, and it is
    // never deleted, so the reference stays valid until the process ends.
    static NameLookup* lookup = idsLookup().release();  // kept for the process: read once
    return *lookup;
}

std::unique_ptr<NameLookup> noNames() { return std::make_unique<None>(); }

}  // namespace vntr::live
