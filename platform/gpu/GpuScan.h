#pragma once
// The machine's GPUs as EGL and the kernel's DRM folder show them: the EGL devices that render on
// a GPU's render node, the card folder of a render node, and a card's connected outputs with the
// sizes their modes list.

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vntr::gpu {

// An EGL device of a GPU and its render node ("/dev/dri/renderD128").
struct EglGpu {
    EGLDeviceEXT device;
    std::string renderNode;
};

// Every EGL device with a DRM render node; Mesa's software renderer is no GPU and is left out.
std::vector<EglGpu> eglGpus();

// The first line of a small sysfs file; empty when it cannot be read.
std::string firstLine(const std::filesystem::path& file);

// The card folder (<drm>/cardN) whose device is the render node's.
std::optional<std::filesystem::path> cardOf(const std::string& renderNode,
                                             const std::filesystem::path& drmClassFolder = "/sys/class/drm");

struct Output {
    std::filesystem::path folder;  // <drm>/card0-HDMI-A-1
    std::string name;              // "card0-HDMI-A-1"
    // Width and height of each mode, each size once, in the kernel's order (the preferred first).
    std::vector<std::pair<unsigned, unsigned>> sizes;
};

// The connected outputs of the card ("card0"), ordered by name.
std::vector<Output> connectedOutputs(const std::filesystem::path& drmClassFolder, const std::string& card);

}  // namespace vntr::gpu
