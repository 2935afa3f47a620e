#pragma once
// The plain Win32 types shared by the DirectDraw interface and the small GDI.

#include <cstdint>

namespace vntr::videomemory {

using HRESULT = int32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using BOOL = int;
using HWND = void*;
using HANDLE = void*;
using LPVOID = void*;
struct DeviceContext;
using HDC = DeviceContext*;
struct Monitor;
using HMONITOR = Monitor*;

struct RECT {
    LONG left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace vntr::videomemory
