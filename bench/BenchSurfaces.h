#pragma once
// Surfaces of the video-memory benchmarks.

#include "vntr/videomemory/SimulatedDisplay.h"

namespace benchhelp {

// A surface of the size in the pixel format of the bit count; null when the display refuses it.
inline vntr::videomemory::IDirectDrawSurface* makeSurface(vntr::videomemory::IDirectDraw* dd, vntr::videomemory::DWORD width,
                                                          vntr::videomemory::DWORD height, vntr::videomemory::DWORD bits,
                                                          vntr::videomemory::DWORD caps) {
    using namespace vntr::videomemory;
    DDSURFACEDESC d;
    d.dwSize = DDSURFACEDESC_SIZE;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = width;
    d.dwHeight = height;
    d.ddpfPixelFormat = pixelFormatFor(bits);
    d.ddsCaps.dwCaps = caps;
    IDirectDrawSurface* s = nullptr;
    dd->CreateSurface(&d, &s, nullptr);
    return s;
}

}  // namespace benchhelp
