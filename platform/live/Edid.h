#pragma once
// A monitor's EDID base block as the kernel publishes it (/sys/class/drm/card0-HDMI-A-1/edid):
// maker, product, serial number, name and screen size. Extension blocks are not read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vntr::live {

struct MonitorIdentity {
    std::string manufacturer;   // the three-letter maker code, "DEL"
    uint16_t productCode = 0;
    uint32_t serialNumber = 0;  // 0: none
    std::string name;           // the monitor name descriptor; empty when absent
    std::string serialText;     // the serial number descriptor; empty when absent
    double diagonalInches = 0;  // 0: unknown
};

// None with the fault set when the block is short, has no header or a wrong checksum.
std::optional<MonitorIdentity> parseEdid(std::string_view data, std::string* fault = nullptr);

}  // namespace vntr::live
