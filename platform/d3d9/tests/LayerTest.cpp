// The Direct3D object from adapter configurations, faults, counters and the device's life.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "TestFiles.h"
#include "d3d9/Layer.h"
#include "d3d9/d3dx9.h"

namespace fs = std::filesystem;

namespace {

// Collects the layer's log and checks that every object made in a test was released.
class Layer : public ::testing::Test {
protected:
    // Installs a log sink that prefixes each line by level (2 and above "ERROR ", 1 "INFO ",
    // anything lower "DEBUG ") so tests can match whole messages, then records the layer's
    // live-object count as the baseline that TearDown compares against.
    void SetUp() override {
        d3d9layer::setLogSink([this](int level, const std::string& line) {
            lines.push_back(std::string(level >= 2 ? "ERROR " : level == 1 ? "INFO " : "DEBUG ") + line);
        });
        live = d3d9layer::liveObjects();
    }
    void TearDown() override {
        // A test that leaves any object unreleased ends with a count above the baseline and fails
        // here.
        EXPECT_EQ(d3d9layer::liveObjects(), live) << "objects left";
        // Clearing the path and the sink keeps the next test from reading this test's file or
        // calling a lambda that captures this destroyed fixture.
        d3d9layer::setConfigurationFile("");
        d3d9layer::setLogSink(nullptr);
    }
    // Writes the configuration and points the layer at it.
    void configure(const std::string& xml) {
        // Every call writes the same file name, so a second call replaces the first configuration,
        // as the create-fault test relies on.
        vntrtest::writeFile(dir / "d3d9.config", xml);
        d3d9layer::setConfigurationFile((dir / "d3d9.config").string());
    }
    bool logged(const std::string& fragment) const {
        // Substring search over every collected line; with no lines it returns false.
        for (const auto& l : lines)
            if (l.find(fragment) != std::string::npos) return true;
        return false;
    }

    vntrtest::TempDir dir;
    std::vector<std::string> lines;
    // Live-object count taken in SetUp; TearDown expects it back after every Release.
    long live = 0;
};

// The first adapter lists three X8R8G8B8 modes and one R5G6B5 mode, and its current element has no
// format. The second writes its IDs in lower case, has no mode list, and its current mode is A8.
const std::string TWO_ADAPTERS = R"(<d3d9config>
  <adapter name="card0-HDMI-A-1" description="Sample Graphics" vendorId="10DE" deviceId="0DE1"
           presentationIntervals="ONE TWO" depthStencil="D16 D24S8" multisampleQuality="4">
    <mode width="640" height="480"/>
    <mode width="800" height="600"/>
    <mode width="1024" height="768"/>
    <mode width="800" height="600" format="R5G6B5"/>
    <current width="1024" height="768" refresh="75"/>
  </adapter>
  <adapter name="card0-DP-1" description="Sample Graphics" vendorId="10de" deviceId="0de1" deviceType="REF">
    <current width="320" height="240" format="A8"/>
  </adapter>
</d3d9config>
)";

}  // namespace

