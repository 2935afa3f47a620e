/*
 * Holds the DirectDraw state of one test window and display: the DirectDraw object, its
 * cooperative level, the display mode, the primary surface and an 8-bit palette.
 * intitializeDirectDraw must succeed first, because every other call returns CO_E_NOTINITIALIZED
 * or throws while the object is missing. setDisplayMode saves the mode that was current before its
 * first success. restoreDisplayMode and the destructor return the display to that saved mode.
 * m_primaryDesc is the shared record of the current mode: setDisplayMode updates it,
 * createPrimarySurface rebuilds it from the surface, and getDisplayMode and
 * getPrimarySurfaceRectangle read it.
 */
#include "AdapterDD3.h"

#include <cstdio>
#include <string>

#include "kuvo5/Kuvo5.h"
#include "vnt/Clock.h"
#include "vnt/Exception.h"
#include "vnt/Logger.h"
#include "vntr/videomemory/Win32.h"

namespace vntmodule {

namespace {

vnt::Logger& logger() { return kuvo5::DiagModule::getStaticLogger("vntr2d3dvideo"); }

// Formats an HRESULT as "0x" plus eight upper-case hex digits, which is 11 bytes with the
// terminator, so 16 is enough.
std::string hresult(HRESULT h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(h));
    return buf;
}

void reportError(const char* event, const char* file, int line) {
    kuvo5::DiagModule::error(kuvo5::DiagModule::createEvent(event), file, line);
}

// Releases the COM object and nulls the pointer, so a later call or the destructor on the same
// member does nothing.
template <class T>
void release(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// Unsigned tick arithmetic. With waitMs 0 this is always false, so the retry loops below then make
// no attempt beyond their first.
bool elapsedBelow(uint64_t start, DWORD waitMs) { return vnt::Clock::tickCount() - start < waitMs; }

}  // namespace

AdapterDD3::AdapterDD3() = default;

// The palette and surface are released before the DirectDraw object. The saved mode is restored
// while the object still exists, because setDisplayMode needs it.
AdapterDD3::~AdapterDD3() {
    VNT_TRACE(logger(), "AdapterDD3::~AdapterDD3");
    release(m_palette);
    release(m_primarySurface);
    if (m_directDraw != nullptr) {
        restoreDisplayMode(1000);
        release(m_directDraw);
    }
}

// Throws when owner is NULL. Any earlier DirectDraw object is released, so calling this again
// starts over.
HRESULT AdapterDD3::intitializeDirectDraw(HWND owner, GUID* device, DWORD cooperativeFlags) {
    VNT_TRACE(logger(), "AdapterDD3::intitializeDirectDraw");
    if (owner == nullptr) throw vnt::AssertionFailure(__FILE__, __LINE__, "owner != NULL");
    // Clearing the saved mode lets the next successful setDisplayMode save the mode again.
    m_recordedMode = DDSURFACEDESC{};
    release(m_directDraw);
    HRESULT h = DirectDrawCreate(device, &m_directDraw, nullptr);
    if (FAILED(h)) {
        VNT_LOG(logger(), ERROR) << "DirectDrawCreate failed with error code " << hresult(h);
        reportError("ErrorNoDirectDrawSupport", __FILE__, __LINE__);
        return h;
    }
    h = m_directDraw->SetCooperativeLevel(owner, cooperativeFlags);
    if (FAILED(h)) {
        // After a SetCooperativeLevel failure the object is gone, but owner and flags are still
        // stored below. restoreLostPrimarySurface reuses those values.
        release(m_directDraw);
        VNT_LOG(logger(), ERROR) << "SetCooperativeLevel failed with error code " << hresult(h);
        reportError("ErrorSetCooperativeLevel", __FILE__, __LINE__);
    }
    m_owner = owner;
    m_cooperativeFlags = cooperativeFlags;
    return h;
}

HRESULT AdapterDD3::setDisplayMode(const DisplayMode& mode, DWORD waitMs) {
    VNT_TRACE(logger(), "AdapterDD3::setDisplayMode");
    if (m_directDraw == nullptr) return CO_E_NOTINITIALIZED;
    const uint64_t start = vnt::Clock::tickCount();
    DDSURFACEDESC before;
    before.dwSize = DDSURFACEDESC_SIZE;
    // The current mode is read before the change, so it can be saved if the change succeeds.
    const bool haveBefore = SUCCEEDED(m_directDraw->GetDisplayMode(&before));
    // Retries until waitMs has passed since start. Example: waitMs 1000 keeps calling
    // SetDisplayMode for up to about one second.
    HRESULT h = m_directDraw->SetDisplayMode(mode.width, mode.height, mode.bitCount());
    while (FAILED(h) && elapsedBelow(start, waitMs)) h = m_directDraw->SetDisplayMode(mode.width, mode.height, mode.bitCount());
    // A non-zero width marks a mode as already saved. m_primaryDesc gets the new mode, so
    // getDisplayMode reports it without a new surface.
    if (SUCCEEDED(h)) {
        // Recorded once, so a restore never takes a test mode for the desktop's.
        if (m_recordedMode.dwWidth == 0 && haveBefore) m_recordedMode = before;
        m_primaryDesc.dwWidth = mode.width;
        m_primaryDesc.dwHeight = mode.height;
        m_primaryDesc.ddpfPixelFormat = mode.pixelFormat;
    }
    return h;
}

HRESULT AdapterDD3::createPrimarySurface() {
    VNT_TRACE(logger(), "AdapterDD3::createPrimarySurface");
    if (m_directDraw == nullptr) return CO_E_NOTINITIALIZED;
    // The mode fields set by setDisplayMode are wiped here and refilled by GetSurfaceDesc after
    // the surface is created.
    m_primaryDesc = DDSURFACEDESC{};
    m_primaryDesc.dwSize = DDSURFACEDESC_SIZE;
    m_primaryDesc.dwFlags = DDSD_CAPS | DDSD_REFRESHRATE;
    m_primaryDesc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    release(m_primarySurface);
    HRESULT h = m_directDraw->CreateSurface(&m_primaryDesc, &m_primarySurface, nullptr);
    if (SUCCEEDED(h)) {
        m_primarySurface->GetSurfaceDesc(&m_primaryDesc);
        // An 8-bit primary surface needs a palette. If that fails it is only logged, and the
        // CreateSurface result is still returned.
        if (m_primaryDesc.ddpfPixelFormat.dwRGBBitCount == 8 && !setPrimaryPalette())
            VNT_LOG(logger(), ERROR) << "8 Bit surface not assigned to a palette. Test may fail";
    }
    return h;
}

// Throws when there is no primary surface. Returns false if creating the palette fails or if
// attaching it fails.
bool AdapterDD3::setPrimaryPalette() {
    if (m_primarySurface == nullptr) throw vnt::AssertionFailure(__FILE__, __LINE__, "m_primarySurface != NULL");
    release(m_palette);
    PALETTEENTRY entries[256];
    // The palette starts as a copy of the 256 system palette entries, each marked PC_RESERVED.
    GetSystemPaletteEntries(nullptr, 0, 256, entries);
    for (auto& e : entries) e.peFlags = PC_RESERVED;
    HRESULT h = m_directDraw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &m_palette, nullptr);
    if (FAILED(h)) {
        VNT_LOG(logger(), ERROR) << "Failed to create 8 bit palette for primary surface " << hresult(h);
        return false;
    }
    return SUCCEEDED(m_primarySurface->SetPalette(m_palette));
}

