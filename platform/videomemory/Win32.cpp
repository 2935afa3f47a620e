/*
 * Window, palette and process calls that check their arguments or compute a value without any real
 * window system. Both window calls succeed for any non-null handle. The system palette is a fixed
 * 3-3-2 colour cube worked out from the index. The module handle is the address of a private byte.
 * The last error is the C library's errno.
 */
#include "vntr/videomemory/Win32.h"

namespace vntr::videomemory {

BOOL SetForegroundWindow(HWND window) { return window != nullptr; }

BOOL ShowWindow(HWND window, int) { return window != nullptr; }

uint32_t GetSystemPaletteEntries(HDC, uint32_t start, uint32_t count, PALETTEENTRY* entries) {
    if (entries == nullptr || start >= 256) return 0;
    // Clamps the count so that start + count never passes 256.
    if (count > 256 - start) count = 256 - start;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = start + i;
        // Red takes index bits 7-5, green bits 4-2 and blue bits 1-0, each scaled to 0-255. For
        // index 0x6C (108): red 3 gives 109, green 3 gives 109, blue 0 gives 0.
        entries[i].peRed = static_cast<uint8_t>(((c >> 5) & 7) * 255 / 7);
        entries[i].peGreen = static_cast<uint8_t>(((c >> 2) & 7) * 255 / 7);
        entries[i].peBlue = static_cast<uint8_t>((c & 3) * 255 / 3);
        entries[i].peFlags = 0;
    }
    return count;
}

}  // namespace vntr::videomemory

#include <cerrno>

namespace vntr::videomemory {

namespace {
char g_instance;
}

HWND GetConsoleWindow() { return nullptr; }

HINSTANCE GetModuleHandleW(const char16_t* moduleName) { return moduleName == nullptr ? &g_instance : nullptr; }

DWORD GetLastError() { return static_cast<DWORD>(errno); }

}  // namespace vntr::videomemory
