// The GL backend on Mesa's software renderer (allowed for tests only) and, where the machine has
// one, on a real GPU: fill and read-back bit-exact at 16 and 32 bits, the device context's round
// trip, the memory budget, devices and modes from the card's outputs, and the refusal without a GPU.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "TestFiles.h"
#include "vntr/videomemory/Gdi.h"
#include "vntr/videomemory/GlDisplay.h"
#include "vntr/videomemory/SimulatedDisplay.h"

using namespace vntr::videomemory;
namespace fs = std::filesystem;

namespace {

// Fill values, each the same byte repeated in all four bytes, so that after masking to 16 or 24
// bits every channel still gets the same bits; together they both set and clear every bit
// position.
const uint32_t kPatterns[] = {0xFFFFFFFF, 0x00000000, 0xF0F0F0F0, 0x0F0F0F0F, 0xAAAAAAAA, 0x55555555, 0x80808080,
                              0x01010101, 0x11111111, 0x88888888};

// The description carries an explicit pixel format from pixelFormatFor. The HRESULT goes to
// result, and the returned pointer is whatever CreateSurface left in s, which stays null if it set
// nothing, so callers may check either.
IDirectDrawSurface* create(IDirectDraw* dd, DWORD w, DWORD h, DWORD bits, DWORD caps, HRESULT* result) {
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

// Every pattern filled into a video surface and copied to system memory reads back exactly.
void expectBitExact(IDirectDraw* dd) {
    for (DWORD bits : {16u, 32u}) {
        SCOPED_TRACE(bits);
        HRESULT h;
        // Width 200 gives 400 or 800 bytes of pixels per row; the read loop steps rows by lPitch,
        // not by width times bytes, so any padding the surface adds to its rows is never compared.
        IDirectDrawSurface* video = create(dd, 200, 37, bits, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM, &h);
        ASSERT_EQ(h, DD_OK);
        IDirectDrawSurface* copy = create(dd, 200, 37, bits, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, &h);
        ASSERT_EQ(h, DD_OK);
        // At 32 bits the top byte is cleared before filling, e.g. 0xAAAAAAAA is filled as
        // 0x00AAAAAA; all four bytes are read back, so the unused byte must come back as zero. At
        // 16 bits only 0xAAAA is filled.
        const uint32_t mask = bits == 32 ? 0x00FFFFFF : 0xFFFF;
        for (uint32_t pattern : kPatterns) {
            DDBLTFX fx;
            fx.dwSize = DDBLTFX_SIZE;
            fx.dwFillColor = pattern & mask;
            // The fill is asynchronous; the copy right after it uses DDBLT_WAIT, and the read-back
            // checks that the copy saw the finished fill.
            ASSERT_EQ(video->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &fx), DD_OK);
            DDBLTFX none;
            none.dwSize = DDBLTFX_SIZE;
            ASSERT_EQ(copy->Blt(nullptr, video, nullptr, DDBLT_WAIT, &none), DD_OK);
            DDSURFACEDESC locked;
            locked.dwSize = DDSURFACEDESC_SIZE;
            ASSERT_EQ(copy->Lock(nullptr, &locked, DDLOCK_READONLY, nullptr), DD_OK);
            int wrong = 0;
            for (DWORD y = 0; y < 37; ++y)
                for (DWORD x = 0; x < 200; ++x) {
                    uint32_t v = 0;
                    // Copies 2 or 4 bytes into a zeroed v, so at 16 bits its upper half stays
                    // zero; row y, column x is at y * lPitch + x * bytes, e.g. y = 1, x = 3 at 16
                    // bits with a 400-byte pitch gives 406.
                    std::memcpy(&v, static_cast<uint8_t*>(locked.lpSurface) + y * locked.lPitch + x * (bits / 8), bits / 8);
                    wrong += v != (pattern & mask);
                }
            copy->Unlock(nullptr);
            // Mismatches are counted rather than stopping at the first, so each pattern reports
            // how many of its 7400 pixels differ.
            EXPECT_EQ(wrong, 0) << std::hex << pattern;
        }
        copy->Release();
        video->Release();
    }
}

// Allows Mesa's software renderer and sets a budget of 64 MiB less a 32 MiB desktop reserve; when
// the memory figure comes from this setting the budget test expects 32 MiB free.
GlAdapter software() {
    GlAdapter a;
    a.allowSoftwareRenderer = true;
    a.fallbackFreeMemory = 64ull << 20;
    a.desktopReserve = 32ull << 20;
    return a;
}

TEST(GlDisplay, FillAndReadBackAreBitExactOnTheSoftwareRenderer) {
    GlDisplay display(software());
    // A machine without EGL skips rather than fails, printing the reason.
    if (!display.opened()) GTEST_SKIP() << "no EGL here: " << display.failure();
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(display.directDrawCreate(nullptr, &dd), DD_OK);
    expectBitExact(dd);
    dd->Release();
}

TEST(GlDisplay, ThePrimarySurfaceTakesTextThroughItsDeviceContext) {
    GlDisplay display(software());
    if (!display.opened()) GTEST_SKIP() << display.failure();
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(display.directDrawCreate(nullptr, &dd), DD_OK);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 32), DD_OK);
    EXPECT_EQ(dd->SetDisplayMode(800, 600, 32), DDERR_INVALIDMODE);  // no output: 640 x 480 x 32 only
    DDSURFACEDESC desc;
    desc.dwSize = DDSURFACEDESC_SIZE;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* primary = nullptr;
    ASSERT_EQ(dd->CreateSurface(&desc, &primary, nullptr), DD_OK);
    HDC dc = nullptr;
    ASSERT_EQ(primary->GetDC(&dc), DD_OK);
    // A COLORREF keeps red in its low byte, so 0x007F7F is red 0x7F, green 0x7F and blue 0; in the
    // 32-bit primary this reads 0x7F7F00, the zero blue in the low byte.
    SetDCBrushColor(dc, 0x007F7F);
    EXPECT_TRUE(PatBlt(dc, 0, 0, 640, 480, PATCOPY));
    ASSERT_EQ(primary->ReleaseDC(dc), DD_OK);
    HRESULT h;
    IDirectDrawSurface* copy = create(dd, 640, 480, 32, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, &h);
    DDBLTFX none;
    none.dwSize = DDBLTFX_SIZE;
    ASSERT_EQ(copy->Blt(nullptr, primary, nullptr, DDBLT_WAIT, &none), DD_OK);
    DDSURFACEDESC locked;
    locked.dwSize = DDSURFACEDESC_SIZE;
    ASSERT_EQ(copy->Lock(nullptr, &locked, DDLOCK_READONLY, nullptr), DD_OK);
    uint32_t v = 0;
    // Row 100, column 300: 100 pitches plus 300 * 4 bytes.
    std::memcpy(&v, static_cast<uint8_t*>(locked.lpSurface) + 100 * locked.lPitch + 4 * 300, 4);
    EXPECT_EQ(v & 0xFFFFFF, 0x7F7F00u);
    copy->Unlock(nullptr);
    copy->Release();
    primary->Release();
    dd->Release();
}