TEST_F(Layer, ListsTheConfiguredAdaptersWithModesCapsAndFormats) {
    configure(TWO_ADAPTERS);
    // The configuration is read when the Direct3D object is created, so configure must come before
    // this call.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    ASSERT_EQ(d3d->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 id{};
    // Ordinals follow document order, so 1 is the second adapter. Its lower-case "10de" must read
    // as the same 0x10DE as the first adapter's upper-case value.
    ASSERT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_EQ(id.DeviceName, "card0-DP-1");
    EXPECT_EQ(id.VendorId, 0x10DEu);
    EXPECT_EQ(id.DeviceId, 0x0DE1u);
    // With two adapters the valid ordinals are 0 and 1, so 2 is refused.
    EXPECT_EQ(d3d->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);

    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(mode.RefreshRate, 75u);
    // The current element gives no format, and the mode comes back as X8R8G8B8.
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    // Modes of one format, in the order listed.
    ASSERT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 3u);
    // Index 1 of the X8R8G8B8 list (640, 800, 1024) is 800x600. The R5G6B5 800x600 mode is counted
    // only under its own format.
    ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 800u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 1u);
    // Index 3 is one past the end of a list of three.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 3, &mode), D3DERR_INVALIDCALL);
    // The current mode stands for an adapter without a list.
    EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_A8), 1u);

    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // The space-separated names "ONE TWO" become the OR of their two flags.
    EXPECT_EQ(caps.PresentationIntervals, D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO);
    EXPECT_EQ(caps.AdapterOrdinal, 0u);

    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16), D3D_OK);
    // D32 is not in the adapter's depthStencil list, so it is not available, while the listed D16
    // is.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32),
              D3DERR_NOTAVAILABLE);
    DWORD quality = 0;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DMULTISAMPLE_NONMASKABLE, &quality),
              D3D_OK);
    EXPECT_EQ(quality, 4u);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DMULTISAMPLE_NONMASKABLE, &quality),
              D3DERR_NOTAVAILABLE);
    // A return of 0 means no references remain, which TearDown's live count also checks.
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(Layer, AMalformedConfigurationGivesNoDirect3DAndNamesFileLineAndFault) {
    struct Case {
        std::string xml;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"<d3d9config>\n<adapter", ":2: "},
        {"<other/>", ":1: the root element must be <d3d9config>"},
        {"<d3d9config>\n\n<adapter name=\"a\"/>\n</d3d9config>", ":3: an adapter needs its current mode"},
        {"<d3d9config><adapter name=\"a\" vendorId=\"xyz\"><current width=\"1\" height=\"1\"/></adapter></d3d9config>",
         "\"xyz\" is not a hexadecimal number (vendorId)"},
        {"<d3d9config><adapter name=\"a\"><current width=\"0\" height=\"1\"/></adapter></d3d9config>",
         "a mode needs a width and height"},
        {"<d3d9config><adapter name=\"a\"><current width=\"1\" height=\"1\" format=\"RGB\"/></adapter></d3d9config>",
         "unknown format \"RGB\""},
        {"<d3d9config><faults create=\"sometimes\"/></d3d9config>", "create must be none, 32 or both"},
        {"<d3d9config><faults pipelineTimings=\"1 2 x 4\"/></d3d9config>", "pipelineTimings needs four numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // Clearing per case makes the one-line check below refer to this case alone.
        lines.clear();
        configure(c.xml);
        EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("ERROR The adapter configuration is refused: " + (dir / "d3d9.config").string()),
                  std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    }
    // A path that does not exist also yields no Direct3D object; its log text is not checked here.
    d3d9layer::setConfigurationFile((dir / "missing.config").string());
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
}

// The adapter configuration is read by root from a path a setting names: a link (even to a good
// file) and a file over 1 MiB (even a good one) are refused like an unreadable file.
TEST_F(Layer, TheConfigurationIsReadOnlyAsAPlainFileWithinItsBound) {
    const std::string good = "<d3d9config><adapter name=\"a\"><current width=\"1\" height=\"1\"/></adapter></d3d9config>\n";
    vntrtest::writeFile(dir / "good.config", good);
    // Spaces pad the good file to exactly 1 MiB (1 << 20 = 1048576 bytes); the next file is one
    // byte longer. The at-bound file is still read, so the bound includes its limit.
    vntrtest::writeFile(dir / "at-bound.config", good + std::string((1u << 20) - good.size(), ' '));
    vntrtest::writeFile(dir / "over-bound.config", good + std::string((1u << 20) - good.size() + 1, ' '));
    // A link whose target is itself readable, so its refusal can only come from its being a link.
    std::filesystem::create_symlink(dir / "good.config", dir / "link.config");
    struct Case {
        const char* file;
        bool read;
    };
    for (const Case& c : {Case{"good.config", true}, Case{"at-bound.config", true}, Case{"link.config", false},
                          Case{"over-bound.config", false}}) {
        lines.clear();
        d3d9layer::setConfigurationFile((dir / c.file).string());
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        EXPECT_EQ(d3d != nullptr, c.read) << c.file;
        if (d3d) {
            EXPECT_EQ(d3d->GetAdapterCount(), 1u) << c.file;
            d3d->Release();
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.file;
            EXPECT_NE(lines[0].find((dir / c.file).string() + ":0: the adapter configuration cannot be read"), std::string::npos)
                << lines[0];
        }
    }
}

