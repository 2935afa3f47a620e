#pragma once
// The process-wide list of DirectDraw devices (GUID, description, driver name) and the lookup of
// a display's device by its OS locator.

#include <string>
#include <vector>

#include "vntr/videomemory/DirectDraw.h"

namespace vntmodule {

using namespace vntr::videomemory;

struct DirectDrawDevice {
    GUID guid;
    std::string description;
    std::string driverName;
};

std::vector<DirectDrawDevice>& directDrawDevices();

// Enumeration callback: appends devices that have a GUID; always goes on.
BOOL ddEnumCallbackEX(GUID* guid, const char* description, const char* driverName, LPVOID context, HMONITOR monitor);

// The GUID of the first device whose driver name equals the locator ignoring case, or NULL (the
// default device). The locator must not be empty.
GUID* searchDeviceGUID(const std::string& osLocator);

}  // namespace vntmodule