TEST(GlDisplay, VideoMemoryIsABudgetLessTheDesktopsReserve) {
    GlDisplay display(software());
    if (!display.opened()) GTEST_SKIP() << display.failure();
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(display.directDrawCreate(nullptr, &dd), DD_OK);
    IDirectDraw7* dd7 = nullptr;
    ASSERT_EQ(dd->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&dd7)), DD_OK);
    DDSCAPS local{DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM}, nonLocal{DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM};
    DWORD free = 0;
    ASSERT_EQ(dd7->GetAvailableVidMem(&nonLocal, nullptr, &free), DD_OK);
    EXPECT_EQ(free, 0u);
    ASSERT_EQ(dd7->GetAvailableVidMem(&local, nullptr, &free), DD_OK);
    // 64 MiB less the 32 MiB reserve leaves 32 MiB; when the figure comes from another source the
    // amount is not compared.
    if (display.memorySource() == "setting") { EXPECT_EQ(free, 32u << 20); }
    // Surfaces of 4 MiB until the budget is spent.
    std::vector<IDirectDrawSurface*> surfaces;
    HRESULT h = DD_OK;
    // Each 1024 x 1024 x 32 surface takes 4 MiB, so a 32 MiB budget holds 8; the cap of 100 bounds
    // the loop where the budget exceeds 400 MiB.
    while (surfaces.size() < 100) {
        IDirectDrawSurface* s = create(dd, 1024, 1024, 32, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM, &h);
        if (s == nullptr) break;
        surfaces.push_back(s);
    }
    // h holds the result of the create that ended the loop; reaching 100 surfaces without a
    // failure leaves DD_OK and fails this check.
    EXPECT_EQ(h, DDERR_OUTOFVIDEOMEMORY);
    if (display.memorySource() == "setting") { EXPECT_EQ(surfaces.size(), 8u); }
    // Non-local memory reported 0 free above, so even a 16 x 16 surface there is refused.
    create(dd, 16, 16, 32, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM, &h);
    EXPECT_EQ(h, DDERR_OUTOFVIDEOMEMORY);
    for (auto* s : surfaces) s->Release();
    ASSERT_EQ(dd7->GetAvailableVidMem(&local, nullptr, &free), DD_OK);
    if (display.memorySource() == "setting") { EXPECT_EQ(free, 32u << 20); }
    dd7->Release();
    dd->Release();
}