// Run as root, the adapter configuration is obeyed only when root alone can change it: a file that
// another user owns or that group or others can write, a second name of a file, and a file in a
// folder of another user's give no Direct3D, with one ERROR line naming the file and why that quotes
// nothing of the file.
TEST_F(Layer, RootReadsOnlyAConfigurationThatRootAloneCanChange) {
    // Handing files to another user needs root, so without it the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    const std::string good = "<d3d9config><adapter name=\"card0-SECRET-1\"><current width=\"1\" height=\"1\"/></adapter></d3d9config>\n";
    // Makes the containing folder root-owned and not writable by others, so each case's own file
    // or folder is the only difference.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    fs::create_directories(dir / "theirs");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    // Writes the good content, sets the given mode and owner (group 0), and returns the path.
    auto make = [&](const std::string& name, unsigned mode, uid_t owner) {
        vntrtest::writeFile(dir / name, good);
        EXPECT_EQ(::chmod((dir / name).c_str(), mode), 0);
        EXPECT_EQ(::chown((dir / name).c_str(), owner, 0), 0);
        return (dir / name).string();
    };
    const std::string second = make("second.config", 0644, 0);
    // second.config now has a link count of 2. Only the new name is among the cases.
    fs::create_hard_link(second, dir / "hard-link.config");
    vntrtest::writeFile(dir / "theirs" / "d3d9.config", good);
    struct Case {
        std::string file;
        std::string why;  // "" when read
    };
    const std::string q = "\"";
    const std::vector<Case> cases = {
        {make("good.config", 0644, 0), ""},
        {make("of-nobody.config", 0644, 65534), q + (dir / "of-nobody.config").string() + q + " is owned by user 65534, not by root"},
        {make("group-writable.config", 0664, 0), q + (dir / "group-writable.config").string() + q + " is writable by group or others"},
        {make("world-writable.config", 0646, 0), q + (dir / "world-writable.config").string() + q + " is writable by group or others"},
        {(dir / "hard-link.config").string(), q + (dir / "hard-link.config").string() + q + " has other names (hard links)"},
        {(dir / "theirs" / "d3d9.config").string(), q + (dir / "theirs").string() + q + " is owned by user 65534, not by root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        lines.clear();
        d3d9layer::setConfigurationFile(c.file);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (c.why.empty()) {
            ASSERT_NE(d3d, nullptr);
            EXPECT_EQ(d3d->GetAdapterCount(), 1u);
            d3d->Release();
            continue;
        }
        EXPECT_EQ(d3d, nullptr);
        // Releases an object that came back against expectation, keeping the live-count check
        // meaningful.
        if (d3d) d3d->Release();
        ASSERT_EQ(lines.size(), 1u);
        // Exact match: the path, ":0:", and the reason each case spells out.
        EXPECT_EQ(lines[0], "ERROR The adapter configuration is refused: " + c.file +
                                ":0: the adapter configuration is refused: " + c.why);
        // The adapter name inside the refused file must never reach the log, so nothing of a
        // refused file is quoted.
        EXPECT_EQ(lines[0].find("SECRET"), std::string::npos);
    }
}

TEST_F(Layer, Direct3DCreate9FailsAsConfigured) {
    // create="32" fails only a call made with 32. A call with 31 still succeeds, and since this
    // configuration lists no adapters it reports none.
    configure("<d3d9config><faults create=\"32\"/></d3d9config>");
    EXPECT_EQ(Direct3DCreate9(32), nullptr);
    IDirect3D9* older = Direct3DCreate9(31);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->GetAdapterCount(), 0u);
    older->Release();
    // "both" makes creation fail for both values.
    configure("<d3d9config><faults create=\"both\"/></d3d9config>");
    EXPECT_EQ(Direct3DCreate9(32), nullptr);
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
}

