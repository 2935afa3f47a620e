/*
 * Runs a video memory test on one display through DirectDraw and reports the outcome as a
 * TestResult. run opens the device, gets the 640x480 test modes, and sets each mode in turn. For
 * each mode it fills local, and optionally non-local, video memory with off-screen surfaces from
 * createSurfaceList_DX3, adds the primary surface to the local pass, and has testSurfaceList fill
 * every surface with every pattern and read it back through testBlitResult_DX3. m_surfaces holds
 * the surfaces between creation and releaseSurfaces, and m_surfacesTested decides whether a run
 * with no errors may still count as passed.
 */
#include "VideoMemoryTestDX3.h"

#include <cstdio>

#include "DirectDrawDevices.h"
#include "VideoMemoryMath.h"
#include "vnt/Clock.h"
#include "vnt/Exception.h"
#include "vnt/Logger.h"
#include "vntr/videomemory/Gdi.h"

namespace vntmodule {

using kuvo5::DiagModule;
using kuvo5::TestResult;

namespace {

vnt::Logger& logger() { return DiagModule::getStaticLogger("vntr2d3dvideo"); }

// Formats the HRESULT as "0x" plus eight upper-case hex digits; the resulting ten characters and
// the terminator fit in the sixteen-byte buffer.
std::string hresult(HRESULT h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(h));
    return buf;
}

// True once at least waitMs ticks have passed since start, so a wait of 0 counts as elapsed on the
// first check.
bool elapsed(uint64_t start, uint32_t waitMs) { return vnt::Clock::tickCount() - start >= waitMs; }

// The report function is DiagModule::error or DiagModule::informative, so one Mode event with
// width, height and depth can go to either channel.
void reportMode(void (*report)(kuvo5::Event&, const char*, int), uint32_t w, uint32_t h, uint32_t depth, int line) {
    kuvo5::Event& mode = DiagModule::createEvent("Mode");
    mode.setVariable("width", w);
    mode.setVariable("height", h);
    mode.setVariable("depth", depth);
    report(mode, __FILE__, line);
}

// Keeps every 640x480 mode whatever its pixel format, so one resolution can yield several test
// modes. Returning DDENUMRET_OK lets the enumeration continue.
HRESULT enumDisplayModesCallback(DDSURFACEDESC* desc, LPVOID context) {
    if (desc != nullptr && desc->dwWidth == 640 && desc->dwHeight == 480) {
        DisplayMode m;
        m.width = desc->dwWidth;
        m.height = desc->dwHeight;
        m.pixelFormat = desc->ddpfPixelFormat;
        static_cast<std::vector<DisplayMode>*>(context)->push_back(m);
    }
    return DDENUMRET_OK;
}

// Ranks results so mostSevere can compare them: FAIL 6 down to PASS 1. A result matching none of
// the six ranks with INTERNALERROR.
int severity(const TestResult& r) {
    if (r == TestResult::FAIL()) return 6;
    if (r == TestResult::INTERNALERROR()) return 5;
    if (r == TestResult::CANNOTRUN()) return 4;
    if (r == TestResult::USERABORTED()) return 3;
    if (r == TestResult::NOTSUPPORTED()) return 2;
    if (r == TestResult::PASS()) return 1;
    return 5;  // anything else went wrong inside
}

kuvo5::LocalizedString& text(const char* name) { return DiagModule::createLocalizedString(name); }

}  // namespace

// Returns b only if it ranks strictly higher, so equal ranks give a.
const TestResult& mostSevere(const TestResult& a, const TestResult& b) { return severity(b) > severity(a) ? b : a; }

VideoMemoryTestDX3::VideoMemoryTestDX3(DWORD cooperativeFlags, const VideoMemorySettings& settings)
    : m_cooperativeFlags(cooperativeFlags), m_settings(settings) {}

// Also puts the desktop back and turns the cursor on until its count is no longer negative,
// undoing turnOffCursor in run. m_window is null unless run was called.
VideoMemoryTestDX3::~VideoMemoryTestDX3() {
    VNT_TRACE(logger(), "~VideoMemoryTestDX3::~VideoMemoryTestDX3");
    releaseSurfaces();
    m_modes.clear();
    tarnby::activeDesktopRestore();
    if (m_window != nullptr)
        while (m_window->cursorCount() < 0) m_window->turnOnCursor();
}

