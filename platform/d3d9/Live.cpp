// The live adapters: one per connected output of each GPU that EGL opens on its DRM render node.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Internal.h"

namespace d3d9layer {

namespace fs = std::filesystem;

namespace {

std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

DWORD hexNumber(const std::string& text) {
    try {
        return static_cast<DWORD>(std::stoul(text, nullptr, 16));
    } catch (const std::exception&) {
        return 0;
    }
}

// The card folder (/sys/class/drm/cardN) of a render node (/dev/dri/renderD128).
std::optional<fs::path> cardOf(const std::string& renderNode) {
    std::error_code ec;
    fs::path drm = "/sys/class/drm";
    fs::path device = fs::canonical(drm / fs::path(renderNode).filename() / "device", ec);
    if (ec) return std::nullopt;
    for (const auto& entry : fs::directory_iterator(drm, ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("card", 0) != 0 || name.find('-') != std::string::npos) continue;
        if (fs::canonical(entry.path() / "device", ec) == device) return entry.path();
    }
    return std::nullopt;
}

// GL vendor and renderer of the GPU behind the display.
std::string describe(EGLDisplay display) {
    if (!eglBindAPI(EGL_OPENGL_API)) return {};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) return {};
    std::string text;
    forgetCurrentContext();
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        text = std::string(reinterpret_cast<const char*>(glGetString(GL_VENDOR))) + " " +
               reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, context);
    return text;
}

}  // namespace

std::vector<AdapterConfig> liveAdapters() {
    std::vector<AdapterConfig> adapters;
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (queryDevices == nullptr || queryString == nullptr) return adapters;
    EGLint count = 0;
    if (!queryDevices(0, nullptr, &count) || count <= 0) return adapters;
    std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
    if (!queryDevices(count, devices.data(), &count)) return adapters;
    for (EGLint i = 0; i < count; ++i) {
        EGLDeviceEXT device = devices[static_cast<std::size_t>(i)];
        const char* extensions = queryString(device, EGL_EXTENSIONS);
        // The software renderer is no display adapter.
        if (extensions == nullptr || std::string(extensions).find("EGL_MESA_device_software") != std::string::npos)
            continue;
        if (std::string(extensions).find("EGL_EXT_device_drm_render_node") == std::string::npos) continue;
        const char* node = queryString(device, EGL_DRM_RENDER_NODE_FILE_EXT);
        if (node == nullptr) continue;
        auto card = cardOf(node);
        if (!card) continue;
        std::string error;
        EGLDisplay display = displayFor(device, &error);
        if (display == EGL_NO_DISPLAY) {
            log(1, "The GPU of " + std::string(node) + " gives no adapter: " + error);
            continue;
        }
        std::string description = describe(display);
        std::error_code ec;
        std::vector<fs::path> outputs;
        for (const auto& entry : fs::directory_iterator(card->parent_path(), ec)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(card->filename().string() + "-", 0) == 0 && firstLine(entry.path() / "status") == "connected")
                outputs.push_back(entry.path());
        }
        std::sort(outputs.begin(), outputs.end());
        for (const fs::path& output : outputs) {
            AdapterConfig a;
            a.eglDevice = device;
            a.identifier.DeviceName = output.filename().string();
            a.identifier.Description = description;
            a.identifier.Driver = node;
            a.identifier.VendorId = hexNumber(firstLine(*card / "device/vendor"));
            a.identifier.DeviceId = hexNumber(firstLine(*card / "device/device"));
            a.caps.AdapterOrdinal = static_cast<UINT>(adapters.size());
            a.caps.DeviceType = D3DDEVTYPE_HAL;
            a.caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
            a.caps.MaxActiveLights = 8;
            a.caps.MaxVertexBlendMatrices = 4;
            a.caps.MaxTextureWidth = a.caps.MaxTextureHeight = 4096;
            a.depthStencil = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16};
            a.multisampleQuality = 4;
            std::ifstream modes(output / "modes");
            for (std::string line; std::getline(modes, line);) {
                unsigned w = 0, h = 0;
                char x = 0;
                std::istringstream in(line);
                if (in >> w >> x >> h && x == 'x' && w > 0 && h > 0) {
                    D3DDISPLAYMODE m{w, h, 60, D3DFMT_X8R8G8B8};
                    bool known = false;
                    for (const auto& k : a.modes) known = known || (k.Width == w && k.Height == h);
                    if (!known) a.modes.push_back(m);
                }
            }
            // The kernel lists the preferred mode first.
            a.current = a.modes.empty() ? D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8} : a.modes.front();
            if (a.modes.empty()) a.modes.push_back(a.current);
            adapters.push_back(std::move(a));
        }
    }
    return adapters;
}

}  // namespace d3d9layer
