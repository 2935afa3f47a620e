/*
 * Keeps one process-wide list of DirectDraw devices. ddEnumCallbackEX fills the list when the
 * caller passes it as the enumeration context. searchDeviceGUID then matches a display's OS
 * locator against the driver names in it.
 */
#include "DirectDrawDevices.h"

#include <strings.h>

#include "vnt/Exception.h"

namespace vntmodule {

std::vector<DirectDrawDevice>& directDrawDevices() {
    // A function-local static, so the list exists on first use and is shared by every caller.
    static std::vector<DirectDrawDevice> devices;
    return devices;
}

BOOL ddEnumCallbackEX(GUID* guid, const char* description, const char* driverName, LPVOID context, HMONITOR) {
    // Devices enumerated without a GUID are skipped. Null strings are stored as empty.
    if (guid != nullptr && context != nullptr)
        static_cast<std::vector<DirectDrawDevice>*>(context)->push_back(
            {*guid, description ? description : "", driverName ? driverName : ""});
    // Non-zero continues the enumeration, so every device is offered.
    return 1;
}

GUID* searchDeviceGUID(const std::string& osLocator) {
    if (osLocator.empty()) throw vnt::AssertionFailure(__FILE__, __LINE__, "osLocator.size() != 0");
    for (auto& d : directDrawDevices())
        if (strcasecmp(d.driverName.c_str(), osLocator.c_str()) == 0) return &d.guid;
    return nullptr;
}

}  // namespace vntmodule
