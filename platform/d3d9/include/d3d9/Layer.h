#pragma once
// What the 3D layer offers beside the Direct3D interface: its configuration, its log, the probe of
// the GL back end, live-object counters and, for tests, frames read back and a call log.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "d3d9.h"

namespace d3d9layer {

// The adapter configuration file that Direct3DCreate9 reads (the module passes the start-up setting
// "d3d9.config"); empty for the live adapters. Format: docs/d3d9-config.md.
VNTR_D3D9_API void setConfigurationFile(const std::string& path);
VNTR_D3D9_API std::string configurationFile();

// Where the layer's lines go (level: 0 debug, 1 info, 2 error); standard error by default.
using LogSink = std::function<void(int level, const std::string& line)>;
VNTR_D3D9_API void setLogSink(LogSink sink);

// The GL back end as found on this machine.
struct Probe {
    bool ok = false;
    std::string backend;  // "EGL surfaceless" or "OSMesa"
    std::string eglVersion;
    std::string glVersion;
    std::string glVendor;
    std::string glRenderer;
    bool compatibilityProfile = false;
    bool surfacelessContext = false;
    int maxSamples = 0;
    std::string error;
};
VNTR_D3D9_API Probe probe();

// Objects made and not yet destroyed, of every kind.
VNTR_D3D9_API long liveObjects();
// Per kind: "IDirect3D9", "IDirect3DDevice9", "IDirect3DTexture9", "ID3DXMesh", "ID3DXFont", ...
VNTR_D3D9_API std::vector<std::pair<std::string, long>> liveObjectsByKind();

// Benchmarks of the CPU side: with false, draws do their CPU work (checks, vertex blending) and
// hand nothing to GL. True by default.
VNTR_D3D9_API void setSubmitDraws(bool submit);

// Every Direct3D call that changes state or draws, one line each ("SetRenderState(FILLMODE, 2)").
VNTR_D3D9_API std::vector<std::string> callLog();
VNTR_D3D9_API void clearCallLog();

// An image, rows from the top, 4 bytes per pixel (R, G, B, A).
struct VNTR_D3D9_API Image {
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint32_t argb(UINT x, UINT y) const;
    struct Pixel {
        int r, g, b, a;
    };
    Pixel at(UINT x, UINT y) const {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};
// The device's back buffer as it stands (multisampling resolved).
VNTR_D3D9_API bool readBackBuffer(IDirect3DDevice9* device, Image& image);
VNTR_D3D9_API bool writePng(const std::string& file, const Image& image);
VNTR_D3D9_API bool readImage(const std::string& file, Image& image);

// Compares two images: pixels whose largest channel difference exceeds `channelTolerance` count as
// differing; equal when their share is at most `maxShare`. `summary` says what was found.
VNTR_D3D9_API bool sameImage(const Image& a, const Image& b, int channelTolerance, double maxShare,
                             std::string* summary);

}  // namespace d3d9layer