// When the screen mode was given, enumeration is skipped and m_modes keeps whatever the caller set
// through modes(); run still stops with CANNOTRUN if that list is empty.
bool VideoMemoryTestDX3::enumerateDisplayModes() {
    if (m_settings.screenModeGiven) return true;
    HRESULT h = m_adapter.directDraw()->EnumDisplayModes(0, nullptr, &m_modes, enumDisplayModesCallback);
    if (FAILED(h)) {
        VNT_LOG(logger(), FATAL) << "EnumDisplayModes fail, no test modes available";
        DiagModule::error(DiagModule::createEvent("ErrorNoMode"), __FILE__, __LINE__);
        return false;
    }
    return true;
}

// A GetCaps failure counts as no wide-surface support, which makes createSurfaceList_DX3 shrink
// its surface side.
bool VideoMemoryTestDX3::supportsWideSurfaces() {
    DDCAPS caps;
    caps.dwSize = DDCAPS_SIZE;
    HRESULT h = m_adapter.directDraw()->GetCaps(&caps, nullptr);
    if (FAILED(h)) {
        VNT_LOG(logger(), ERROR) << "GetCaps failed, HRESULT = " << hresult(h);
        return false;
    }
    return (caps.dwCaps2 & DDCAPS2_WIDESURFACES) != 0;
}

namespace {

// Clears the whole description, then asks for an off-screen surface of the mode's size and format
// in local or non-local video memory.
void setVideoMemoryTestSurfaceDesc(bool local, const DisplayMode& mode, DDSURFACEDESC& desc) {
    desc = DDSURFACEDESC{};
    desc.dwSize = DDSURFACEDESC_SIZE;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.dwWidth = mode.width;
    desc.dwHeight = mode.height;
    desc.ddpfPixelFormat = mode.pixelFormat;
    desc.ddsCaps.dwCaps =
        DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | (local ? DDSCAPS_LOCALVIDMEM : DDSCAPS_NONLOCALVIDMEM);
}

}  // namespace

// Creates surfaces of one size until free memory is used up, then halves the side and keeps going.
// Each success repeats the same size; only a CreateSurface failure halves it. The caller passes
// allocated as 0. It returns false, with nothing allocated, only when IDirectDraw7 is unavailable.
bool VideoMemoryTestDX3::createSurfaceList_DX3(bool local, uint64_t& allocated) {
    VNT_TRACE(logger(), "createSurfaceList_DX3");
    const DisplayMode mode = m_adapter.getDisplayMode();
    // Without wide-surface support the side comes from testSurfaceSide, which is given the mode's
    // width and height.
    uint32_t side = m_settings.largestMemoryTestDimension;
    if (!supportsWideSurfaces()) {
        VNT_LOG(logger(), INFO) << "Wide surfaces is not supported";
        side = testSurfaceSide(side, mode.width, mode.height, false);
    }
    DisplayMode surfaceMode = mode;
    surfaceMode.width = side;
    surfaceMode.height = side;
    IDirectDraw7* dd7 = nullptr;
    // GetAvailableVidMem is only reachable through IDirectDraw7, so this query decides whether
    // there is any limit to test against.
    if (FAILED(m_adapter.directDraw()->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&dd7)))) {
        VNT_LOG(logger(), WARN) << "System does not support DirectDraw7";
        return false;
    }
    DDSCAPS caps;
    caps.dwCaps = DDSCAPS_VIDEOMEMORY | (local ? DDSCAPS_LOCALVIDMEM : DDSCAPS_NONLOCALVIDMEM);
    DWORD free = 0;
    // On failure free stays 0, so the limit is 0 and the loop below creates no surface.
    if (FAILED(dd7->GetAvailableVidMem(&caps, nullptr, &free))) free = 0;
    const uint64_t limit = free;
    VNT_LOG(logger(), DEBUG) << (local ? "Local" : "Non-local") << " surface size for testing = " << limit;
    DDSURFACEDESC desc;
    setVideoMemoryTestSurfaceDesc(local, surfaceMode, desc);
    const uint64_t bytesPerPixel = mode.bitCount() / 8;
    // Ends at side 0 too: a smallest side of 0 would otherwise never stop halving.
    while (desc.dwHeight >= m_settings.smallestMemoryTestDimension && desc.dwHeight > 0 && allocated < limit) {
        // Example: a 1024 side at 32 bits makes 1024 * 4 * 1024 = 4 MiB; after one failure the
        // side drops to 512 and each surface is 1 MiB. The last surface can take allocated past
        // the limit.
        const uint64_t size = uint64_t(desc.dwWidth) * bytesPerPixel * desc.dwHeight;
        IDirectDrawSurface* surface = nullptr;
        HRESULT h = m_adapter.directDraw()->CreateSurface(&desc, &surface, nullptr);
        if (SUCCEEDED(h)) {
            m_surfaces.push_back(surface);
            allocated += size;
        } else {
            VNT_LOG(logger(), DEBUG) << "CreateSurface fails allocating surface size " << desc.dwWidth << " x "
                                     << desc.dwHeight << " HRESULT = " << hresult(h)
                                     << " Amount memory allocated so far = " << allocated
                                     << " Test surface size = " << size << " Max memory to test = " << limit;
            // Both sides are halved, so the surface stays square.
            desc.dwWidth = static_cast<DWORD>(static_cast<int32_t>(desc.dwWidth) / 2);
            desc.dwHeight = static_cast<DWORD>(static_cast<int32_t>(desc.dwHeight) / 2);
        }
    }
    dd7->Release();
    return true;
}