HRESULT AdapterDD3::restoreLostPrimarySurface(DWORD waitMs) {
    VNT_TRACE(logger(), "AdapterDD3::restoreLostPrimarySurface");
    // E_NOTIMPL means no surface exists, which is different from a surface that is not lost.
    if (m_primarySurface == nullptr) {
        VNT_LOG(logger(), ERROR) << "No primary surface created";
        return E_NOTIMPL;
    }
    HRESULT h = m_primarySurface->IsLost();
    // A succeeding IsLost means the surface is not lost. That success code is returned unchanged.
    if (SUCCEEDED(h)) {
        VNT_LOG(logger(), ERROR) << "Surface is not lost HRESULT = " << hresult(h);
        return h;
    }
    const uint64_t start = vnt::Clock::tickCount();
    // Each round brings the window to the front and re-takes the cooperative level. If that works,
    // it re-applies the current mode in one attempt and then calls Restore. The loop ends when
    // Restore succeeds or waitMs runs out.
    while (FAILED(h) && elapsedBelow(start, waitMs)) {
        SetForegroundWindow(m_owner);
        h = m_directDraw->SetCooperativeLevel(m_owner, m_cooperativeFlags);
        if (SUCCEEDED(h)) {
            ShowWindow(m_owner, SW_SHOWNORMAL);
            setDisplayMode(getDisplayMode(), 0);
            h = m_primarySurface->Restore();
        }
    }
    return h;
}

RECT AdapterDD3::getPrimarySurfaceRectangle() {
    RECT r;
    if (m_primarySurface == nullptr) {
        VNT_LOG(logger(), ERROR) << "getPrimarySurfaceRectangle failed, no primary surface has been created";
        return r;
    }
    // Right and bottom are the width and height from the last surface description or mode change.
    r.right = static_cast<LONG>(m_primaryDesc.dwWidth);
    r.bottom = static_cast<LONG>(m_primaryDesc.dwHeight);
    return r;
}

DisplayMode AdapterDD3::getDisplayMode() const {
    DisplayMode m;
    m.width = m_primaryDesc.dwWidth;
    m.height = m_primaryDesc.dwHeight;
    m.pixelFormat = m_primaryDesc.ddpfPixelFormat;
    return m;
}

// If no mode was saved, or the saved one has a zero field, nothing is restored. Because a mode is
// already saved, setDisplayMode will not overwrite it.
HRESULT AdapterDD3::restoreDisplayMode(DWORD waitMs) {
    VNT_TRACE(logger(), "AdapterDD3::restoreDisplayMode");
    if (m_recordedMode.dwWidth == 0 || m_recordedMode.dwHeight == 0 ||
        m_recordedMode.ddpfPixelFormat.dwRGBBitCount == 0)
        return CO_E_NOTINITIALIZED;
    DisplayMode m;
    m.width = m_recordedMode.dwWidth;
    m.height = m_recordedMode.dwHeight;
    m.pixelFormat = m_recordedMode.ddpfPixelFormat;
    return setDisplayMode(m, waitMs);
}

}  // namespace vntmodule
