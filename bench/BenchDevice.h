#pragma once
// The device of the 3D-layer benchmarks.

#include <cstdlib>
#include <iostream>

#include "d3d9/d3d9.h"

namespace benchhelp {

struct LayerDevice {
    IDirect3D9* d3d;
    IDirect3DDevice9* device;
};

// A device of the 3D layer's first adapter with a depth and stencil buffer, of the size; without
// one there is nothing to measure and the benchmark ends. The caller releases both.
inline LayerDevice layerDevice(UINT width, UINT height) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    if (d3d == nullptr ||
        FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device))) {
        std::cerr << "no device\n";
        std::exit(1);
    }
    return {d3d, device};
}

}  // namespace benchhelp
