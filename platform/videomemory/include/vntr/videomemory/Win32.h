#pragma once
// The few window and palette calls of the video memory module. The test window is virtual
// (libtarnby), so these only check their arguments.

#include "vntr/videomemory/DirectDraw.h"

namespace vntr::videomemory {

constexpr int SW_SHOWNORMAL = 1;

BOOL SetForegroundWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
// The system palette: a fixed 3-3-2 colour cube; the value is the number of entries given.
uint32_t GetSystemPaletteEntries(HDC dc, uint32_t start, uint32_t count, PALETTEENTRY* entries);

}  // namespace vntr::videomemory

namespace vntr::videomemory {

using HINSTANCE = void*;
// A process has no console window here.
HWND GetConsoleWindow();
// The running program's instance (never 0) for nullptr; other module names are not looked up.
HINSTANCE GetModuleHandleW(const char16_t* moduleName);
DWORD GetLastError();

}  // namespace vntr::videomemory
