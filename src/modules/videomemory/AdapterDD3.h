#pragma once
// The DirectDraw side of one video memory test run on one display: the DirectDraw object, the
// cooperative level on the test window, the display mode, the primary surface and its palette.

#include "vntr/videomemory/DirectDraw.h"

namespace vntmodule {

using namespace vntr::videomemory;

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    DDPIXELFORMAT pixelFormat;
    uint32_t bitCount() const { return pixelFormat.dwRGBBitCount; }
};

class AdapterDD3 {
public:
    AdapterDD3();
    virtual ~AdapterDD3();
    AdapterDD3(const AdapterDD3&) = delete;
    AdapterDD3& operator=(const AdapterDD3&) = delete;

    HRESULT intitializeDirectDraw(HWND owner, GUID* device, DWORD cooperativeFlags);
    HRESULT setDisplayMode(const DisplayMode& mode, DWORD waitMs);
    HRESULT createPrimarySurface();
    bool setPrimaryPalette();
    HRESULT restoreLostPrimarySurface(DWORD waitMs);
    RECT getPrimarySurfaceRectangle();
    DisplayMode getDisplayMode() const;
    HRESULT restoreDisplayMode(DWORD waitMs);

    IDirectDraw* directDraw() const { return m_directDraw; }
    IDirectDrawSurface* primarySurface() const { return m_primarySurface; }

private:
    IDirectDraw* m_directDraw = nullptr;
    IDirectDrawSurface* m_primarySurface = nullptr;
    IDirectDrawPalette* m_palette = nullptr;
    HWND m_owner = nullptr;
    DWORD m_cooperativeFlags = 0;
    // The mode before the first successful setDisplayMode: every restore returns to it.
    DDSURFACEDESC m_recordedMode;
    DDSURFACEDESC m_primaryDesc;
};

}  // namespace vntmodule
