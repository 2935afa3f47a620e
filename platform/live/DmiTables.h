#pragma once
// The SMBIOS structure table as the kernel publishes it (/sys/firmware/dmi/tables/DMI): the memory
// devices (type 17). A truncated or malformed table gives the modules read before the fault.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vntr::live {

struct MemoryModule {
    std::string locator;       // "DIMM 0"
    std::string bankLocator;   // "BANK 0"
    uint64_t sizeMiB = 0;
    uint32_t speedMTs = 0;     // 0: unknown
    std::string type;          // "DDR4"; empty when unknown
    std::string manufacturer;
    std::string serialNumber;
    std::string partNumber;
};

// Installed modules only (empty slots are left out); fault is set when the table ends early.
std::vector<MemoryModule> parseMemoryModules(std::string_view table, std::string* fault = nullptr);

}  // namespace vntr::live
