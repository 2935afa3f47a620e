#include "base/WindowEnvironment.h"

#include <cstdlib>

extern char** environ;

namespace vntr::base {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Whole families: Qt's own (plugin paths, platform themes, styles, input methods, GL and Wayland
// integrations, configuration files), QML's, the dynamic loader's, GTK's and GDK's (modules, input
// method and pixbuf loader files), GLib's module folders, the GL vendor libraries, Vulkan's driver
// and layer files.
constexpr std::string_view PREFIXES[] = {"QT_", "QML_", "QML2_", "LD_", "GTK_", "GTK2_", "GTK3_", "GDK_", "GIO_",
                                         "LIBGL_", "__EGL_", "__GLX_", "VK_"};
// Single variables of the libraries below them.
constexpr std::string_view NAMES[] = {
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT",                                   // fontconfig
    "GSETTINGS_BACKEND", "GSETTINGS_SCHEMA_DIR",                                                  // GLib
    "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",                                                           // system search lists
    "MESA_LOADER_DRIVER_OVERRIDE", "MESA_SHADER_CACHE_DIR", "EGL_DRIVERS_PATH", "EGL_DRIVER",     // Mesa, EGL
    "GBM_BACKENDS_PATH", "GBM_BACKEND", "LIBVA_DRIVERS_PATH", "LIBVA_DRIVER_NAME",                // GBM, VA-API
    "VDPAU_DRIVER_PATH", "VDPAU_DRIVER",                                                          // VDPAU
    "XLOCALEDIR", "XCOMPOSEFILE", "XCOMPOSECACHE", "XCURSOR_PATH",                                // X libraries
    "XKB_CONFIG_ROOT", "XKB_CONFIG_EXTRA_PATH",                                                   // xkbcommon
    "GCONV_PATH", "LOCPATH",                                                                      // the C library
};

std::vector<std::string> removedNames;

bool plainName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == ';';
}

}  // namespace

bool windowSystemOverride(std::string_view name) {
    if (name == "QT_QPA_PLATFORM") return false;
    for (std::string_view p : PREFIXES)
        if (startsWith(name, p)) return true;
    for (std::string_view n : NAMES)
        if (name == n) return true;
    return false;
}

std::string platformNameOnly(std::string_view value) {
    std::string_view name = value.substr(0, value.find(':'));
    if (name.empty()) return {};
    for (char c : name)
        if (!plainName(c)) return {};
    return std::string(name);
}

std::vector<std::string> dropWindowSystemOverrides() {
    std::vector<std::string> names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view e(*entry);
        std::string_view name = e.substr(0, e.find('='));
        if (windowSystemOverride(name)) names.emplace_back(name);
    }
    for (const std::string& name : names) ::unsetenv(name.c_str());
    if (const char* platform = std::getenv("QT_QPA_PLATFORM")) {
        const std::string kept = platformNameOnly(platform);
        if (kept != platform) {
            names.emplace_back("QT_QPA_PLATFORM");
            if (kept.empty()) ::unsetenv("QT_QPA_PLATFORM");
            else ::setenv("QT_QPA_PLATFORM", kept.c_str(), 1);
        }
    }
    removedNames.insert(removedNames.end(), names.begin(), names.end());
    return names;
}

const std::vector<std::string>& removedWindowSystemOverrides() { return removedNames; }

}  // namespace vntr::base
