/*
 * Declares the COM-style interfaces (IUnknown, IDirectDraw, IDirectDraw7, IDirectDrawSurface,
 * IDirectDrawPalette), the records and flags they use, and the two free entry points. The entry
 * points forward to a process-wide Backend set by installBackend. The caller creates an
 * IDirectDraw through DirectDrawCreate, then makes surfaces and palettes from it. Each object is
 * counted, and its holder ends it with Release.
 */
#pragma once
// Our video-memory layer: the DirectDraw calls, records, flags and result codes the video memory
// module uses, under their names. A backend (simulated, or GL on a real adapter) stands behind
// DirectDrawCreate and DirectDrawEnumerateExA. The record sizes the module passes (108, 380, 100)
// are version tags that the layer checks, not byte sizes of these records.

#include <cstdint>

#include "vntr/videomemory/Types.h"

namespace vntr::videomemory {

// Success and failure follow the sign alone. S_FALSE (1) and the enumeration result codes count as
// success.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Reinterprets the 32-bit code as signed, so every code with the top bit set (0x8...) is negative
// and FAILED.
constexpr HRESULT hr(uint32_t code) { return static_cast<HRESULT>(code); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT DD_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hr(0x80004001);
constexpr HRESULT E_NOINTERFACE = hr(0x80004002);
constexpr HRESULT E_POINTER = hr(0x80004003);
constexpr HRESULT E_FAIL = hr(0x80004005);
constexpr HRESULT CO_E_NOTINITIALIZED = hr(0x800401F0);
// The layer's own DirectDraw failures: one facility, numbered here.
constexpr HRESULT DDERR_GENERIC = E_FAIL;
constexpr HRESULT DDERR_INVALIDPARAMS = hr(0x80070057);
constexpr HRESULT DDERR_UNSUPPORTED = hr(0x88760001);
constexpr HRESULT DDERR_INVALIDMODE = hr(0x88760002);
constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = hr(0x88760003);
constexpr HRESULT DDERR_SURFACEBUSY = hr(0x88760004);
constexpr HRESULT DDERR_SURFACELOST = hr(0x88760005);
constexpr HRESULT DDERR_WASSTILLDRAWING = hr(0x88760006);
constexpr HRESULT DDERR_NODIRECTDRAWHW = hr(0x88760007);
constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = hr(0x88760008);
constexpr HRESULT DDERR_NOTLOCKED = hr(0x88760009);
constexpr HRESULT DDERR_NOPALETTEHW = hr(0x8876000A);
constexpr HRESULT DDERR_NODC = hr(0x8876000B);
constexpr HRESULT DDERR_INVALIDOBJECT = hr(0x8876000C);

constexpr DWORD DDSURFACEDESC_SIZE = 108;
constexpr DWORD DDCAPS_SIZE = 380;
constexpr DWORD DDBLTFX_SIZE = 100;

// Surface description flags.
constexpr DWORD DDSD_CAPS = 0x1;
constexpr DWORD DDSD_HEIGHT = 0x2;
constexpr DWORD DDSD_WIDTH = 0x4;
constexpr DWORD DDSD_PITCH = 0x8;
constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
constexpr DWORD DDSD_REFRESHRATE = 0x40000;

// Surface capabilities.
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x800;
constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x4000;
constexpr DWORD DDSCAPS_LOCALVIDMEM = 0x10000000;
constexpr DWORD DDSCAPS_NONLOCALVIDMEM = 0x20000000;

// Pixel format flags.
constexpr DWORD DDPF_PALETTEINDEXED8 = 0x20;
constexpr DWORD DDPF_RGB = 0x40;

// Blits, locks, palettes, enumeration, cooperative levels, capabilities.
constexpr DWORD DDBLT_ASYNC = 0x200;
constexpr DWORD DDBLT_COLORFILL = 0x400;
constexpr DWORD DDBLT_WAIT = 0x1000000;
constexpr DWORD DDLOCK_WAIT = 0x1;
constexpr DWORD DDLOCK_READONLY = 0x10;
constexpr DWORD DDPCAPS_8BIT = 0x4;
constexpr DWORD DDPCAPS_ALLOW256 = 0x40;
constexpr DWORD DDENUM_ATTACHEDSECONDARYDEVICES = 0x1;
// The enumeration callback's answer: OK (1) asks for the next item, CANCEL (0) stops the
// enumeration.
constexpr HRESULT DDENUMRET_OK = 1;
constexpr HRESULT DDENUMRET_CANCEL = 0;
constexpr DWORD DDSCL_FULLSCREEN = 0x1;
constexpr DWORD DDSCL_EXCLUSIVE = 0x10;
constexpr DWORD DDCAPS2_WIDESURFACES = 0x1000;
constexpr uint8_t PC_RESERVED = 0x1;

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
    // The defaulted operator compares all four fields member by member, including all eight Data4
    // bytes.
    friend bool operator==(const GUID&, const GUID&) = default;
};

struct PALETTEENTRY {
    uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};

struct DDPIXELFORMAT {
    // Defaults to 32, the byte size of its eight DWORD fields, so a default-built format already
    // carries its size.
    DWORD dwSize = 32;
    DWORD dwFlags = 0;
    DWORD dwFourCC = 0;
    DWORD dwRGBBitCount = 0;
    DWORD dwRBitMask = 0;
    DWORD dwGBitMask = 0;
    DWORD dwBBitMask = 0;
    DWORD dwRGBAlphaBitMask = 0;
};

struct DDSCAPS {
    DWORD dwCaps = 0;
};

struct DDSURFACEDESC {
    // Callers set this to DDSURFACEDESC_SIZE before passing the record in.
    DWORD dwSize = 0;
    DWORD dwFlags = 0;
    DWORD dwHeight = 0;
    DWORD dwWidth = 0;
    LONG lPitch = 0;
    DWORD dwRefreshRate = 0;
    LPVOID lpSurface = nullptr;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};

struct DDCAPS {
    DWORD dwSize = 0;
    DWORD dwCaps = 0;
    DWORD dwCaps2 = 0;
    DWORD dwVidMemTotal = 0;
    DWORD dwVidMemFree = 0;
};

struct DDBLTFX {
    DWORD dwSize = 0;
    DWORD dwFillColor = 0;
};

// Interface identities for QueryInterface.
inline constexpr GUID IID_IDirectDraw{0x6C14DB80, 0x0001, 0x0001, {0x56, 0x4E, 0x54, 0x52, 0, 0, 0, 1}};
// Shares Data1 with IID_IDirectDraw and differs in Data3 and the last Data4 byte, so the two
// compare unequal.
inline constexpr GUID IID_IDirectDraw7{0x6C14DB80, 0x0001, 0x0007, {0x56, 0x4E, 0x54, 0x52, 0, 0, 0, 7}};
inline constexpr GUID IID_IDirectDrawSurface{0x6C81E950, 0x0001, 0x0001, {0x56, 0x4E, 0x54, 0x52, 0, 0, 1, 1}};

// Counted references: the holder releases what it was given.
class IUnknown {
public:
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual int32_t Release() = 0;

protected:
    // Protected, so no one can delete an object through an IUnknown pointer; its life ends through
    // Release.
    virtual ~IUnknown() = default;
};

// Adds nothing to IUnknown. The layer only creates a palette through CreatePalette and hands it to
// SetPalette.
class IDirectDrawPalette : public IUnknown {};

class IDirectDrawSurface : public IUnknown {
public:
    virtual HRESULT Blt(RECT* destRect, IDirectDrawSurface* source, RECT* sourceRect, DWORD flags, DDBLTFX* fx) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) = 0;
    virtual HRESULT GetCaps(DDSCAPS* caps) = 0;
    virtual HRESULT GetDC(HDC* dc) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
    virtual HRESULT IsLost() = 0;
    virtual HRESULT Restore() = 0;
    // On success desc describes the locked pixels through lpSurface and lPitch. The pointer is
    // given back to Unlock.
    virtual HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(LPVOID pointer) = 0;
    virtual HRESULT SetPalette(IDirectDrawPalette* palette) = 0;
};