// Releases every surface in the list, including the primary reference added in run, and empties
// the list.
void VideoMemoryTestDX3::releaseSurfaces() {
    std::vector<size_t> failed;
    for (size_t i = 0; i < m_surfaces.size(); ++i)
        if (m_surfaces[i]->Release() < 0) failed.push_back(i);
    m_surfaces.clear();
    if (!failed.empty()) {
        VNT_LOG(logger(), ERROR) << "Surface release failure at index ";
        for (size_t i : failed) VNT_LOG(logger(), ERROR) << static_cast<unsigned long>(i);
    }
}

// Non-FAIL errors end the run at once, after the display mode is restored. FAIL carries on to the
// next pass and mode unless stopOnError is set. A run with no errors passes only if at least one
// surface was tested.
const TestResult& VideoMemoryTestDX3::run(const std::string& osLocator, tarnby::GenericWindows& window) {
    VNT_TRACE(logger(), "VideoMemoryTest_DX3");
    m_window = &window;
    window.turnOffCursor();
    // The device list is shared and filled only once; if it stays empty, the test goes on with the
    // default device.
    if (directDrawDevices().empty()) {
        HRESULT h = DirectDrawEnumerateExA(ddEnumCallbackEX, &directDrawDevices(), DDENUM_ATTACHEDSECONDARYDEVICES);
        if (FAILED(h)) VNT_LOG(logger(), ERROR) << "Enumeration failed, test using default device " << hresult(h);
    }
    HRESULT created = m_adapter.intitializeDirectDraw(reinterpret_cast<HWND>(window.handle),
                                                      searchDeviceGUID(osLocator), m_cooperativeFlags);
    if (m_adapter.directDraw() == nullptr) {
        VNT_LOG(logger(), FATAL) << "No DirectDraw available";
        DiagModule::error(DiagModule::createEvent("ErrorNoDirectDrawSupport"), __FILE__, __LINE__);
        // No device to open is nothing to test, not a failed adapter.
        return created == DDERR_NODIRECTDRAWHW ? TestResult::NOTSUPPORTED() : TestResult::FAIL();
    }
    if (!enumerateDisplayModes()) return TestResult::CANNOTRUN();
    if (m_modes.empty()) {
        VNT_LOG(logger(), FATAL) << "No display mode enumerated";
        DiagModule::error(DiagModule::createEvent("ErrorNoMode"), __FILE__, __LINE__);
        return TestResult::CANNOTRUN();
    }
    if (DiagModule::checkForStop()) return TestResult::USERABORTED();

    // Progress moves one step before each mode, starting from m_percentStart as set by
    // setProgressRange.
    const unsigned step = progressStep(m_percentStart, m_percentEnd, m_modes.size());
    uint32_t totalErrors = 0;
    for (const DisplayMode& mode : m_modes) {
        m_percentStart += step;
        DiagModule::percentDone(static_cast<int>(m_percentStart));
        if (FAILED(m_adapter.setDisplayMode(mode, m_settings.waitTimeout))) {
            VNT_LOG(logger(), ERROR) << "Cannot set display mode to ";
            VNT_LOG(logger(), ERROR) << "resolution " << mode.width << " x " << mode.height << " x " << mode.bitCount();
            DiagModule::error(DiagModule::createEvent("ErrorNoMode"), __FILE__, __LINE__);
            reportMode(DiagModule::error, mode.width, mode.height, mode.bitCount(), __LINE__);
            // A refused mode is reported and skipped, so the remaining modes are still tested.
            continue;
        }
        if (FAILED(m_adapter.createPrimarySurface())) {
            VNT_LOG(logger(), ERROR) << "Cannot create primary surface ";
            VNT_LOG(logger(), ERROR) << "Resolution " << mode.width << " x " << mode.height << " x " << mode.bitCount();
            continue;
        }
        // Pass 0 tests local video memory. Pass 1, run only when testAGPMemory is set, tests
        // non-local memory.
        for (int pass = 0; pass < (m_settings.testAGPMemory ? 2 : 1); ++pass) {
            uint64_t allocated = 0;
            // The return value is not checked; amount == 0 below catches a pass with nothing to
            // test.
            createSurfaceList_DX3(pass == 0, allocated);
            uint64_t amount = allocated;
            if (pass == 0) {
                IDirectDrawSurface* primary = nullptr;
                // QueryInterface adds a reference, so releaseSurfaces can release the primary like
                // the others. Example: at 640x480x16 the primary adds 640 * 480 * 2 = 614400 bytes
                // to amount.
                if (SUCCEEDED(m_adapter.primarySurface()->QueryInterface(IID_IDirectDrawSurface,
                                                                         reinterpret_cast<void**>(&primary)))) {
                    m_surfaces.push_back(primary);
                    amount = allocated + uint64_t(mode.width) * mode.height * (mode.bitCount() / 8);
                }
            }
            if (amount == 0) {
                VNT_LOG(logger(), ERROR) << (pass == 0 ? "Local Memory" : "AGP Memory") << " has 0 memory to test ";
                releaseSurfaces();
                continue;
            }
            uint32_t errors = 0;
            const TestResult& result = testSurfaceList(window, amount, errors);
            releaseSurfaces();
            if (result != TestResult::PASS()) {
                totalErrors += errors;
                // A non-FAIL error ends the run here; a FAIL ends it only with stopOnError. The
                // display mode is restored before either return.
                if (result != TestResult::FAIL() || m_settings.stopOnError) {
                    m_adapter.restoreDisplayMode(m_settings.waitTimeout);
                    return result;
                }
            }
        }
        m_adapter.restoreDisplayMode(m_settings.waitTimeout);
    }
    if (totalErrors > 0) return TestResult::FAIL();
    if (m_surfacesTested == 0) {
        // Every mode refused, no primary surface, no memory: nothing was tested, so nothing passed.
        VNT_LOG(logger(), ERROR) << "No surface could be tested on " << osLocator;
        return TestResult::CANNOTRUN();
    }
    return TestResult::PASS();
}