TEST_F(Layer, LiveAdaptersAreTheGpusOutputs) {
    // Without a configuration: the GPUs EGL opens. The software renderer is no adapter.
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // The presence of /dev/dri is taken as having a GPU. Without it no adapter may appear; with it
    // any count is accepted and each is checked.
    bool gpu = fs::exists("/dev/dri");
    if (!gpu) {
        EXPECT_EQ(d3d->GetAdapterCount(), 0u);
    }
    for (UINT i = 0; i < d3d->GetAdapterCount(); ++i) {
        D3DADAPTER_IDENTIFIER9 id{};
        ASSERT_EQ(d3d->GetAdapterIdentifier(i, 0, &id), D3D_OK);
        // rfind with position 0 is a starts-with test: each live name must begin with "card".
        EXPECT_EQ(id.DeviceName.rfind("card", 0), 0u) << id.DeviceName;
        EXPECT_FALSE(id.Description.empty());
        std::cout << "live adapter " << i << ": " << id.DeviceName << ", " << id.Description << "\n";
    }
    d3d->Release();
}

TEST_F(Layer, DeviceCreationFaultsAndTheDevicesLife) {
    // deviceCreate="HARDWARE" refuses hardware vertex processing. outOfVideoMemoryAbove=3000
    // limits the device. The device is lost after one present and stays lost for two polls.
    configure(R"(<d3d9config>
  <adapter name="a" depthStencil="D24S8" multisampleQuality="2"><current width="64" height="48"/></adapter>
  <faults deviceCreate="HARDWARE" outOfVideoMemoryAbove="3000" lostAfterPresents="1" lostPolls="2"/>
</d3d9config>)");
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 48;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    // A refused creation leaves the out pointer null.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device, nullptr);
    // Mixed processing gets past the HARDWARE fault but hits the memory fault. The 64x48 back
    // buffer is 3072 pixels, above 3000; at 40 wide (1920) creation goes on.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &device),
              D3DERR_OUTOFVIDEOMEMORY);
    pp.BackBufferWidth = 40;
    pp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
    pp.MultiSampleQuality = 2;
    // The adapter reports a multisample quality count of 2, so valid levels are 0 and 1; level 2
    // is refused.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &device),
              D3DERR_INVALIDCALL);
    pp.MultiSampleQuality = 1;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &device), D3D_OK);

    D3DDISPLAYMODE mode{};
    ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
    // The display mode follows the 40x48 back buffer, not the adapter's 64x48 current mode.
    EXPECT_EQ(mode.Width, 40u);
    EXPECT_EQ(mode.Height, 48u);
    IDirect3D9* owner = nullptr;
    // GetDirect3D hands back the creating object with an added reference, so it is released at
    // once.
    ASSERT_EQ(device->GetDirect3D(&owner), D3D_OK);
    EXPECT_EQ(owner, d3d);
    owner->Release();

    // Lost at the second present, for two polls, then waiting for a reset.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // With lostAfterPresents="1" one present succeeds and the next loses the device.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // A Reset while still lost fails and leaves the state unchanged.
    EXPECT_EQ(device->Reset(&pp), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    // After the two lost polls the third reports that a reset is now needed; presents still fail
    // until it happens.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // State changed before the reset, so the check after it shows the reset put it back.
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    DWORD fill = 0;
    device->GetRenderState(D3DRS_FILLMODE, &fill);
    EXPECT_EQ(fill, DWORD(D3DFILL_SOLID)) << "a reset restores the default state";
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // The pipeline-timings query is not offered unless configured.
    EXPECT_EQ(device->CreateQuery(D3DQUERYTYPE_PIPELINETIMINGS, nullptr), D3DERR_NOTAVAILABLE);
    // The back buffer hands out one device context at a time and takes back only its own.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    HDC dc = nullptr, second = nullptr;
    ASSERT_EQ(back->GetDC(&dc), D3D_OK);
    EXPECT_NE(dc, nullptr);
    // Only one device context may be out at a time.
    EXPECT_EQ(back->GetDC(&second), D3DERR_INVALIDCALL);
    // A handle the surface never handed out is refused.
    EXPECT_EQ(back->ReleaseDC(reinterpret_cast<HDC>(&second)), D3DERR_INVALIDCALL);
    EXPECT_EQ(back->ReleaseDC(dc), D3D_OK);
    // Once returned, the same context cannot be released again.
    EXPECT_EQ(back->ReleaseDC(dc), D3DERR_INVALIDCALL);
    back->Release();

    // The device keeps the Direct3D object alive.
    EXPECT_EQ(d3d->Release(), 1u);
    EXPECT_EQ(device->Release(), 0u);
}