using LPDDENUMMODESCALLBACK = HRESULT (*)(DDSURFACEDESC* desc, LPVOID context);

class IDirectDraw : public IUnknown {
public:
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT GetDisplayMode(DDSURFACEDESC* desc) = 0;
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitCount) = 0;
    virtual HRESULT RestoreDisplayMode() = 0;
    // Calls the callback once per mode that the filter admits, and stops early when the callback
    // answers DDENUMRET_CANCEL.
    virtual HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC* filter, LPVOID context,
                                     LPDDENUMMODESCALLBACK callback) = 0;
    virtual HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) = 0;
    virtual HRESULT CreatePalette(DWORD flags, PALETTEENTRY* entries, IDirectDrawPalette** palette,
                                  IUnknown* outer) = 0;
    virtual HRESULT GetCaps(DDCAPS* driverCaps, DDCAPS* emulationCaps) = 0;
};

// A separate interface with no relation to IDirectDraw in the class tree. It is reached through
// QueryInterface with IID_IDirectDraw7.
class IDirectDraw7 : public IUnknown {
public:
    virtual HRESULT GetAvailableVidMem(DDSCAPS* caps, DWORD* total, DWORD* free) = 0;
};

using LPDDENUMCALLBACKEXA = BOOL (*)(GUID* guid, const char* description, const char* driverName, LPVOID context,
                                     HMONITOR monitor);

// The entry points; without an installed backend there is no DirectDraw.
HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** object, IUnknown* outer);
HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD flags);

// What stands behind the entry points.
class Backend {
public:
    virtual ~Backend() = default;
    // Unlike DirectDrawCreate, takes no outer object.
    virtual HRESULT directDrawCreate(GUID* guid, IDirectDraw** object) = 0;
    virtual HRESULT enumerate(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD flags) = 0;
};

// Installs the backend of the process (nullptr removes it); the caller keeps it alive.
void installBackend(Backend* backend);
// Returns the pointer last given to installBackend, or nullptr when none is installed.
Backend* installedBackend();

}  // namespace vntr::videomemory
