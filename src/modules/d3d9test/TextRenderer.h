#pragma once
// The statistics lines over the rendered frame: through the extension library's font and sprite,
// or, when no font could be made, GDI text on the back buffer's device context. One font setting,
// one font and one sprite for the whole library.

#include <cstdint>

#include "d3d9/d3d9.h"
#include "vnt/String.h"

namespace d3d9test {

struct FontSetting {
    int height = 0;
    int width = 0;
    int weight = 0;
    int charSet = 0;
    int pitchAndFamily = 0;
    vnt::String faceName;
    std::uint32_t colour = 0;
};

class TextRenderer {
public:
    static bool configureFont(IDirect3DDevice9* device, const FontSetting& setting);
    static bool draw(IDirect3DDevice9* device, const vnt::String& text, const RECT& rectangle);
    static void release();
    // The module-wide setting as last configured.
    static const FontSetting& setting();
    // Whether draw goes through the font (else through GDI).
    static bool hasFont();
};

}  // namespace d3d9test