// Makes at least two GetDC attempts before it gives up, restoring a lost primary surface between
// them. Any other failure is simply retried until waitTimeout has passed. E_NOTIMPL means no
// primary surface exists yet.
HRESULT VideoMemoryTestDX3::primaryDC(HDC& dc) {
    dc = nullptr;
    IDirectDrawSurface* primary = m_adapter.primarySurface();
    if (primary == nullptr) return E_NOTIMPL;
    const uint64_t start = vnt::Clock::tickCount();
    for (int attempt = 0;; ++attempt) {
        HRESULT h = primary->GetDC(&dc);
        if (SUCCEEDED(h)) return h;
        dc = nullptr;
        if (attempt > 0 && elapsed(start, m_settings.waitTimeout)) {
            VNT_LOG(logger(), ERROR) << "Cannot get a device context of the primary surface, HRESULT = " << hresult(h);
            return h;
        }
        if (h == DDERR_SURFACELOST) m_adapter.restoreLostPrimarySurface(m_settings.waitTimeout);
    }
}

// Sets dc to null even when there was no surface to release it on, so a second call does nothing.
void VideoMemoryTestDX3::releasePrimaryDC(HDC& dc) {
    if (dc != nullptr && m_adapter.primarySurface() != nullptr) m_adapter.primarySurface()->ReleaseDC(dc);
    dc = nullptr;
}

