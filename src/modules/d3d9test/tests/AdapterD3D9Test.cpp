// The adapter list, the present parameters and the device creation with its fallbacks, over
// configured adapters of the 3D layer.

#include "AdapterD3D9.h"
#include "D3D9TestSupport.h"
#include "vnt/Exception.h"

namespace {

using d3d9testing::LayerTest;
using namespace d3d9test;

// Builds one adapter element from the name, the raw attribute text for the opening tag, any mode
// elements and one current element with the given raw attributes. For example, adapterXml("a", "",
// "width=\"1\"") yields <adapter name="a" ><current width="1"/></adapter>.
std::string adapterXml(const std::string& name, const std::string& attributes, const std::string& current,
                       const std::string& modes = "") {
    return "<adapter name=\"" + name + "\" " + attributes + ">" + modes + "<current " + current + "/></adapter>";
}

// Three X8R8G8B8 modes from smallest to largest. The creation test lowers 1024x768 to 800x600 and
// then to 640x480 through exactly these entries.
const std::string MODES_3 =
    "<mode width=\"640\" height=\"480\" format=\"X8R8G8B8\"/><mode width=\"800\" height=\"600\" format=\"X8R8G8B8\"/>"
    "<mode width=\"1024\" height=\"768\" format=\"X8R8G8B8\"/>";
// This current mode has the same format as MODES_3, so all of those modes pass the format filter
// when the adapter list is built.
const std::string CURRENT_1024 = "width=\"1024\" height=\"768\" refresh=\"75\" format=\"X8R8G8B8\"";

class Adapter : public LayerTest {
protected:
    // Keeps only the layer calls whose text begins with "CreateDevice" (rfind at position 0 is a
    // prefix test), in call order. Expectations therefore list just the device creation attempts.
    std::vector<std::string> creations() {
        std::vector<std::string> out;
        for (const auto& c : d3d9layer::callLog())
            if (c.rfind("CreateDevice", 0) == 0) out.push_back(c);
        return out;
    }
};

TEST_F(Adapter, ListsEveryAdapterWithItsModesCapsAndIdentifier) {
    // The first adapter gets four modes, one of them R5G6B5 and so in a different format from its
    // current mode. The second adapter has no attributes and no modes.
    configure(adapterXml("card0-DVI-I-1", "vendorId=\"10DE\" deviceId=\"0391\" description=\"Corvane GX\"",
                         CURRENT_1024, MODES_3 + "<mode width=\"320\" height=\"200\" format=\"R5G6B5\"/>") +
              adapterXml("card0-HDMI-A-1", "", "width=\"640\" height=\"480\" format=\"R5G6B5\""));
    AdapterD3D9 adapter;
    ASSERT_TRUE(adapter.initialize());
    ASSERT_EQ(adapter.adapterList().size(), 2u);
    const AdapterInfo& first = adapter.adapterList()[0];
    EXPECT_EQ(first.identifier.DeviceName, "card0-DVI-I-1");
    EXPECT_EQ(first.identifier.VendorId, 0x10DEu);
    // No caps are configured, yet the device type reads as HAL.
    EXPECT_EQ(first.caps.DeviceType, D3DDEVTYPE_HAL);
    // Only the modes of the display mode's format, in order.
    ASSERT_EQ(first.displayModes.size(), 3u);
    // Index 1 holds 800 because the R5G6B5 mode is dropped and the other three keep their
    // configured order.
    EXPECT_EQ(first.displayModes[1].Width, 800u);
    // The ordinal is the adapter's position in the configuration.
    EXPECT_EQ(adapter.adapterList()[1].ordinal, 1u);

    D3DADAPTER_IDENTIFIER9 identifier{};
    EXPECT_TRUE(adapter.adapterIdentifier(1, identifier));
    EXPECT_EQ(identifier.DeviceName, "card0-HDMI-A-1");
    D3DCAPS9 caps{};
    // With two adapters only indices 0 and 1 are valid. The caps and identifier lookups return
    // false for any other index and log that index, as the two checks below show.
    EXPECT_FALSE(adapter.adapterCaps(2, caps));
    EXPECT_FALSE(adapter.adapterIdentifier(7, identifier));
    EXPECT_TRUE(logged("ERROR Adapter index 2 out of bound")) << logText();
    EXPECT_TRUE(logged("ERROR Adapter index 7 out of bound")) << logText();

    // A second initialize starts again instead of appending.
    ASSERT_TRUE(adapter.initialize());
    EXPECT_EQ(adapter.adapterList().size(), 2u);
    // cleanup empties the adapter list. No device was created in this test, so getDevice stays
    // null.
    adapter.cleanup();
    EXPECT_EQ(adapter.adapterList().size(), 0u);
    EXPECT_EQ(adapter.getDevice(), nullptr);
}

TEST_F(Adapter, FindsTheAdapterByDeviceNameIgnoringCaseElseAdapterZero) {
    configure(adapterXml("card0-DVI-I-1", "", CURRENT_1024) + adapterXml("card0-HDMI-A-1", "", CURRENT_1024));
    AdapterD3D9 adapter;
    ASSERT_TRUE(adapter.initialize());
    // The match ignores letter case across the whole name.
    EXPECT_EQ(adapter.findAdapterByDeviceName("CARD0-hdmi-a-1"), 1u);
    EXPECT_EQ(adapter.findAdapterByDeviceName("card0-DVI-I-1"), 0u);
    // An unknown or empty name does not fail but falls back to index 0. A result of 0 therefore
    // cannot distinguish a match on the first adapter from no match.
    EXPECT_EQ(adapter.findAdapterByDeviceName("card1-DP-1"), 0u);
    EXPECT_EQ(adapter.findAdapterByDeviceName(""), 0u);
}

// One row per adapter configuration, with the present parameters createDevicePresentParam should
// fill from it. attributes and current are raw attribute text, multisample goes to
// setMultisampleRequest, depthStencil is checked only when autoDepthStencil is set, and infoLine
// says whether the unsupported-multisampling line must appear.
struct PresentCase {
    const char* name;
    std::string attributes;  // of the adapter
    std::string current;
    bool multisample;
    D3DFORMAT backBuffer;
    BOOL autoDepthStencil;
    D3DFORMAT depthStencil;
    DWORD interval;
    D3DMULTISAMPLE_TYPE multisampleType;
    DWORD quality;
    D3DSWAPEFFECT swapEffect;
    bool lockable;
    bool infoLine;  // "Multisample anti aliasing is not supported by the device"
};

// The rows show how the choices are made. R8G8B8 is replaced by R5G6B5, while X8R8G8B8 and
// A2R10G10B10 are kept. The depth-stencil format follows a fixed preference rather than the listed
// order: "D16 D24X4S4" gives D24X4S4, "D32 D15S1 D16" gives D15S1, and D24X8 alone turns the
// automatic buffer off. Without the attribute, D24S8 is used.
TEST_F(Adapter, PresentParametersFollowTheAdapter) {
    const std::string x8 = "width=\"1280\" height=\"1024\" refresh=\"60\" format=\"X8R8G8B8\"";
    // For intervals, "TWO ONE" gives ONE even though TWO is listed first, and an empty list gives
    // 0xFFFFFFFF. Multisampling with 4, 2 and 1 quality levels gives quality 2, 1 and 0, using
    // DISCARD with no lockable back buffer. Zero levels fall back to FLIP and log the info line.
    const PresentCase cases[] = {
        {"X8R8G8B8 kept", "", x8, false, D3DFMT_X8R8G8B8, 1, D3DFMT_D24S8, D3DPRESENT_INTERVAL_IMMEDIATE,
         D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_FLIP, true, false},
        {"a format outside the list", "", "width=\"1280\" height=\"1024\" format=\"R8G8B8\"", false, D3DFMT_R5G6B5, 1,
         D3DFMT_D24S8, D3DPRESENT_INTERVAL_IMMEDIATE, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_FLIP, true, false},
        {"A2R10G10B10 kept", "", "width=\"1280\" height=\"1024\" format=\"A2R10G10B10\"", false, D3DFMT_A2R10G10B10, 1,
         D3DFMT_D24S8, D3DPRESENT_INTERVAL_IMMEDIATE, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_FLIP, true, false},
        {"depth-stencil order: D24X4S4 before D16", "depthStencil=\"D16 D24X4S4\"", x8, false, D3DFMT_X8R8G8B8, 1,
         D3DFMT_D24X4S4, D3DPRESENT_INTERVAL_IMMEDIATE, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_FLIP, true, false},
        {"depth-stencil order: D15S1 before D32", "depthStencil=\"D32 D15S1 D16\"", x8, false, D3DFMT_X8R8G8B8, 1,
         D3DFMT_D15S1, D3DPRESENT_INTERVAL_IMMEDIATE, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_FLIP, true, false},
        {"no depth-stencil format accepted", "depthStencil=\"D24X8\"", x8, false, D3DFMT_X8R8G8B8, 0, D3DFMT_UNKNOWN,
         D3DPRESENT_INTERVAL_IMMEDIATE, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_FLIP, true, false},
        {"first offered interval", "presentationIntervals=\"TWO ONE\"", x8, false, D3DFMT_X8R8G8B8, 1, D3DFMT_D24S8,
         D3DPRESENT_INTERVAL_ONE, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_FLIP, true, false},
        {"no interval offered", "presentationIntervals=\"\"", x8, false, D3DFMT_X8R8G8B8, 1, D3DFMT_D24S8, 0xFFFFFFFFu,
         D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_FLIP, true, false},
        {"4 quality levels", "multisampleQuality=\"4\"", x8, true, D3DFMT_X8R8G8B8, 1, D3DFMT_D24S8,
         D3DPRESENT_INTERVAL_IMMEDIATE, D3DMULTISAMPLE_NONMASKABLE, 2, D3DSWAPEFFECT_DISCARD, false, false},
        {"2 quality levels", "multisampleQuality=\"2\"", x8, true, D3DFMT_X8R8G8B8, 1, D3DFMT_D24S8,
         D3DPRESENT_INTERVAL_IMMEDIATE, D3DMULTISAMPLE_NONMASKABLE, 1, D3DSWAPEFFECT_DISCARD, false, false},
        {"1 quality level", "multisampleQuality=\"1\"", x8, true, D3DFMT_X8R8G8B8, 1, D3DFMT_D24S8,
         D3DPRESENT_INTERVAL_IMMEDIATE, D3DMULTISAMPLE_NONMASKABLE, 0, D3DSWAPEFFECT_DISCARD, false, false},
        {"no multisampling", "multisampleQuality=\"0\"", x8, true, D3DFMT_X8R8G8B8, 1, D3DFMT_D24S8,
         D3DPRESENT_INTERVAL_IMMEDIATE, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_FLIP, true, true},
        {"multisampling not asked for", "multisampleQuality=\"4\"", x8, false, D3DFMT_X8R8G8B8, 1, D3DFMT_D24S8,
         D3DPRESENT_INTERVAL_IMMEDIATE, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_FLIP, true, false},
    };
    for (const PresentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The log window restarts for each row. The "no multisampling" row logs the info line, and
        // without this restart the next row, which expects no such line, would still see it.
        logStart = readLog().size();
        // Rewrites the configuration file. Each row's new AdapterD3D9 reads it during initialize.
        configure(adapterXml("card0-DVI-I-1", c.attributes, c.current));
        AdapterD3D9 adapter;
        ASSERT_TRUE(adapter.initialize());
        adapter.setMultisampleRequest(c.multisample);
        D3DPRESENT_PARAMETERS p{};
        // A non-null handle makes the later check prove that the call clears hDeviceWindow rather
        // than keeping what the caller set.
        p.hDeviceWindow = reinterpret_cast<HWND>(1);  // cleared
        ASSERT_TRUE(adapter.createDevicePresentParam(0, p));
        // The size comes from the row's current mode, 1280x1024 in every row, even where the
        // format is replaced.
        EXPECT_EQ(p.BackBufferWidth, 1280u);
        EXPECT_EQ(p.BackBufferHeight, 1024u);
        EXPECT_EQ(p.BackBufferFormat, c.backBuffer);
        EXPECT_EQ(p.BackBufferCount, 1u);
        // Windowed is false in every row, so the parameters describe a full-screen device.
        EXPECT_EQ(p.Windowed, 0);
        EXPECT_EQ(p.hDeviceWindow, nullptr);
        EXPECT_EQ(p.EnableAutoDepthStencil, c.autoDepthStencil);
        if (c.autoDepthStencil) {
            EXPECT_EQ(p.AutoDepthStencilFormat, c.depthStencil);
        }
        EXPECT_EQ(p.PresentationInterval, c.interval);
        EXPECT_EQ(p.MultiSampleType, c.multisampleType);
        EXPECT_EQ(p.MultiSampleQuality, c.quality);
        EXPECT_EQ(p.SwapEffect, c.swapEffect);
        EXPECT_EQ((p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, c.lockable);
        EXPECT_EQ(logged("INFO Multisample anti aliasing is not supported by the device"), c.infoLine) << logText();
    }
    d3d9layer::clearCallLog();
}

TEST_F(Adapter, PresentParametersRefuseABadAdapterIndex) {
    configure(adapterXml("card0-DVI-I-1", "", CURRENT_1024));
    AdapterD3D9 adapter;
    ASSERT_TRUE(adapter.initialize());
    D3DPRESENT_PARAMETERS p{};
    EXPECT_FALSE(adapter.createDevicePresentParam(1, p));
    // With one adapter, index 1 is refused with exactly these two lines, in this order: the bound
    // check's line, then the caller's.
    EXPECT_EQ(lines(), (std::vector<std::string>{"ERROR Adapter index 1 out of bound", "ERROR Invalid adapter index parameter"}));
    // Device creation with an out-of-range index returns null instead of throwing.
    EXPECT_EQ(adapter.defaultD3DDevice(3, nullptr, D3DDEVTYPE_HAL), nullptr);
}

TEST_F(Adapter, RefusesADeviceTypeOtherThanHalOrRef) {
    configure(adapterXml("card0-DVI-I-1", "", CURRENT_1024));
    AdapterD3D9 adapter;
    ASSERT_TRUE(adapter.initialize());
    // Any device type other than HAL or REF must raise vnt::AssertionFailure with the checked
    // condition in its message. A normal return is reported by ADD_FAILURE.
    try {
        adapter.defaultD3DDevice(0, nullptr, D3DDEVTYPE_SW);
        ADD_FAILURE() << "no assertion failure";
    } catch (const vnt::AssertionFailure& e) {
        EXPECT_NE(e.getMessage().utf8().find("(deviceType == D3DDEVTYPE_HAL) || (deviceType == D3DDEVTYPE_REF)"),
                  std::string::npos);
    }
}

// One row per fault setting. faults is the raw attribute text of the faults element and creations
// the expected CreateDevice calls. width and height are the back-buffer size left in
// presentParameters, which stays set even when no device results.
struct CreationCase {
    const char* name;
    std::string faults;
    std::vector<std::string> creations;
    bool created;
    UINT width, height;
};

TEST_F(Adapter, DeviceCreationFallsBackAndLowersTheResolution) {
    const std::string oom = std::to_string(D3DERR_OUTOFVIDEOMEMORY);
    const std::string na = std::to_string(D3DERR_NOTAVAILABLE);
    // The middle number of each CreateDevice entry is the behaviour flag, tried as hardware (64),
    // then mixed (128), then software (32). Running out of video memory lowers the size under
    // hardware first. A limit of 480000 fails 1024x768 (786432) but passes 800x600 (exactly
    // 480000), and 307200 passes only 640x480. A limit of 1000 fails every size, after which mixed
    // and software are each tried once at 640x480.
    const CreationCase cases[] = {
        {"hardware", "", {"CreateDevice(0, 64, 1024x768)"}, true, 1024, 768},
        {"mixed after hardware", "deviceCreate=\"HARDWARE\"",
         {"CreateDevice(0, 64, 1024x768)", "CreateDevice(0, 128, 1024x768)"}, true, 1024, 768},
        {"software after both", "deviceCreate=\"HARDWARE MIXED\"",
         {"CreateDevice(0, 64, 1024x768)", "CreateDevice(0, 128, 1024x768)", "CreateDevice(0, 32, 1024x768)"}, true,
         1024, 768},
        {"none", "deviceCreate=\"HARDWARE MIXED SOFTWARE\"",
         {"CreateDevice(0, 64, 1024x768)", "CreateDevice(0, 128, 1024x768)", "CreateDevice(0, 32, 1024x768)"}, false,
         1024, 768},
        {"out of memory at 1024x768", "outOfVideoMemoryAbove=\"480000\"",
         {"CreateDevice(0, 64, 1024x768)", "CreateDevice(0, 64, 800x600)"}, true, 800, 600},
        {"out of memory down to 640x480", "outOfVideoMemoryAbove=\"307200\"",
         {"CreateDevice(0, 64, 1024x768)", "CreateDevice(0, 64, 800x600)", "CreateDevice(0, 64, 640x480)"}, true, 640,
         480},
        {"out of memory at every size",
         "outOfVideoMemoryAbove=\"1000\"",
         {"CreateDevice(0, 64, 1024x768)", "CreateDevice(0, 64, 800x600)", "CreateDevice(0, 64, 640x480)",
          "CreateDevice(0, 128, 640x480)", "CreateDevice(0, 32, 640x480)"},
         false, 640, 480},
    };
    for (const CreationCase& c : cases) {
        SCOPED_TRACE(c.name);
        logStart = readLog().size();
        // The faults element sits inside the root element, after the adapter.
        configure(adapterXml("card0-DVI-I-1", "", CURRENT_1024, MODES_3) + "<faults " + c.faults + "/>");
        AdapterD3D9 adapter;
        ASSERT_TRUE(adapter.initialize());
        // Cleared after initialize, so only the calls made while creating the device are compared.
        d3d9layer::clearCallLog();
        // A made-up handle that is only compared; the adapter must keep it as its focus window.
        HWND window = reinterpret_cast<HWND>(0x1234);
        IDirect3DDevice9* device = adapter.defaultD3DDevice(0, window, D3DDEVTYPE_HAL);
        EXPECT_EQ(creations(), c.creations);
        EXPECT_EQ(device != nullptr, c.created);
        EXPECT_EQ(adapter.getDevice(), device);
        // presentParameters hold the last size tried, so a failure after lowering still reports
        // 640x480.
        EXPECT_EQ(adapter.presentParameters().BackBufferWidth, c.width);
        EXPECT_EQ(adapter.presentParameters().BackBufferHeight, c.height);
        if (c.created) {
            EXPECT_EQ(adapter.adapterIndex(), 0);
            EXPECT_EQ(adapter.focusWindow(), window);
            // A success logs nothing, even after fallbacks or lowered sizes.
            EXPECT_TRUE(lines().empty()) << logText();
        } else {
            EXPECT_EQ(adapter.adapterIndex(), -1);
            // The error names the last HRESULT. In the memory rows every final attempt also ran
            // out of video memory; in the other failing row all three behaviours were not
            // available.
            const std::string last = c.faults.find("outOfVideoMemory") != std::string::npos ? oom : na;
            EXPECT_EQ(lines(), std::vector<std::string>{"ERROR Unable to create a Direct3DDevice9 object, HRESULT = " + last});
        }
    }
}

TEST_F(Adapter, DowngradePicksTheLargestSmallerModeElseTheFirst) {
    configure(adapterXml("card0-DVI-I-1", "", CURRENT_1024,
                         "<mode width=\"1024\" height=\"768\" format=\"X8R8G8B8\"/>"
                         "<mode width=\"800\" height=\"600\" format=\"X8R8G8B8\"/>"
                         "<mode width=\"600\" height=\"800\" format=\"X8R8G8B8\"/>"
                         "<mode width=\"640\" height=\"480\" format=\"X8R8G8B8\"/>"));
    AdapterD3D9 adapter;
    ASSERT_TRUE(adapter.initialize());
    // From 1024x768, the modes 800x600 and 600x800 have equal width times height, and the earlier
    // one wins.
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 1024;
    p.BackBufferHeight = 768;
    adapter.downgradeResolution(0, p);
    EXPECT_EQ(p.BackBufferWidth, 800u);  // the first of two equal sizes
    // From 800x600, 600x800 is not smaller, which leaves 640x480.
    adapter.downgradeResolution(0, p);
    EXPECT_EQ(p.BackBufferWidth, 640u);
    adapter.downgradeResolution(0, p);
    EXPECT_EQ(p.BackBufferWidth, 1024u);  // nothing smaller: the first listed mode
    // Index 1 does not exist with one adapter. Here the result is an assertion failure, not a
    // false return.
    EXPECT_THROW(adapter.downgradeResolution(1, p), vnt::AssertionFailure);
}

TEST_F(Adapter, Direct3DCreate9FailingOrAMalformedConfigurationGivesNoAdapter) {
    // The fault makes one Direct3DCreate9 attempt fail, but initialize still succeeds through the
    // other. "both" below makes every attempt fail.
    configure(adapterXml("card0-DVI-I-1", "", CURRENT_1024) + "<faults create=\"32\"/>");
    {
        AdapterD3D9 adapter;
        EXPECT_TRUE(adapter.initialize());  // version 31 answers
        EXPECT_EQ(adapter.adapterList().size(), 1u);
    }
    configure(adapterXml("card0-DVI-I-1", "", CURRENT_1024) + "<faults create=\"both\"/>");
    {
        AdapterD3D9 adapter;
        // Reset in each block so logged sees only this adapter's lines.
        logStart = readLog().size();
        EXPECT_FALSE(adapter.initialize());
        EXPECT_TRUE(logged("ERROR Fail to initialize IDirect3D9, call to Direct3DCreate9 returns NULL")) << logText();
        // Enumeration after a failed initialize returns false and logs the DEBUG line checked
        // below.
        EXPECT_FALSE(adapter.enumerateAllAdapters());
        EXPECT_TRUE(logged("DEBUG enumerateAllAdapters called before calling initialize")) << logText();
    }
    // Overwrites the file at the path the setting still names. width="wide" is not a number, and
    // the root element is never closed.
    vntrtest::writeFile(dir / "d3d9.config", "<d3d9config>\n<adapter name=\"x\">\n<mode width=\"wide\"/></adapter>");
    {
        AdapterD3D9 adapter;
        logStart = readLog().size();
        EXPECT_FALSE(adapter.initialize());
        const std::string text = logText();
        // The log must name the configuration file's full path as well as the Direct3D error.
        EXPECT_NE(text.find((dir / "d3d9.config").string()), std::string::npos) << text;
        EXPECT_NE(text.find("ERROR Fail to initialize IDirect3D9"), std::string::npos) << text;
    }
}

}  // namespace
