#pragma once
// The GL backend of the video-memory layer: the display adapter's GPU opened through EGL on its DRM
// render node. One DirectDraw device per connected output of the card (one when none is
// connected); surfaces are GL textures in the mode's pixel format, filled with glTexSubImage2D and
// read back with glReadPixels. The real display mode never changes: a mode only sizes the
// off-screen primary surface.

#include <memory>
#include <string>

#include "vntr/videomemory/DirectDraw.h"

namespace vntr::videomemory {

struct GlAdapter {
    std::string renderNode;  // "/dev/dri/renderD128"
    std::string cardNode;    // "/dev/dri/card0"
    std::string drmClassFolder = "/sys/class/drm";
    // Free local memory when the driver cannot tell (bytes), and the part left to the desktop.
    uint64_t fallbackFreeMemory = 256ull << 20;
    uint64_t desktopReserve = 32ull << 20;
    // Tests on machines without a GPU: Mesa's software renderer on the surfaceless platform.
    bool allowSoftwareRenderer = false;
};

class GlDisplay : public Backend {
public:
    // Opens the adapter; on failure opened() is false and failure() says why.
    explicit GlDisplay(const GlAdapter& adapter);
    ~GlDisplay() override;
    bool opened() const;
    const std::string& failure() const;
    // How the free local memory was found ("driver" or "setting").
    const std::string& memorySource() const;

    HRESULT directDrawCreate(GUID* guid, IDirectDraw** object) override;
    HRESULT enumerate(LPDDENUMCALLBACKEXA callback, LPVOID context, DWORD flags) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace vntr::videomemory