// Builds the status lines each enabled display setting asks for. bytesShown carries over from one
// surface to the next, so the running total grows.
vnt::String VideoMemoryTestDX3::statusText(const DDSURFACEDESC& desc, size_t index, uint64_t& bytesShown,
                                           uint64_t amount) {
    vnt::String out;
    const DisplayMode mode = m_adapter.getDisplayMode();
    const uint32_t bits = desc.ddpfPixelFormat.dwRGBBitCount;
    if (m_settings.displayMode) {
        auto& s = text("StatusMode");
        s.setVariable("width", mode.width);
        s.setVariable("height", mode.height);
        s.setVariable("depth", mode.bitCount());
        s.setVariable("endl", "\n");
        out += s.localizedString().vntString();
    }
    if (m_settings.displaySurfaceNumber) {
        auto& s = text((desc.ddsCaps.dwCaps & DDSCAPS_LOCALVIDMEM) ? "LocalVideoMemory" : "NonLocalVideoMemory");
        s.setVariable("endl", "\n");
        out += s.localizedString().vntString();
    }
    if (m_settings.displayStatus) {
        auto& s = text("StatusSurfaceIndex");
        s.setVariable("currentSurface", static_cast<unsigned long>(index));
        s.setVariable("totalSurface", static_cast<unsigned long>(m_surfaces.size()));
        s.setVariable("endl", "\n");
        out += s.localizedString().vntString();
    }
    if (m_settings.displayDimensions) {
        const SurfaceSize size = surfaceSizeUnit(desc.dwWidth, desc.dwHeight, bits);
        auto& s = text("StatusSurfaceDimensions");
        s.setVariable("unit", size.unit);
        s.setVariable("size", static_cast<unsigned long>(size.size));
        s.setVariable("width", desc.dwWidth);
        s.setVariable("height", desc.dwHeight);
        s.setVariable("endl", "\n");
        out += s.localizedString().vntString();
    }
    if (m_settings.displayTotal) {
        bytesShown += uint64_t(desc.dwWidth) * desc.dwHeight * bits / 8;
        auto& s = text("StatusPercentDone");
        // Shifting right by 20 and dividing by 0x100000 both give whole MiB, so the two numbers
        // share a unit. Example: two 4 MiB surfaces show 8.
        s.setVariable("numTested", static_cast<unsigned long>(bytesShown >> 20));
        s.setVariable("totalToTest", static_cast<unsigned long>(amount / 0x100000));
        s.setVariable("endl", "\n");
        out += s.localizedString().vntString();
    }
    return out;
}

