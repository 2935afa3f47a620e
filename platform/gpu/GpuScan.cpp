/*
 * Finds the machine's GPUs through EGL and maps them onto the kernel's DRM sysfs folder. eglGpus
 * resolves the device-enumeration extension functions at run time and keeps hardware devices that
 * expose a render node. cardOf ties a render node to its cardN folder by comparing the canonical
 * targets of their "device" links. connectedOutputs lists a card's connector folders whose status
 * reads "connected" and parses their mode sizes, using firstLine to read the status file.
 */
#include "gpu/GpuScan.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vntr::gpu {

namespace fs = std::filesystem;

std::vector<EglGpu> eglGpus() {
    std::vector<EglGpu> gpus;
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    // Both functions are looked up at run time. If either is missing, the result is an empty list.
    if (queryDevices == nullptr || queryString == nullptr) return gpus;
    EGLint count = 0;
    // The first call with no array only asks for the count. The second fills the array, and resize
    // trims it in case fewer devices come back.
    if (!queryDevices(0, nullptr, &count) || count <= 0) return gpus;
    std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
    if (!queryDevices(count, devices.data(), &count)) return gpus;
    devices.resize(static_cast<std::size_t>(count));
    for (EGLDeviceEXT device : devices) {
        const char* extensions = queryString(device, EGL_EXTENSIONS);
        if (extensions == nullptr) continue;
        const std::string list = extensions;
        // Software devices are skipped. The render-node extension must be present before its node
        // file is queried.
        if (list.find("EGL_MESA_device_software") != std::string::npos) continue;
        if (list.find("EGL_EXT_device_drm_render_node") == std::string::npos) continue;
        const char* node = queryString(device, EGL_DRM_RENDER_NODE_FILE_EXT);
        if (node != nullptr) gpus.push_back({device, node});
    }
    return gpus;
}

std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<fs::path> cardOf(const std::string& renderNode, const fs::path& drm) {
    std::error_code ec;
    // Only the file name of the node is used, so "/dev/dri/renderD128" resolves
    // <drm>/renderD128/device.
    fs::path device = fs::canonical(drm / fs::path(renderNode).filename() / "device", ec);
    if (ec) return std::nullopt;
    for (const auto& entry : fs::directory_iterator(drm, ec)) {
        std::string name = entry.path().filename().string();
        // Only "cardN" names without '-' count. Connector folders such as card0-DP-1 share the
        // same device link and are skipped. An entry whose link fails to resolve gives an empty
        // path and never matches.
        if (name.rfind("card", 0) != 0 || name.find('-') != std::string::npos) continue;
        if (fs::canonical(entry.path() / "device", ec) == device) return entry.path();
    }
    return std::nullopt;
}

std::vector<Output> connectedOutputs(const fs::path& drm, const std::string& card) {
    std::vector<Output> outputs;
    if (card.empty()) return outputs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(drm, ec)) {
        std::string name = entry.path().filename().string();
        // The prefix includes the '-', so asking for "card1" does not take "card10-DP-3".
        if (name.rfind(card + "-", 0) == 0 && firstLine(entry.path() / "status") == "connected")
            outputs.push_back({entry.path(), name, {}});
    }
    std::sort(outputs.begin(), outputs.end(), [](const Output& a, const Output& b) { return a.folder < b.folder; });
    for (Output& output : outputs) {
        std::ifstream modes(output.folder / "modes");
        for (std::string line; std::getline(modes, line);) {
            unsigned w = 0, h = 0;
            char x = 0;
            std::istringstream in(line);
            // Only lines that parse as WxH with both parts nonzero are kept. For example,
            // "1920x1080" gives (1920, 1080), while "bad" and "0x0" are skipped. A size already in
            // the list is not added again.
            if (in >> w >> x >> h && x == 'x' && w > 0 && h > 0 &&
                std::find(output.sizes.begin(), output.sizes.end(), std::make_pair(w, h)) == output.sizes.end())
                output.sizes.emplace_back(w, h);
        }
    }
    return outputs;
}

}  // namespace vntr::gpu