TEST_F(Layer, RecoveryFaultsAndScriptedPipelineTimings) {
    // lostAfterPresents="0" loses the device at its first present. driverInternalError and
    // resetFails change how the loss is reported and recovered. The four timings are handed out
    // after two not-ready polls.
    configure(R"(<d3d9config>
  <adapter name="a" depthStencil="D24S8"><current width="32" height="32"/></adapter>
  <faults lostAfterPresents="0" driverInternalError="true" resetFails="true" antialiasedLinesRefused="true"
          fontFails="true" pipelineTimings="40 30 20 10" timingsNotReadyPolls="2"/>
</d3d9config>)");
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    EXPECT_EQ(device->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, 1), D3DERR_NOTAVAILABLE);
    // Only enabling antialiased lines is refused; turning them off still succeeds.
    EXPECT_EQ(device->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, 0), D3D_OK);
    ID3DXFont* font = nullptr;
    // fontFails makes font creation fail and leaves the out pointer null.
    EXPECT_TRUE(FAILED(D3DXCreateFontW(device, 15, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", &font)));
    EXPECT_EQ(font, nullptr);

    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_PIPELINETIMINGS, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_PIPELINETIMINGS, &query), D3D_OK);
    query->Issue(D3DISSUE_BEGIN);
    query->Issue(D3DISSUE_END);
    D3DDEVINFO_D3D9PIPELINETIMINGS t{};
    // timingsNotReadyPolls="2": the first two flushes report not ready (S_FALSE), and the third
    // returns the data.
    EXPECT_EQ(query->GetData(&t, sizeof t, D3DGETDATA_FLUSH), S_FALSE);
    EXPECT_EQ(query->GetData(&t, sizeof t, D3DGETDATA_FLUSH), S_FALSE);
    EXPECT_EQ(query->GetData(&t, sizeof t, D3DGETDATA_FLUSH), S_OK);
    // The four numbers fill the fields in order: the first, 40, is the vertex share and the last,
    // 10, is the idle share.
    EXPECT_FLOAT_EQ(t.VertexProcessingTimePercent, 40);
    EXPECT_FLOAT_EQ(t.GPUIdleTimePercent, 10);
    query->Release();

    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // driverInternalError turns the poll after the loss into an internal driver error.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DRIVERINTERNALERROR);
    // resetFails refuses the reset, so the device cannot be recovered.
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    device->Release();
    d3d->Release();
}

TEST_F(Layer, TheSampleMachinesAdapterConfiguration) {
    // Reads the configuration installed with the sample. On failure the first log line, if any,
    // shows why.
    d3d9layer::setConfigurationFile((vntrtest::installTree() / "Modules/vntr2d3dvideo/d3d9.config").string());
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr) << (lines.empty() ? "" : lines[0]);
    ASSERT_EQ(d3d->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 id{};
    d3d->GetAdapterIdentifier(0, 0, &id);
    EXPECT_EQ(id.DeviceName, "card0-DVI-I-1");
    EXPECT_EQ(id.VendorId, 0x10DEu);
    EXPECT_EQ(id.DeviceId, 0x0391u);
    // The two adapters list 4 and 3 modes of this format.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 4u);
    d3d->GetAdapterIdentifier(1, 0, &id);
    EXPECT_EQ(id.DeviceName, "card0-HDMI-A-1");
    EXPECT_EQ(d3d->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 3u);
    d3d->Release();
}

