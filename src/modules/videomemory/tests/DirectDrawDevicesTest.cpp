/*
 * Enumerates a simulated display with three outputs into the module's device list. It then checks
 * which locators searchDeviceGUID resolves to a recorded GUID.
 */
#include <gtest/gtest.h>

#include "DirectDrawDevices.h"
#include "vnt/Exception.h"
#include "vntr/videomemory/SimulatedDisplay.h"

using namespace vntmodule;

TEST(DirectDrawDevices, EnumeratedDevicesAreFoundByTheirLocator) {
    SimulatedDisplay display(DisplayConfig::parse(R"(device card0-HDMI-A-1 {11111111-2222-3333-4444-555555555555} A
mode 640 480 16
device card0-DP-1 {11111111-2222-3333-4444-666666666666} B
mode 640 480 16
device card0-VGA-1 none C
mode 640 480 16
)",
                                                  "x"));
    installBackend(&display);
    ASSERT_EQ(DirectDrawEnumerateExA(ddEnumCallbackEX, &directDrawDevices(), DDENUM_ATTACHEDSECONDARYDEVICES), DD_OK);
    // The backend is removed right after enumeration, so the lookups below can use only the list
    // that enumeration filled.
    installBackend(nullptr);
    ASSERT_EQ(directDrawDevices().size(), 2u);  // only devices with a GUID

    struct Case {
        const char* locator;
        int device;  // -1: the default device
    } cases[] = {{"card0-DP-1", 1}, {"CARD0-hdmi-a-1", 0}, {"card0-VGA-1", -1}, {"default", -1}, {"card0-DP", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locator);
        GUID* guid = searchDeviceGUID(c.locator);
        if (c.device < 0) {
            EXPECT_EQ(guid, nullptr);
        } else {
            ASSERT_NE(guid, nullptr);
            EXPECT_EQ(*guid, directDrawDevices()[c.device].guid);
        }
    }
    EXPECT_EQ(directDrawDevices()[1].description, "B");
    // An empty locator is a precondition failure, not a miss.
    EXPECT_THROW(searchDeviceGUID(""), vnt::AssertionFailure);
}