// The fake DRM class folder has two connected outputs of card0, a disconnected one, and a
// connected output of card1 that must not appear because cardNode names card0.
TEST(GlDisplay, OneDevicePerConnectedOutputWithItsModes) {
    vntrtest::TempDir drm;
    vntrtest::writeFile(drm / "card0-HDMI-A-1/status", "connected\n");
    vntrtest::writeFile(drm / "card0-HDMI-A-1/modes", "1920x1080\n1280x1024\n640x480\n1920x1080\n");
    vntrtest::writeFile(drm / "card0-DP-1/status", "disconnected\n");
    vntrtest::writeFile(drm / "card0-DP-2/status", "connected\n");
    vntrtest::writeFile(drm / "card1-HDMI-A-2/status", "connected\n");
    GlAdapter adapter = software();
    adapter.cardNode = "/dev/dri/card0";
    adapter.drmClassFolder = drm.path().string();
    GlDisplay display(adapter);
    if (!display.opened()) GTEST_SKIP() << display.failure();
    std::vector<std::string> names;
    auto cb = [](GUID* guid, const char*, const char* driver, LPVOID context, HMONITOR) -> BOOL {
        EXPECT_NE(guid, nullptr);
        static_cast<std::vector<std::string>*>(context)->push_back(driver);
        return 1;
    };
    ASSERT_EQ(display.enumerate(cb, &names, 0), DD_OK);
    // Only connected card0 outputs are listed, here in name order, DP-2 before HDMI-A-1.
    EXPECT_EQ(names, (std::vector<std::string>{"card0-DP-2", "card0-HDMI-A-1"}));
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(display.directDrawCreate(nullptr, &dd), DD_OK);  // the first device: DP-2, no modes listed
    std::vector<std::string> modes;
    auto modeCb = [](DDSURFACEDESC* d, LPVOID context) -> HRESULT {
        static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(d->dwWidth) + "x" + std::to_string(d->dwHeight) +
                                                                   "x" + std::to_string(d->ddpfPixelFormat.dwRGBBitCount));
        return DDENUMRET_OK;
    };
    dd->EnumDisplayModes(0, nullptr, &modes, modeCb);
    // With no modes file the device offers the single mode 640 x 480 x 32.
    EXPECT_EQ(modes, (std::vector<std::string>{"640x480x32"}));
    dd->Release();
    modes.clear();
    std::vector<GUID> guids;
    auto guidCb = [](GUID* guid, const char*, const char*, LPVOID context, HMONITOR) -> BOOL {
        static_cast<std::vector<GUID>*>(context)->push_back(*guid);
        return 1;
    };
    display.enumerate(guidCb, &guids, 0);
    // guids[1] is HDMI-A-1, second in enumeration order.
    ASSERT_EQ(display.directDrawCreate(&guids[1], &dd), DD_OK);
    dd->EnumDisplayModes(0, nullptr, &modes, modeCb);
    // Each listed size is offered at 16 and then 32 bits in file order, and the repeated 1920x1080
    // line adds nothing.
    EXPECT_EQ(modes, (std::vector<std::string>{"1920x1080x16", "1920x1080x32", "1280x1024x16", "1280x1024x32",
                                               "640x480x16", "640x480x32"}));
    DDSURFACEDESC current;
    current.dwSize = DDSURFACEDESC_SIZE;
    dd->GetDisplayMode(&current);
    EXPECT_EQ(current.dwWidth, 1920u);  // the preferred mode, listed first
    dd->Release();
}

TEST(GlDisplay, WithoutAGpuThereIsNoDirectDraw) {
    struct Case {
        std::string renderNode, why;
    } cases[] = {{"", "the display adapter has no DRM render node"},
                 {"/dev/dri/renderD250", "no GPU answers on /dev/dri/renderD250"}};
    // Neither an empty render node nor one that does not exist opens, and directDrawCreate then
    // refuses with DDERR_NODIRECTDRAWHW.
    for (const auto& c : cases) {
        GlAdapter adapter;
        adapter.renderNode = c.renderNode;
        GlDisplay display(adapter);
        EXPECT_FALSE(display.opened());
        // A failure message mentioning EGL is accepted as it is; any other must be the expected
        // reason.
        if (display.failure().find("EGL") == std::string::npos) { EXPECT_EQ(display.failure(), c.why); }
        IDirectDraw* dd = nullptr;
        EXPECT_EQ(display.directDrawCreate(nullptr, &dd), DDERR_NODIRECTDRAWHW);
    }
}

// A real GPU, where the machine has one (never the software renderer).
TEST(GlDisplay, FillAndReadBackAreBitExactOnTheGpu) {
    std::string node;
    std::error_code ec;
    // The error_code overload makes a missing /dev/dri end the loop with node empty instead of
    // throwing; with several render nodes, the last one the iterator yields is used.
    for (const auto& e : fs::directory_iterator("/dev/dri", ec))
        if (e.path().filename().string().rfind("renderD", 0) == 0) node = e.path().string();
    if (node.empty()) GTEST_SKIP() << "no GPU render node";
    // Unlike software(), allowSoftwareRenderer is not set here, and a display that does not open
    // is skipped rather than failed.
    GlAdapter adapter;
    adapter.renderNode = node;
    GlDisplay display(adapter);
    if (!display.opened()) GTEST_SKIP() << display.failure();
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(display.directDrawCreate(nullptr, &dd), DD_OK);
    expectBitExact(dd);
    dd->Release();
}

}  // namespace