// A texture file is read whole before it is decoded: one over 64 MiB is refused even when it starts
// with a good image (a decoder stops at the image's end and would take it).
TEST_F(Layer, ATextureFileOverItsBoundIsRefusedUnread) {
    d3d9layer::Image image;
    image.width = 2;
    image.height = 2;
    // A 2x2 image whose every channel byte is 200.
    image.rgba.assign(2 * 2 * 4, 200);
    ASSERT_TRUE(d3d9layer::writePng((dir / "small.png").string(), image));
    const std::string png = vntrtest::readFile(dir / "small.png");
    struct Case {
        const char* file;
        std::size_t size;
        bool read;
    };
    // 64u << 20 is 67108864 bytes; the second file is one byte longer.
    for (const Case& c : {Case{"at-bound.png", 64u << 20, true}, Case{"over-bound.png", (64u << 20) + 1, false}}) {
        {
            std::ofstream out(dir / c.file, std::ios::binary);
            out << png;
            // Seeking to size-1 and writing one byte gives the file exactly that length, with zero
            // bytes after the image. Closing the stream at the end of the block lets file_size see
            // the full length.
            out.seekp(static_cast<std::streamoff>(c.size - 1));
            out.put('\0');
        }
        ASSERT_EQ(fs::file_size(dir / c.file), c.size);
        d3d9layer::Image read;
        // Both files begin with the same good image, so only the size decides: the at-bound file
        // decodes and the over-bound one is refused.
        EXPECT_EQ(d3d9layer::readImage((dir / c.file).string(), read), c.read) << c.file;
        // Removed at once so each 64 MiB file does not stay on disk.
        fs::remove(dir / c.file);
    }
}

TEST_F(Layer, TexturesComeFromImageFilesOnly) {
    configure("<d3d9config><adapter name=\"a\"><current width=\"8\" height=\"8\"/></adapter></d3d9config>");
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    // A text file with an image extension: the content, not the name, decides.
    vntrtest::writeFile(dir / "not-an-image.png", "plain text");
    d3d9layer::Image image;
    const std::string garbage = (dir / "not-an-image.png").string(), missing = (dir / "missing.bmp").string();
    // Texture names come from scene files: a link to an image and a pipe are refused too.
    image.width = 2;
    image.height = 3;
    image.rgba.assign(2 * 3 * 4, 200);
    ASSERT_TRUE(d3d9layer::writePng((dir / "small.png").string(), image));
    fs::create_symlink(dir / "small.png", dir / "linked.png");
    const std::string linked = (dir / "linked.png").string(), pipe = (dir / "pipe.png").string();
    // A FIFO at an image path. The load must be refused rather than left waiting on the pipe.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& f : {garbage, missing, linked, pipe}) {
        // Widens each byte separately, which is only right for ASCII paths.
        std::u16string path(f.begin(), f.end());
        // Preset to a non-null value so the check below shows that a failed load writes null.
        IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
        EXPECT_EQ(D3DXCreateTextureFromFileW(device, path.c_str(), &texture), D3DERR_INVALIDCALL) << f;
        EXPECT_EQ(texture, nullptr);
    }
    const std::string small = (dir / "small.png").string();
    std::u16string path(small.begin(), small.end());
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileW(device, path.c_str(), &texture), D3D_OK);
    UINT w = 0, h = 0;
    // Level 0 keeps the image's 2x3 size.
    texture->GetLevelDesc(0, &w, &h, nullptr);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 3u);
    texture->Release();
    device->Release();
    d3d->Release();
}