// Fills the surface with one colour. Busy surfaces are retried after busySurfaceWaitTimeout, and a
// lost one has the primary restored. Any other failure returns at once with gaveUp false, which
// the caller turns into FAIL; gaveUp true becomes CANNOTRUN.
HRESULT VideoMemoryTestDX3::fill(IDirectDrawSurface* surface, DWORD color, HDC& dc, bool primary, bool& gaveUp) {
    gaveUp = false;
    DDBLTFX fx;
    fx.dwSize = DDBLTFX_SIZE;
    fx.dwFillColor = color;
    const uint64_t start = vnt::Clock::tickCount();
    for (int attempt = 0;; ++attempt) {
        HRESULT h = surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &fx);
        if (SUCCEEDED(h)) return h;
        const bool busy = h == DDERR_SURFACEBUSY || h == DDERR_WASSTILLDRAWING;
        if (!busy && h != DDERR_SURFACELOST) return h;
        // Retried at least once, then no longer than the wait allows.
        if (attempt > 0 && elapsed(start, m_settings.waitTimeout)) {
            VNT_LOG(logger(), ERROR) << (busy ? "Target surface stays busy" : "Target surface stays lost")
                                     << ", HRESULT = " << hresult(h);
            gaveUp = true;
            return h;
        }
        if (busy) {
            VNT_LOG(logger(), WARN) << "Target surface is busy";
            vnt::Clock::sleep(m_settings.busySurfaceWaitTimeout);
            continue;
        }
        VNT_LOG(logger(), WARN) << "Target surface is lost";
        // The DC is released before the restore, so the lost primary surface is not held while it
        // is restored.
        releasePrimaryDC(dc);
        HRESULT r = m_adapter.restoreLostPrimarySurface(m_settings.waitTimeout);
        if (FAILED(r)) {
            VNT_LOG(logger(), ERROR) << "Unable to recover lost test memory surfaces, HRESULT = " << hresult(r);
            gaveUp = true;
            return r;
        }
        // A DC is held only while a non-primary surface is tested, so only then is it taken again.
        if (!primary && FAILED(h = primaryDC(dc))) {
            gaveUp = true;
            return h;
        }
    }
}

