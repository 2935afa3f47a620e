#pragma once
// A small GDI: the few device-context calls that put status text on a surface. A device context
// draws into a block of pixels (a surface's memory, or a CPU copy of a GL surface) in the surface's
// pixel format. Text is drawn with FreeType from one font file, monochrome, so that it looks the
// same in every pixel format, palette modes included.

#include <cstdint>
#include <string>

#include "vntr/videomemory/Types.h"

namespace vntr::videomemory {

using COLORREF = uint32_t;  // 0x00BBGGRR
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Raster operations of PatBlt.
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
constexpr DWORD PATCOPY = 0x00F00021;

// DrawTextW formats.
constexpr UINT DT_TOP = 0x0;
constexpr UINT DT_LEFT = 0x0;
constexpr UINT DT_CENTER = 0x1;
constexpr UINT DT_RIGHT = 0x2;
constexpr UINT DT_VCENTER = 0x4;
constexpr UINT DT_BOTTOM = 0x8;
constexpr UINT DT_WORDBREAK = 0x10;
constexpr UINT DT_SINGLELINE = 0x20;
constexpr UINT DT_NOCLIP = 0x100;
constexpr UINT DT_CALCRECT = 0x400;

// The pixels a device context draws into. Masks of 0 with 8 bits: an index into the 3-3-2 system
// palette (GetSystemPaletteEntries).
struct GdiBitmap {
    uint8_t* pixels = nullptr;
    DWORD width = 0, height = 0;
    LONG pitch = 0;
    DWORD bitCount = 32;
    DWORD redMask = 0xFF0000, greenMask = 0x00FF00, blueMask = 0x0000FF;
};

struct DeviceContext {
    GdiBitmap bitmap;
    const void* owner = nullptr;  // whoever handed it out checks it comes back
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF brushColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
};

// Our own: a device context over a bitmap, and its end. The bitmap must outlive the context.
HDC CreateBitmapDC(const GdiBitmap& bitmap, const void* owner);
void DeleteBitmapDC(HDC dc);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);  // the previous mode, 0 on failure
// BLACKNESS, WHITENESS, or PATCOPY with the DC brush colour; clipped to the bitmap.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// UTF-16 text, count -1 for a terminated text. Lines break at line feeds, and with DT_WORDBREAK
// at blanks to fit the rectangle's width. Returns the height of the text, 0 on failure (no
// context, no font). DT_CALCRECT only measures: right and bottom of the rectangle are set.
int DrawTextW(HDC dc, const char16_t* text, int count, RECT* rect, UINT format);

// The font of every device context: a file from the fonts-dejavu-core package unless set otherwise.
inline constexpr const char* kDefaultGdiFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr int kGdiFontPixelHeight = 16;
void setGdiFontFile(const std::string& path);
std::string gdiFontFile();
// Whether the font file could be loaded (loads it on first use).
bool gdiFontAvailable();

}  // namespace vntr::videomemory
