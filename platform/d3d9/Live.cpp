// The live adapters: one per connected output of each GPU that EGL opens on its DRM render node.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <string>

#include "Internal.h"
#include "gpu/GpuScan.h"

namespace d3d9layer {

namespace {

// Parses base-16 text such as a sysfs id with a "0x" prefix and a trailing newline, which
// std::stoul stops at. For example, "0x1002\n" gives 4098. Text that cannot be parsed, or is too
// large, gives 0 instead of throwing.
DWORD hexNumber(const std::string& text) {
    try {
        return static_cast<DWORD>(std::stoul(text, nullptr, 16));
    } catch (const std::exception&) {
        return 0;
    }
}

// GL vendor and renderer of the GPU behind the display.
std::string describe(EGLDisplay display) {
    // The context has no config and is made current with no surfaces, so the vendor and renderer
    // can be read without a window.
    if (!eglBindAPI(EGL_OPENGL_API)) return {};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) return {};
    std::string text;
    forgetCurrentContext();
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // The result is "vendor renderer", joined by one space. It stays empty if the API bind,
        // context creation or make-current fails.
        text = std::string(reinterpret_cast<const char*>(glGetString(GL_VENDOR))) + " " +
               reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // The context is released from the thread before it is destroyed, so no destroyed context
        // stays current.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, context);
    return text;
}

}  // namespace

// Each GPU that has a card node and an EGL display adds one adapter per connected output. Ordinals
// run across all GPUs: a GPU with two outputs then one with one output gives ordinals 0, 1 and 2.
// A GPU with no connected outputs adds nothing.
std::vector<AdapterConfig> liveAdapters() {
    std::vector<AdapterConfig> adapters;
    for (const vntr::gpu::EglGpu& g : vntr::gpu::eglGpus()) {
        EGLDeviceEXT device = g.device;
        const char* node = g.renderNode.c_str();
        auto card = vntr::gpu::cardOf(node);
        // A render node with no matching card node has no outputs to list, so it is skipped.
        if (!card) continue;
        std::string error;
        EGLDisplay display = displayFor(device, &error);
        if (display == EGL_NO_DISPLAY) {
            log(1, "The GPU of " + std::string(node) + " gives no adapter: " + error);
            continue;
        }
        // The description is read once per GPU and shared by all of that GPU's outputs.
        std::string description = describe(display);
        for (const vntr::gpu::Output& output : vntr::gpu::connectedOutputs(card->parent_path(), card->filename().string())) {
            AdapterConfig a;
            a.eglDevice = device;
            a.identifier.DeviceName = output.name;
            a.identifier.Description = description;
            a.identifier.Driver = node;
            // Vendor and device ids come from the sysfs files under the card's device directory;
            // an unreadable file gives 0.
            a.identifier.VendorId = hexNumber(vntr::gpu::firstLine(*card / "device/vendor"));
            a.identifier.DeviceId = hexNumber(vntr::gpu::firstLine(*card / "device/device"));
            a.caps.AdapterOrdinal = static_cast<UINT>(adapters.size());
            a.caps.DeviceType = D3DDEVTYPE_HAL;
            a.caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
            a.caps.MaxActiveLights = 8;
            a.caps.MaxVertexBlendMatrices = 4;
            a.caps.MaxTextureWidth = a.caps.MaxTextureHeight = 4096;
            a.depthStencil = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16};
            a.multisampleQuality = 4;
            // Every mode is listed at 60 Hz in X8R8G8B8, whatever the output reports.
            for (const auto& [w, h] : output.sizes) a.modes.push_back(D3DDISPLAYMODE{w, h, 60, D3DFMT_X8R8G8B8});
            // The kernel lists the preferred mode first.
            a.current = a.modes.empty() ? D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8} : a.modes.front();
            // When the output lists no sizes, the 1024x768 fallback becomes the only mode, so the
            // list is never empty.
            if (a.modes.empty()) a.modes.push_back(a.current);
            adapters.push_back(std::move(a));
        }
    }
    return adapters;
}

}  // namespace d3d9layer
