/*
 * Tests a simulated DirectDraw display whose devices, modes, memory and injected faults come from
 * a text configuration. DisplayConfig::parse and DisplayConfig::load are tested on their own:
 * faults must name the file and line, files over the size bound and links are refused, and, under
 * root, the owner and write permissions of the file and its folder are checked. The Fixture builds
 * a SimulatedDisplay from configuration text and installs it as the backend, so the global
 * DirectDrawCreate and DirectDrawEnumerateExA calls reach it. TearDown uninstalls it and requires
 * SimulatedDisplay::liveObjects to be back at its starting count, so each test must Release every
 * interface it obtained.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "vntr/videomemory/Gdi.h"
#include "vntr/videomemory/SimulatedDisplay.h"

using namespace vntr::videomemory;

namespace {

// card0-HDMI-A-1 gets its desktop mode 1024x768x32 plus two modes, the second with an explicit
// pitch, and 2 MiB of local memory; card0-DP-1 allows wide surfaces and has 1 MiB local and 64 KiB
// non-local memory.
const char* const kTwoDisplays = R"(# two outputs of one card
device card0-HDMI-A-1 {11111111-2222-3333-4444-555555555555} Sample Card (HDMI)
desktop 1024 768 32
mode 640 480 16
mode 640 480 32 pitch=2816
localmemory 2097152
device card0-DP-1 {11111111-2222-3333-4444-666666666666} Sample Card (DP)
desktop 1280 1024 32
mode 640 480 16
widesurfaces yes
localmemory 1048576
nonlocalmemory 65536
)";

struct Fixture : ::testing::Test {
    std::unique_ptr<SimulatedDisplay> display;
    int64_t liveAtStart = SimulatedDisplay::liveObjects();

    // Statements in extra are appended to base, so fault lines passed alone attach to the last
    // device of base; an empty base lets extra carry a whole configuration.
    void use(const std::string& extra, const char* base = kTwoDisplays) {
        display = std::make_unique<SimulatedDisplay>(DisplayConfig::parse(base + extra, "test.cfg"));
        installBackend(display.get());
    }
    void TearDown() override {
        // The backend is uninstalled before counting, so the global entry points no longer reach
        // display; any interface a test did not release leaves the count above liveAtStart.
        installBackend(nullptr);
        EXPECT_EQ(SimulatedDisplay::liveObjects(), liveAtStart);
    }

    IDirectDraw* open(GUID* guid = nullptr) {
        IDirectDraw* dd = nullptr;
        EXPECT_EQ(DirectDrawCreate(guid, &dd, nullptr), DD_OK);
        // A primary surface needs a cooperative level: when SetCooperativeLevel fails,
        // InjectedCallFailures expects DDERR_NOCOOPERATIVELEVELSET from CreateSurface.
        EXPECT_EQ(dd->SetCooperativeLevel(reinterpret_cast<HWND>(1), DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
        return dd;
    }

    static IDirectDrawSurface* create(IDirectDraw* dd, DWORD w, DWORD h, DWORD bits, DWORD caps, HRESULT* result) {
        DDSURFACEDESC desc;
        desc.dwSize = DDSURFACEDESC_SIZE;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = w;
        desc.dwHeight = h;
        desc.ddpfPixelFormat = pixelFormatFor(bits);
        desc.ddsCaps.dwCaps = caps;
        IDirectDrawSurface* s = nullptr;
        *result = dd->CreateSurface(&desc, &s, nullptr);
        return s;
    }

    static HRESULT fill(IDirectDrawSurface* s, DWORD colour) {
        DDBLTFX fx;
        fx.dwSize = DDBLTFX_SIZE;
        fx.dwFillColor = colour;
        return s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &fx);
    }

    // Reads pixel i of a surface through a system-memory copy, the way the test module does.
    static uint32_t readBack(IDirectDraw* dd, IDirectDrawSurface* s, uint32_t i) {
        DDSURFACEDESC d;
        d.dwSize = DDSURFACEDESC_SIZE;
        EXPECT_EQ(s->GetSurfaceDesc(&d), DD_OK);
        HRESULT h;
        IDirectDrawSurface* copy =
            create(dd, d.dwWidth, d.dwHeight, d.ddpfPixelFormat.dwRGBBitCount, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, &h);
        EXPECT_EQ(h, DD_OK);
        DDBLTFX fx;
        fx.dwSize = DDBLTFX_SIZE;
        EXPECT_EQ(copy->Blt(nullptr, s, nullptr, DDBLT_WAIT, &fx), DD_OK);
        DDSURFACEDESC locked;
        locked.dwSize = DDSURFACEDESC_SIZE;
        EXPECT_EQ(copy->Lock(nullptr, &locked, DDLOCK_READONLY | DDLOCK_WAIT, nullptr), DD_OK);
        const size_t bpp = locked.ddpfPixelFormat.dwRGBBitCount / 8;
        uint32_t v = 0;
        // Pixel i is at row i / width, column i % width of the copy, stepped by the copy's own
        // lPitch; e.g. i = 1000 on a 256-wide 16-bit surface is row 3, column 232, at 3 * lPitch +
        // 464 bytes.
        std::memcpy(&v, static_cast<uint8_t*>(locked.lpSurface) + (i / locked.dwWidth) * locked.lPitch +
                            (i % locked.dwWidth) * bpp, bpp);
        EXPECT_EQ(copy->Unlock(nullptr), DD_OK);
        copy->Release();
        return v;
    }
};

TEST(DisplayConfig, FaultsNameTheLine) {
    struct Case {
        const char* text;
        int line;
        const char* fault;
    } cases[] = {
        {"desktop 640 480 16\n", 1, "\"desktop\" before the first device"},
        {"device a none\nmode 640 480 12\n", 2, "bit count 12 is not 8, 16, 24 or 32"},
        {"device a none\n\nmode 640 x 16\n", 3, "bad height \"x\""},
        {"device a none\nmode 640 480 16 pitch=100\n", 2, "pitch 100 is shorter than a row"},
        {"device a {1234}\n", 1, "bad GUID \"{1234}\""},
        {"device a none\nmode 640 480 16\nlocalmemory -5\n", 3, "bad local memory \"-5\""},
        {"device a none\nmode 640 480 16\nfault stuck surface=1 pixel=2\n", 3, "missing bit"},
        {"device a none\nmode 640 480 16\nfault fail Blt\n", 3, "no call \"Blt\" can be made to fail"},
        {"device a none\nmode 640 480 16\nfault lost blit=0\n", 3, "blits are counted from 1"},
        {"device a none\nmode 640 480 16 extra\n", 2, "expected pitch=, found \"extra\""},
        {"device a none\nfrobnicate\n", 2, "unknown statement \"frobnicate\""},
        {"# nothing\n", 0, "no device"},
        {"device a none\n", 0, "device a has no mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            DisplayConfig::parse(c.text, "display.cfg");
            // Reached only when parse returns, so a case it accepts fails the test.
            ADD_FAILURE() << "accepted";
        } catch (const DisplayConfigError& e) {
            EXPECT_EQ(e.file(), "display.cfg");
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.fault(), c.fault);
        }
    }
}

TEST(DisplayConfig, AnUnreadableFileIsAFaultOfTheFile) {
    try {
        DisplayConfig::load("/nonexistent/display.cfg");
        GTEST_FAIL();
    } catch (const DisplayConfigError& e) {
        EXPECT_EQ(e.line(), 0);
        EXPECT_EQ(e.fault(), "cannot be read (No such file or directory)");
    }
}

// The display configuration is read by root: a link (even to a good file) and a file over 1 MiB
// (even a good one) are refused like an unreadable file.
TEST(DisplayConfig, OnlyAPlainFileWithinTheBoundIsRead) {
    // The folder is named after the process id so concurrent runs do not share files, and is
    // removed first in case an earlier run left it behind.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vntr-displaycfg-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string good = kTwoDisplays;
    std::ofstream(dir / "good.cfg") << good;
    // good text, one #, then padding: at-bound.cfg is exactly 1048576 bytes and over-bound.cfg is
    // one byte more. The padding sits on a comment line, so both parse like good.cfg.
    std::ofstream(dir / "at-bound.cfg") << good << "#" << std::string((1u << 20) - good.size() - 1, 'x');
    std::ofstream(dir / "over-bound.cfg") << good << "#" << std::string((1u << 20) - good.size(), 'x');
    // The link points at a file that reads fine, so its refusal can only come from being a link.
    std::filesystem::create_symlink(dir / "good.cfg", dir / "link.cfg");
    struct Case {
        const char* file;
        bool read;
        std::string why = "";
    };
    for (const Case& c : {Case{"good.cfg", true}, Case{"at-bound.cfg", true}, Case{"link.cfg", false, "it is a link"},
                          Case{"over-bound.cfg", false, "it is larger than 1048576 bytes"}}) {
        try {
            EXPECT_EQ(DisplayConfig::load((dir / c.file).string()).devices.size(), 2u) << c.file;
            EXPECT_TRUE(c.read) << c.file;
        } catch (const DisplayConfigError& e) {
            EXPECT_FALSE(c.read) << c.file;
            // Refusals take the same "cannot be read (...)" form as an unreadable file.
            EXPECT_EQ(e.fault(), "cannot be read (" + c.why + ")") << c.file;
        }
    }
    std::filesystem::remove_all(dir);
}

// Run as root, the configuration is obeyed only when root alone can change it: a file that another
// user owns or that group or others can write, a second name of a file, and a file in a folder of
// another user's are refused naming the file and why, and nothing of the file is quoted.
TEST(DisplayConfig, RootReadsOnlyAFileThatRootAloneCanChange) {
    // Handing files to user 65534 with chown needs root, so other users skip.
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vntr-displaycfg-root-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "theirs");
    // The folder itself is writable by root alone, so only the cases below give a reason to
    // refuse.
    fs::permissions(dir, fs::perms(0755));
    // The subfolder belongs to user and group 65534; the file written into it is still root's, so
    // its refusal must come from the folder's owner.
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    auto make = [&](const char* name, unsigned mode, uid_t owner) {
        std::ofstream(dir / name) << kTwoDisplays;
        EXPECT_EQ(::chmod((dir / name).c_str(), mode), 0);
        EXPECT_EQ(::chown((dir / name).c_str(), owner, 0), 0);
        return (dir / name).string();
    };
    const std::string good = make("good.cfg", 0644, 0);
    const std::string second = make("second.cfg", 0644, 0);
    // Both names now share one file with a link count of 2; only hard-link.cfg is tried below.
    fs::create_hard_link(second, dir / "hard-link.cfg");
    std::ofstream(dir / "theirs" / "in-their-folder.cfg") << kTwoDisplays;
    struct Case {
        std::string file;
        std::string why;  // "" when read
    };
    const std::string q = "\"";
    const std::vector<Case> cases = {
        {good, ""},
        {make("of-nobody.cfg", 0644, 65534), q + (dir / "of-nobody.cfg").string() + q + " is owned by user 65534, not by root"},
        {make("group-writable.cfg", 0664, 0), q + (dir / "group-writable.cfg").string() + q + " is writable by group or others"},
        {make("world-writable.cfg", 0646, 0), q + (dir / "world-writable.cfg").string() + q + " is writable by group or others"},
        {(dir / "hard-link.cfg").string(), q + (dir / "hard-link.cfg").string() + q + " has other names (hard links)"},
        {(dir / "theirs" / "in-their-folder.cfg").string(), q + (dir / "theirs").string() + q + " is owned by user 65534, not by root"},
    };
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(DisplayConfig::load(c.file).devices.size(), 2u) << c.file;
            EXPECT_EQ(c.why, "") << c.file;
        } catch (const DisplayConfigError& e) {
            EXPECT_EQ(e.file(), c.file);
            EXPECT_EQ(e.line(), 0);
            EXPECT_EQ(e.fault(), "is refused: " + c.why) << c.file;
            // card0 appears only in the file's content, so its absence shows that the message
            // quotes none of it.
            EXPECT_EQ(std::string(e.what()).find("card0"), std::string::npos) << e.what();
        }
    }
    fs::remove_all(dir);
}

TEST(DisplayConfig, ReadsDevicesModesAndFaults) {
    DisplayConfig c = DisplayConfig::parse(std::string(kTwoDisplays) +
                                               "fault stuck surface=1 pixel=1000 bit=0 value=1\n"
                                               "fault moderefused 640 480 16 times=2\nfault fail GetDC\n",
                                           "x");
    ASSERT_EQ(c.devices.size(), 2u);
    const SimDevice& a = c.devices[0];
    EXPECT_EQ(a.driverName, "card0-HDMI-A-1");
    EXPECT_EQ(a.description, "Sample Card (HDMI)");
    // Data1 is the GUID's first eight hex digits and Data4[7] its last byte, 0x55.
    EXPECT_EQ(a.guid.Data1, 0x11111111u);
    EXPECT_EQ(a.guid.Data4[7], 0x55);
    ASSERT_EQ(a.modes.size(), 3u);  // the desktop mode comes first
    EXPECT_EQ(a.modes[0].width, 1024u);
    // The third mode, 640x480x32, keeps its pitch=2816.
    EXPECT_EQ(a.modes[2].pitch, 2816);
    // The second mode, 640x480 at 16 bits, uses the 5-6-5 layout, whose green mask is 0x07E0.
    EXPECT_EQ(a.modes[1].format.dwGBitMask, 0x07E0u);
    const SimDevice& b = c.devices[1];
    EXPECT_TRUE(b.wideSurfaces);
    EXPECT_EQ(b.nonLocalFree, 65536u);
    // The fault lines were appended after card0-DP-1, so they belong to it and not to the first
    // device.
    ASSERT_EQ(b.faults.bits.size(), 1u);
    EXPECT_EQ(b.faults.bits[0].pixel, 1000u);
    ASSERT_EQ(b.faults.refusedModes.size(), 1u);
    EXPECT_EQ(b.faults.refusedModes[0].times, 2);
    EXPECT_TRUE(b.faults.fails("GetDC"));
    EXPECT_FALSE(a.faults.fails("GetDC"));
}

TEST_F(Fixture, EnumeratesDevicesAndOpensTheOneOfAGuid) {
    use("");
    std::vector<std::pair<GUID, std::string>> seen;
    auto cb = [](GUID* g, const char*, const char* driver, LPVOID ctx, HMONITOR) -> BOOL {
        static_cast<decltype(seen)*>(ctx)->push_back({*g, driver});
        return 1;
    };
    // With DDENUM_ATTACHEDSECONDARYDEVICES both devices are reported, in the configuration's
    // order.
    ASSERT_EQ(DirectDrawEnumerateExA(cb, &seen, DDENUM_ATTACHEDSECONDARYDEVICES), DD_OK);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].second, "card0-DP-1");

    IDirectDraw* dd = open(&seen[1].first);
    DDCAPS caps;
    caps.dwSize = DDCAPS_SIZE;
    ASSERT_EQ(dd->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_EQ(caps.dwCaps2 & DDCAPS2_WIDESURFACES, DDCAPS2_WIDESURFACES);
    // A dwSize other than DDCAPS_SIZE is refused.
    caps.dwSize = 100;
    EXPECT_EQ(dd->GetCaps(&caps, nullptr), DDERR_INVALIDPARAMS);
    dd->Release();

    // A GUID of no configured device is refused, and the out-pointer stays null.
    GUID unknown{};
    IDirectDraw* none = nullptr;
    EXPECT_EQ(DirectDrawCreate(&unknown, &none, nullptr), DDERR_INVALIDPARAMS);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Fixture, WithoutABackendThereIsNoDirectDraw) {
    IDirectDraw* dd = nullptr;
    // No use() call, so no backend is installed; TearDown of any earlier test has uninstalled its
    // own.
    EXPECT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DDERR_NODIRECTDRAWHW);
}

TEST_F(Fixture, ModesChangeOnlyToListedOnesAndLoseSurfaces) {
    use("");
    IDirectDraw* dd = open();
    // 800x600x32 is not among the device's modes, and the refusal leaves the 1024-wide desktop
    // mode in place.
    EXPECT_EQ(dd->SetDisplayMode(800, 600, 32), DDERR_INVALIDMODE);
    EXPECT_EQ(display->currentMode(0).width, 1024u);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 16), DD_OK);
    DDSURFACEDESC primaryDesc;
    primaryDesc.dwSize = DDSURFACEDESC_SIZE;
    primaryDesc.dwFlags = DDSD_CAPS;
    primaryDesc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* primary = nullptr;
    ASSERT_EQ(dd->CreateSurface(&primaryDesc, &primary, nullptr), DD_OK);
    DDSURFACEDESC mode;
    mode.dwSize = DDSURFACEDESC_SIZE;
    ASSERT_EQ(dd->GetDisplayMode(&mode), DD_OK);
    EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 16u);
    EXPECT_EQ(primary->IsLost(), DD_OK);
    // Changing the mode loses the primary; the fill then fails with DDERR_SURFACELOST until
    // Restore.
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 32), DD_OK);
    EXPECT_EQ(primary->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(fill(primary, 0), DDERR_SURFACELOST);
    EXPECT_EQ(primary->Restore(), DD_OK);
    EXPECT_EQ(fill(primary, 0), DD_OK);
    // RestoreDisplayMode goes back to the configured desktop mode 1024x768x32.
    EXPECT_EQ(dd->RestoreDisplayMode(), DD_OK);
    EXPECT_EQ(display->currentMode(0).bitCount, 32u);
    EXPECT_EQ(display->currentMode(0).width, 1024u);
    primary->Release();
    dd->Release();
}

TEST_F(Fixture, LocalMemoryIsABudgetThatReleaseGivesBack) {
    use("");
    IDirectDraw* dd = open();
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 16), DD_OK);
    IDirectDraw7* dd7 = nullptr;
    ASSERT_EQ(dd->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&dd7)), DD_OK);
    DDSCAPS local{DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM};
    DWORD free = 0;
    ASSERT_EQ(dd7->GetAvailableVidMem(&local, nullptr, &free), DD_OK);
    EXPECT_EQ(free, 2097152u);
    std::vector<IDirectDrawSurface*> surfaces;
    HRESULT h = DD_OK;
    const DWORD caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    while (IDirectDrawSurface* s = create(dd, 256, 256, 16, caps, &h)) surfaces.push_back(s);
    EXPECT_EQ(h, DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(surfaces.size(), 16u);  // 2 MiB in 128 KiB surfaces
    // No wide surfaces on this device: nothing wider than the mode.
    create(dd, 1024, 1, 16, caps, &h);
    EXPECT_EQ(h, DDERR_INVALIDPARAMS);
    // Each Release returns 0, the last reference, and the budget is given back, as the next query
    // shows.
    for (auto* s : surfaces) EXPECT_EQ(s->Release(), 0);
    ASSERT_EQ(dd7->GetAvailableVidMem(&local, nullptr, &free), DD_OK);
    EXPECT_EQ(free, 2097152u);
    DDSCAPS nonLocal{DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM};
    ASSERT_EQ(dd7->GetAvailableVidMem(&nonLocal, nullptr, &free), DD_OK);
    // The first device has no nonlocalmemory line, so it reports none free.
    EXPECT_EQ(free, 0u);
    dd7->Release();
    dd->Release();
}

// Each case builds a one-device configuration at the given depth, fills two surfaces and reads one
// pixel of the second. Faults name surfaces in creation order, surface=1 being s1: bit 0 stuck at
// 1 turns 0xAAAA into 0xAAAB only at pixel 1000, bit 7 stuck at 0 turns 0x00FFFFFF into
// 0x00FFFF7F, and flipping bit 15 of a zero pixel gives 0x8000.
TEST_F(Fixture, FillAndCopyKeepThePatternSaveAtAFaultyBit) {
    struct Case {
        const char* fault;
        DWORD bits;
        uint32_t fillColour;
        uint32_t pixel;
        uint32_t expected;
    } cases[] = {
        {"", 16, 0xAAAA, 1000, 0xAAAA},
        {"", 32, 0x00FFFFFF, 5, 0x00FFFFFF},
        {"", 24, 0x123456, 70000, 0x123456},
        {"fault stuck surface=1 pixel=1000 bit=0 value=1\n", 16, 0xAAAA, 1000, 0xAAAB},
        {"fault stuck surface=1 pixel=1000 bit=0 value=1\n", 16, 0xAAAA, 999, 0xAAAA},
        {"fault stuck surface=1 pixel=3 bit=7 value=0\n", 32, 0x00FFFFFF, 3, 0x00FFFF7F},
        {"fault flip surface=1 pixel=0 bit=15\n", 16, 0x0000, 0, 0x8000},
        {"fault flip surface=0 pixel=0 bit=15\n", 16, 0x0000, 0, 0x0000},  // another surface
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " bits " + std::to_string(c.bits));
        // The base is empty, so extra carries the whole device, with the fault line last so that
        // it attaches to device x.
        use(std::string("device x {00000000-0000-0000-0000-000000000001} X\nmode 640 480 ") + std::to_string(c.bits) +
                "\nwidesurfaces yes\nlocalmemory 4194304\n" + c.fault,
            "");
        IDirectDraw* dd = open();
        ASSERT_EQ(dd->SetDisplayMode(640, 480, c.bits), DD_OK);
        HRESULT h;
        const DWORD caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        IDirectDrawSurface* s0 = create(dd, 300, 256, c.bits, caps, &h);  // pitch wider than a row
        IDirectDrawSurface* s1 = create(dd, 256, 300, c.bits, caps, &h);
        ASSERT_NE(s1, nullptr);
        ASSERT_EQ(fill(s0, c.fillColour), DD_OK);
        ASSERT_EQ(fill(s1, c.fillColour), DD_OK);
        // Pixel 70000 of the 24-bit case lies within s1's 256 x 300 = 76800 pixels.
        EXPECT_EQ(readBack(dd, s1, c.pixel), c.expected);
        s0->Release();
        s1->Release();
        dd->Release();
        // Destroys this case's display before the next case builds its own.
        display.reset();
    }
}

TEST_F(Fixture, BusyAndLostBlitsComeWhereConfigured) {
    // The first two blits report DDERR_SURFACEBUSY and blit 4 loses the surface, counted from 1,
    // so the third fill succeeds and the fourth reports the loss.
    use("fault busy blits=2\nfault lost blit=4\n", "device a {00000000-0000-0000-0000-000000000001} A\nmode 640 480 32\nlocalmemory 65536\n");
    IDirectDraw* dd = open();
    HRESULT h;
    // 64 x 64 pixels of 4 bytes is 16 KiB, within the 64 KiB of local memory.
    IDirectDrawSurface* s = create(dd, 64, 64, 32, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, &h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(fill(s, 1), DDERR_SURFACEBUSY);
    EXPECT_EQ(fill(s, 1), DDERR_SURFACEBUSY);
    EXPECT_EQ(fill(s, 1), DD_OK);
    EXPECT_EQ(fill(s, 1), DDERR_SURFACELOST);
    EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    DDSURFACEDESC d;
    d.dwSize = DDSURFACEDESC_SIZE;
    // A lost surface also refuses Lock until Restore.
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_READONLY, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(fill(s, 1), DD_OK);
    s->Release();
    dd->Release();
}

TEST_F(Fixture, AModeRefusedNTimesIsThenSet) {
    // The base device refuses 640x480x32 with no times= count, and all five attempts below fail;
    // the extra line refuses 640x480x16 twice, so the third call sets it.
    use("fault moderefused 640 480 16 times=2\n", R"(device a {00000000-0000-0000-0000-000000000001} A
mode 640 480 16
mode 640 480 32
fault moderefused 640 480 32
)");
    IDirectDraw* dd = open();
    EXPECT_EQ(dd->SetDisplayMode(640, 480, 16), DDERR_INVALIDMODE);
    EXPECT_EQ(dd->SetDisplayMode(640, 480, 16), DDERR_INVALIDMODE);
    EXPECT_EQ(dd->SetDisplayMode(640, 480, 16), DD_OK);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dd->SetDisplayMode(640, 480, 32), DDERR_INVALIDMODE);
    auto log = display->callLog();
    ASSERT_FALSE(log.empty());
    // Each log entry records the call, the mode and the HRESULT in hex; the last one is the fifth
    // refused 32-bit call.
    EXPECT_EQ(log.back(), "SetDisplayMode 640x480x32 0x88760002");
    dd->Release();
}

TEST_F(Fixture, InjectedCallFailures) {
    struct Case {
        const char* fault;
        // Each case gives the result expected from each step; 0 marks a step the case never
        // reaches, as when creation fails or no primary exists for GetDC.
        HRESULT create, cooperative, caps, dd7, dc, enumeration, primary;
    } cases[] = {
        {"", DD_OK, DD_OK, DD_OK, DD_OK, DD_OK, DD_OK, DD_OK},
        {"fault fail DirectDrawCreate\n", DDERR_NODIRECTDRAWHW, 0, 0, 0, 0, DD_OK, 0},
        {"fault fail SetCooperativeLevel\n", DD_OK, DDERR_GENERIC, DD_OK, DD_OK, 0, DD_OK, DDERR_NOCOOPERATIVELEVELSET},
        {"fault fail GetCaps\n", DD_OK, DD_OK, DDERR_GENERIC, DD_OK, DD_OK, DD_OK, DD_OK},
        {"fault fail IDirectDraw7\n", DD_OK, DD_OK, DD_OK, E_NOINTERFACE, DD_OK, DD_OK, DD_OK},
        {"fault fail GetDC\n", DD_OK, DD_OK, DD_OK, DD_OK, DDERR_NODC, DD_OK, DD_OK},
        {"fault fail enumeration\n", DD_OK, DD_OK, DD_OK, DD_OK, DD_OK, DDERR_GENERIC, DD_OK},
        {"fault primary\n", DD_OK, DD_OK, DD_OK, DD_OK, 0, DD_OK, DDERR_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        use(c.fault, "device a {00000000-0000-0000-0000-000000000001} A\nmode 640 480 32\nlocalmemory 65536\n");
        auto cb = [](GUID*, const char*, const char*, LPVOID, HMONITOR) -> BOOL { return 1; };
        // Enumeration runs before creation, and only its own fault makes it fail.
        EXPECT_EQ(DirectDrawEnumerateExA(cb, nullptr, 0), c.enumeration);
        IDirectDraw* dd = nullptr;
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), c.create);
        if (dd == nullptr) continue;
        // 17 is DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE as DirectDraw defines them, the flags open()
        // uses.
        EXPECT_EQ(dd->SetCooperativeLevel(reinterpret_cast<HWND>(1), 17), c.cooperative);
        DDCAPS caps;
        caps.dwSize = DDCAPS_SIZE;
        EXPECT_EQ(dd->GetCaps(&caps, nullptr), c.caps);
        IDirectDraw7* dd7 = nullptr;
        EXPECT_EQ(dd->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&dd7)), c.dd7);
        if (dd7) dd7->Release();
        DDSURFACEDESC desc;
        desc.dwSize = DDSURFACEDESC_SIZE;
        // With DDSD_REFRESHRATE among the flags, the fault-free case still expects the primary to
        // be created.
        desc.dwFlags = DDSD_CAPS | DDSD_REFRESHRATE;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        IDirectDrawSurface* primary = nullptr;
        EXPECT_EQ(dd->CreateSurface(&desc, &primary, nullptr), c.primary);
        if (primary) {
            HDC dc = nullptr;
            EXPECT_EQ(primary->GetDC(&dc), c.dc);
            if (dc) {
                EXPECT_EQ(primary->ReleaseDC(dc), DD_OK);
            }
            primary->Release();
        }
        dd->Release();
        display.reset();
    }
}

TEST_F(Fixture, VersionTagsOfRecordsAreChecked) {
    use("");
    IDirectDraw* dd = open();
    DDSURFACEDESC desc;
    // A record size other than DDSURFACEDESC_SIZE is refused with DDERR_INVALIDPARAMS.
    desc.dwSize = 124;
    EXPECT_EQ(dd->GetDisplayMode(&desc), DDERR_INVALIDPARAMS);
    HRESULT h;
    IDirectDrawSurface* s = create(dd, 8, 8, 32, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, &h);
    DDBLTFX fx;
    // Likewise a DDBLTFX whose size is not DDBLTFX_SIZE.
    fx.dwSize = 40;
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDPARAMS);
    // Unlock on a surface that was never locked reports DDERR_NOTLOCKED.
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    s->Release();
    dd->Release();
}

}  // namespace

namespace {

TEST_F(Fixture, DeviceContextDrawsIntoThePrimarySurface) {
    use("");
    IDirectDraw* dd = open();
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 16), DD_OK);
    DDSURFACEDESC desc;
    desc.dwSize = DDSURFACEDESC_SIZE;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* primary = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &primary, nullptr), DD_OK);
    HDC dc = nullptr;
    ASSERT_EQ(primary->GetDC(&dc), DD_OK);
    SetDCBrushColor(dc, 0x007F7F);
    // One pixel at x 10, y 2 of the 16-bit primary.
    EXPECT_TRUE(PatBlt(dc, 10, 2, 1, 1, PATCOPY));
    // A bitmap device context that did not come from this surface is refused by ReleaseDC; the
    // surface's own context is then still released.
    HDC foreign = CreateBitmapDC(GdiBitmap{}, nullptr);
    EXPECT_EQ(primary->ReleaseDC(foreign), DDERR_INVALIDPARAMS);
    DeleteBitmapDC(foreign);
    EXPECT_EQ(primary->ReleaseDC(dc), DD_OK);
    SimMode mode;
    // Returns the first device's primary pixels and fills mode with its depth and pitch.
    const std::vector<uint8_t> pixels = display->primaryPixels(0, &mode);
    ASSERT_EQ(mode.bitCount, 16u);
    // The pixel sits at 2 * pitch + 10 * 2 bytes, read low byte first. Red and green 0x7F keep
    // their top 5 and 6 bits, 0x0F and 0x1F, so 0x0F << 11 | 0x1F << 5 = 0x7BE0.
    EXPECT_EQ(pixels[2 * mode.pitch + 20] | pixels[2 * mode.pitch + 21] << 8, 0x7BE0);  // 5-6-5
    primary->Release();
    dd->Release();
}

}  // namespace