// Fills each surface in m_surfaces with every pattern and checks each result. Errors counts FAIL
// checks. Only a non-FAIL error, or a FAIL under stopOnError, stops the loop early.
const TestResult& VideoMemoryTestDX3::testSurfaceList(tarnby::GenericWindows& window, uint64_t amount,
                                                      uint32_t& errors) {
    VNT_TRACE(logger(), "VideoMemoryTestDX3::testSurfaceList");
    const RECT display = m_adapter.getPrimarySurfaceRectangle();
    // Patterns are loaded again on every call.
    m_patterns = testPatterns();
    uint64_t bytesShown = 0;
    for (size_t i = 0; i < m_surfaces.size(); ++i) {
        IDirectDrawSurface* surface = m_surfaces[i];
        DDSURFACEDESC desc;
        desc.dwSize = DDSURFACEDESC_SIZE;
        if (FAILED(surface->GetSurfaceDesc(&desc))) throw vnt::AssertionFailure(__FILE__, __LINE__, "SUCCEEDED(hResult)");
        const bool primary = (desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0;
        HDC dc = nullptr;
        vnt::String status;
        // While a surface other than the primary is tested, the primary DC is held to blank the
        // screen and draw status. When the primary itself is tested, no DC is held, so
        // drawStatusText returns false and only logs a warning.
        if (!primary) {
            if (FAILED(primaryDC(dc))) return TestResult::CANNOTRUN();
            status = statusText(desc, i, bytesShown, amount);
            const COLORREF brush = SetDCBrushColor(dc, 0);
            PatBlt(dc, display.left, display.top, display.right - display.left, display.bottom - display.top, BLACKNESS);
            SetDCBrushColor(dc, brush);
        }
        // The pattern is masked to the surface's bit depth, and testBlitResult_DX3 masks the
        // expected value the same way.
        const uint32_t mask = patternMask(desc.ddpfPixelFormat.dwRGBBitCount);
        for (size_t j = 0; j < m_patterns.size(); ++j) {
            const unsigned pattern = m_patterns[j];
            bool gaveUp = false;
            HRESULT h = fill(surface, pattern & mask, dc, primary, gaveUp);
            if (FAILED(h)) {
                releasePrimaryDC(dc);
                if (gaveUp) return TestResult::CANNOTRUN();
                VNT_LOG(logger(), FATAL) << "Cannot blit to test surface, HRESULT =" << hresult(h);
                return TestResult::FAIL();
            }
            vnt::String shown = status;
            if (m_settings.displayPattern) {
                auto& line = text("StatusPattern");
                line.setVariable("nthPattern", static_cast<unsigned long>(j + 1));
                line.setVariable("totalPattern", static_cast<unsigned long>(m_patterns.size()));
                // The pattern's bytes go most significant first, so the hex text reads in the same
                // order as the number.
                const uint8_t bytes[4] = {uint8_t(pattern >> 24), uint8_t(pattern >> 16), uint8_t(pattern >> 8),
                                          uint8_t(pattern)};
                line.setVariable("testHexPattern", vnt::String::toHexBytes(std::string(bytes, bytes + 4)));
                line.setVariable("endl", "\n");
                shown += vnt::String("    ") + line.localizedString().vntString();
            }
            if (!drawStatusText(dc, display, shown))
                VNT_LOG(logger(), WARN) << "DrawText fails for pattern " << static_cast<unsigned long>(j);
            const TestResult& result = testBlitResult_DX3(surface, pattern);
            if (result == TestResult::FAIL()) {
                ++errors;
                VNT_LOG(logger(), ERROR) << "Failure " << errors << " TestBlitResult fails on surface "
                                         << static_cast<unsigned long>(i) << " at pattern " << static_cast<unsigned long>(j);
            }
            if (result != TestResult::PASS() && (result != TestResult::FAIL() || m_settings.stopOnError)) {
                releasePrimaryDC(dc);
                return result;
            }
            unsigned message = 0;
            // Window messages are pumped after each pattern, so a close or stop request is seen
            // between patterns.
            window.pump(message);
            if (window.closed || DiagModule::checkForStop()) {
                releasePrimaryDC(dc);
                // The closed flag is reset, so a later run does not start out aborted.
                window.closed = false;
                return TestResult::USERABORTED();
            }
        }
        releasePrimaryDC(dc);
        // Counts only surfaces that went through every pattern; run relies on this count to tell
        // "tested" from "nothing tested".
        ++m_surfacesTested;
    }
    return errors > 0 ? TestResult::FAIL() : TestResult::PASS();
}

namespace {

// The index is taken as a row-major pixel count: with a width of 512, index 1030 gives x 6 and y
// 2.
void reportCorruption(int64_t index, const DDSURFACEDESC& desc, uint32_t value, uint32_t expected) {
    VNT_LOG(logger(), DEBUG) << "Failed Locked Surface Pitch = " << desc.lPitch;
    VNT_LOG(logger(), DEBUG) << "Failed Locked Surface Width = " << desc.dwWidth;
    const vnt::String valueText = vnt::VNTValue(value).toHexString(true);
    const vnt::String expectedText = vnt::VNTValue(expected).toHexString(true);
    VNT_LOG(logger(), ERROR) << "testBlitResult_DX3 detect surface corruption pixel=" << valueText << " test pattern "
                             << expectedText;
    const uint64_t x = uint64_t(index) % desc.dwWidth, y = uint64_t(index) / desc.dwWidth;
    VNT_LOG(logger(), ERROR) << "at position (" << static_cast<unsigned long>(x) << "," << static_cast<unsigned long>(y)
                             << ")";
    VNT_LOG(logger(), ERROR) << "surface dimension " << desc.dwWidth << " x " << desc.dwHeight << " x "
                             << desc.ddpfPixelFormat.dwRGBBitCount / 8;
    reportMode(DiagModule::informative, desc.dwWidth, desc.dwHeight, desc.ddpfPixelFormat.dwRGBBitCount, __LINE__);
    kuvo5::Event& differs = DiagModule::createEvent("ErrorInputDiffersFromOutput");
    differs.setVariable("pixX", static_cast<unsigned long>(x));
    differs.setVariable("pixY", static_cast<unsigned long>(y));
    differs.setVariable("lf", 10);
    differs.setVariable("pixelColor", valueText);
    differs.setVariable("testPattern", expectedText);
    DiagModule::error(differs, __FILE__, __LINE__);
}

}  // namespace

// Copies the surface into a system-memory surface of the same size and format, then locks the copy
// read-only and compares every pixel with the masked pattern. The copy is released on every path.
// A failure to create, copy or lock gives CANNOTRUN rather than FAIL.
const TestResult& VideoMemoryTestDX3::testBlitResult_DX3(IDirectDrawSurface* surface, unsigned pattern) {
    DDSURFACEDESC source;
    source.dwSize = DDSURFACEDESC_SIZE;
    surface->GetSurfaceDesc(&source);
    DDSURFACEDESC copyDesc;
    copyDesc.dwSize = DDSURFACEDESC_SIZE;
    copyDesc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    copyDesc.dwWidth = source.dwWidth;
    copyDesc.dwHeight = source.dwHeight;
    copyDesc.ddpfPixelFormat = source.ddpfPixelFormat;
    copyDesc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    IDirectDrawSurface* copy = nullptr;
    HRESULT h = m_adapter.directDraw()->CreateSurface(&copyDesc, &copy, nullptr);
    if (FAILED(h)) {
        VNT_LOG(logger(), FATAL) << "Fail to create copySurfaceDesc. HRESULT =" << hresult(h);
        return TestResult::CANNOTRUN();
    }
    DDBLTFX fx;
    fx.dwSize = DDBLTFX_SIZE;
    const uint64_t start = vnt::Clock::tickCount();
    h = copy->Blt(nullptr, surface, nullptr, DDBLT_WAIT, &fx);
    while (FAILED(h) && !elapsed(start, m_settings.waitTimeout)) h = copy->Blt(nullptr, surface, nullptr, DDBLT_WAIT, &fx);
    if (FAILED(h)) {
        VNT_LOG(logger(), ERROR) << "copySurface failed to blit from testSurface. HRESULT =" << hresult(h);
        copy->Release();
        return TestResult::CANNOTRUN();
    }
    DDSURFACEDESC locked;
    locked.dwSize = DDSURFACEDESC_SIZE;
    h = copy->Lock(nullptr, &locked, DDLOCK_READONLY, nullptr);
    if (FAILED(h)) {
        if (h == DDERR_SURFACELOST)
            VNT_LOG(logger(), ERROR) << "testBlitResult_DX3 detects test surface has been lost";
        else
            VNT_LOG(logger(), ERROR) << "Fail to lock blit result " << hresult(h);
        copy->Release();
        return TestResult::CANNOTRUN();
    }
    const uint32_t bits = locked.ddpfPixelFormat.dwRGBBitCount;
    const uint32_t expected = pattern & patternMask(bits);
    uint32_t value = 0;
    const int64_t index = findFirstDifference(static_cast<const uint8_t*>(locked.lpSurface), locked.lPitch,
                                              locked.dwWidth, locked.dwHeight, bits / 8, expected, &value);
    // Only the first differing pixel is reported.
    if (index >= 0) reportCorruption(index, locked, value, expected);
    copy->Unlock(nullptr);
    copy->Release();
    return index >= 0 ? TestResult::FAIL() : TestResult::PASS();
}

// Draws the status text centred on a black box, measured first with DT_CALCRECT. The box is placed
// from the rectangle's width and height, not from its left and top. Example: a 640x480 display and
// a 200x40 text give the box (220, 220, 420, 260). A null DC returns false; an empty rectangle
// throws AssertionFailure.
bool VideoMemoryTestDX3::drawStatusText(HDC dc, const RECT& displayRectangle, const vnt::String& status) {
    if (dc == nullptr) return false;
    if (displayRectangle.right - displayRectangle.left <= 0)
        throw vnt::AssertionFailure(__FILE__, __LINE__, "(displayRectangle.right - displayRectangle.left) > 0");
    if (displayRectangle.bottom - displayRectangle.top <= 0)
        throw vnt::AssertionFailure(__FILE__, __LINE__, "(displayRectangle.bottom - displayRectangle.top) > 0");
    const std::u16string utf16 = status.getUCS2Buffer();
    RECT measured = displayRectangle;
    if (DrawTextW(dc, utf16.c_str(), -1, &measured, DT_CALCRECT) == 0) VNT_LOG(logger(), WARN) << "getTextRectArea fails";
    const LONG W = displayRectangle.right - displayRectangle.left, H = displayRectangle.bottom - displayRectangle.top;
    const LONG w = measured.right - measured.left, h = measured.bottom - measured.top;
    RECT box{(W - w) / 2, (H - h) / 2, (W + w) / 2, (H + h) / 2};
    const COLORREF brush = SetDCBrushColor(dc, 0);
    PatBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, BLACKNESS);
    SetDCBrushColor(dc, brush);
    SetBkColor(dc, 0);
    SetTextColor(dc, 0x007F7F);
    return DrawTextW(dc, utf16.c_str(), -1, &box, DT_CENTER) != 0;
}

}  // namespace vntmodule
