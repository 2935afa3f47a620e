// The test object's start: the incompatible-device list, the window and the device.

#include "D3D9TestSupport.h"
#include "TransformationAndLightingTestDX9.h"
#include "vnt/Exception.h"

namespace {

using d3d9testing::LayerTest;
using d3d9testing::card;
using namespace d3d9test;
using kuvo5::TestAccess;

// Both adapters carry the same ids but differ in current size, 320x240 and 400x300. The
// back-buffer width therefore shows which adapter a test object opened.
const std::string TWO_DISPLAYS =
    "<adapter name=\"card0-DVI-I-1\" vendorId=\"10DE\" deviceId=\"0391\"><current width=\"320\" height=\"240\"/></adapter>"
    "<adapter name=\"card0-HDMI-A-1\" vendorId=\"10DE\" deviceId=\"0391\"><current width=\"400\" height=\"300\"/></adapter>";

kuvo5::Parameter& listParameter() {
    // Created once in a function-local static and shared by every case and test in this file.
    static kuvo5::Parameter& p = kuvo5::DiagModule::createParameter("IncompatibleDeviceList",
                                                                    kuvo5::DataType::STRINGARRAY(), "", true, false);
    return p;
}

// The list given by a script; nullopt: not set.
kuvo5::Parameter& withList(std::optional<std::vector<kuvo5::KuvoString>> entries) {
    // Because the parameter is shared, each call either gives a value or unsets it, so no list
    // carries over from an earlier case.
    kuvo5::Parameter& p = listParameter();
    if (entries) TestAccess::give(p, kuvo5::Value(*entries));
    else TestAccess::unset(p);
    return p;
}

class DeviceFilter : public LayerTest {};

// parsed is what parsePCIVendorDeviceID returns, and supported is what isDeviceSupported returns
// for card(), whose ids are "0x10de" and "0x391". lines are the log lines the case must write.
struct FilterCase {
    const char* name;
    std::optional<std::vector<kuvo5::KuvoString>> list;
    bool parsed;
    bool supported;
    std::vector<std::string> lines;
};

TEST_F(DeviceFilter, RefusesTheListedDevices) {
    // The rows show the matching rules. "*" matches anything, and the vendor matches regardless of
    // letter case. An entry refuses the device only when both its parts match. An unset list
    // parses while an empty one returns false, but neither refuses the device.
    const FilterCase cases[] = {
        {"not set", std::nullopt, true, true,
         {"INFO Reference device PCI ID list is not required for this test", "INFO V5i has no reference device list"}},
        {"an empty list", std::vector<kuvo5::KuvoString>{}, false, true,
         {"DEBUG No devices found in v5i that uses reference rasterizer", "INFO V5i has no reference device list"}},
        {"every device", std::vector<kuvo5::KuvoString>{"*:*"}, true, false, {}},
        {"the vendor in other letters, any device", std::vector<kuvo5::KuvoString>{"10de:*"}, true, false, {}},
        {"vendor and device", std::vector<kuvo5::KuvoString>{"1002:*", "10DE:391"}, true, false, {}},
        {"any vendor, this device", std::vector<kuvo5::KuvoString>{"*:0391"}, true, true, {}},  // ids are unpadded
        {"other devices", std::vector<kuvo5::KuvoString>{"1002:*", "10DE:0392", "8086:391"}, true, true, {}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case counts only the lines it wrote.
        logStart = readLog().size();
        TransformationAndLightingTestDX9 test;
        kuvo5::Parameter& p = withList(c.list);
        EXPECT_EQ(test.parsePCIVendorDeviceID(p), c.parsed);
        EXPECT_EQ(test.isDeviceSupported(card()), c.supported);
        std::vector<std::string> seen;
        // Lines mentioning ActiveDesktopRestore are left out, so only the list handling is
        // compared.
        for (const auto& l : lines())
            if (l.find("ActiveDesktopRestore") == std::string::npos) seen.push_back(l);
        EXPECT_EQ(seen, c.lines);
    }
}

TEST_F(DeviceFilter, MalformedEntriesAndMissingIdsAreAssertionFailures) {
    struct Case {
        const char* name;
        std::vector<kuvo5::KuvoString> list;
        kuvo5::DiagDevice device;
        const char* text;
    };
    // An entry must split on the colon into exactly two non-empty parts, so "10DE:" fails like
    // "10DE". A missing id property fails even when the entry's vendor part does not match the
    // card, as the last row shows.
    const Case cases[] = {
        {"no colon", {"10DE"}, card(), "pciIDComponent.size() == 2"},
        {"three parts", {"10DE:0391:1"}, card(), "pciIDComponent.size() == 2"},
        {"an empty part", {"10DE:"}, card(), "pciIDComponent.size() == 2"},
        {"no vendor id", {"10DE:*"}, card(nullptr, "0x391"), "property != NULL"},
        {"no device id", {"1002:0391"}, card("0x10de", nullptr), "property != NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransformationAndLightingTestDX9 test;
        try {
            // Either call may throw; the case only needs one of them to raise the expected
            // message.
            test.parsePCIVendorDeviceID(withList(c.list));
            test.isDeviceSupported(c.device);
            ADD_FAILURE() << "no assertion failure";
        } catch (const vnt::AssertionFailure& e) {
            EXPECT_NE(e.getMessage().utf8().find(c.text), std::string::npos) << e.getMessage().utf8();
        }
    }
}

TEST_F(DeviceFilter, InitializeOpensTheWindowAndTheDeviceOnTheLocatorsAdapter) {
    configure(TWO_DISPLAYS);
    TransformationAndLightingTestDX9 test;
    // The locator differs in letter case from the configured name yet selects adapter 1. Device,
    // focus window and back buffer must then all belong to that adapter.
    ASSERT_TRUE(test.initialize("CARD0-HDMI-A-1", card(), withList(std::nullopt)));
    EXPECT_EQ(test.adapterIndex(), 1);
    ASSERT_NE(test.window(), nullptr);
    EXPECT_EQ(test.window()->title, "GPU Stress Test");
    ASSERT_NE(test.adapter().getDevice(), nullptr);
    // The device's focus window is the handle of the window the test object opened.
    EXPECT_EQ(test.adapter().focusWindow(), reinterpret_cast<HWND>(test.window()->handle));
    EXPECT_EQ(test.adapter().presentParameters().BackBufferWidth, 400u);
    D3DDISPLAYMODE mode{};
    test.adapter().getDevice()->GetDisplayMode(0, &mode);
    // The display mode the device reports agrees with adapter 1's current mode.
    EXPECT_EQ(mode.Width, 400u);
}

TEST_F(DeviceFilter, InitializeFailsWithTheLinesOfEachCause) {
    struct Case {
        const char* name;
        std::string config;
        std::vector<kuvo5::KuvoString> list;
        bool window;
        std::vector<std::string> errors;
    };
    // The window exists in every row except the one where Direct3D cannot be created. A listed
    // device fails without any ERROR line. With no adapter configured, the errors run from the
    // configuration error through the bound check to the device error.
    const Case cases[] = {
        {"listed device", TWO_DISPLAYS, {"*:*"}, true, {}},
        {"no Direct3D", TWO_DISPLAYS + "<faults create=\"both\"/>", {}, false,
         {"ERROR Fail to initialize IDirect3D9, call to Direct3DCreate9 returns NULL",
          "ERROR TransformationAndLightingTestDX9 fails to initialize m_deviceD3D9"}},
        {"no device", TWO_DISPLAYS + "<faults deviceCreate=\"HARDWARE MIXED SOFTWARE\"/>", {}, true,
         {"ERROR Unable to create a Direct3DDevice9 object, HRESULT = " + std::to_string(D3DERR_NOTAVAILABLE),
          "ERROR Failed to create Direct3D9 device"}},
        {"no adapter", "", {}, true,
         {"ERROR " + (dir / "d3d9.config").string() + ": the adapter configuration holds no adapter",
          "ERROR Adapter index 0 out of bound", "ERROR Invalid adapter index parameter",
          "ERROR Failed to create Direct3D9 device"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure(c.config);
        // configure only writes the file; the configuration error appears during initialize,
        // inside the log window.
        logStart = readLog().size();
        TransformationAndLightingTestDX9 test;
        EXPECT_FALSE(test.initialize("card0-DVI-I-1", card(), withList(c.list)));
        EXPECT_EQ(test.window() != nullptr, c.window);  // the window stays until the test object goes
        EXPECT_EQ(test.adapter().getDevice(), nullptr);
        std::vector<std::string> errors;
        for (const auto& l : lines())
            if (l.rfind("ERROR", 0) == 0) errors.push_back(l);
        EXPECT_EQ(errors, c.errors);
    }
}

TEST_F(DeviceFilter, TheDestructorRestoresTheDesktopAndTheCursor) {
    configure(TWO_DISPLAYS);
    {
        TransformationAndLightingTestDX9 test;
        ASSERT_TRUE(test.initialize("card0-DVI-I-1", card(), withList(std::nullopt)));
        // Turning the cursor off gives the destructor something to restore.
        test.window()->turnOffCursor();
    }
    EXPECT_TRUE(logged("DEBUG ActiveDesktopRestore returns TRUE")) << logText();
}

// Without a configuration the adapters are the GPUs' outputs: none on a machine without a GPU.
TEST_F(DeviceFilter, LiveAdaptersAreTheGpusOutputs) {
    // An empty setting makes the adapter read the machine's real outputs instead of a
    // configuration file.
    d3d9testing::setSetting("d3d9.config", "");
    AdapterD3D9 adapter;
    ASSERT_TRUE(adapter.initialize());
    // With no outputs, initializing a test object must fail, and the remaining checks do not
    // apply.
    if (adapter.adapterList().size() == 0) {
        TransformationAndLightingTestDX9 test;
        EXPECT_FALSE(test.initialize("card0-HDMI-A-1", card(), withList(std::nullopt)));
        return;
    }
    for (unsigned i = 0; i < adapter.adapterList().size(); ++i) {
        const auto& id = adapter.adapterList()[i].identifier;
        // Every real output name starts with "card" and has a description; the names are printed
        // for inspection.
        EXPECT_EQ(id.DeviceName.rfind("card", 0), 0u) << id.DeviceName;
        EXPECT_FALSE(id.Description.empty());
        std::cout << id.DeviceName << ": " << id.Description << "\n";
    }
}

}  // namespace
