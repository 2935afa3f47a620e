// The variables by which a window system would load code from where the environment points are
// removed; the display, the platform's name and the language stay.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/WindowEnvironment.h"

using vntr::base::dropWindowSystemOverrides;
using vntr::base::platformNameOnly;

namespace {

TEST(WindowEnvironment, PluginAndDriverPathsGoTheDisplayAndLanguageStay) {
    const std::vector<std::string> removed = {
        "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_STYLE_OVERRIDE", "QT_QPA_PLATFORMTHEME",
        "QT_QPA_GENERIC_PLUGINS", "QT_IM_MODULE", "QT_XCB_GL_INTEGRATION", "QML2_IMPORT_PATH", "QML_IMPORT_PATH",
        "LD_PRELOAD", "LD_LIBRARY_PATH", "GTK_PATH", "GTK_MODULES", "GTK_IM_MODULE_FILE", "GDK_PIXBUF_MODULE_FILE",
        "GIO_EXTRA_MODULES", "GIO_MODULE_DIR", "FONTCONFIG_FILE", "FONTCONFIG_PATH", "LIBGL_DRIVERS_PATH",
        "__EGL_VENDOR_LIBRARY_DIRS", "__GLX_VENDOR_LIBRARY_NAME", "VK_ICD_FILENAMES", "GBM_BACKENDS_PATH",
        "MESA_LOADER_DRIVER_OVERRIDE", "XDG_DATA_DIRS", "XLOCALEDIR", "GCONV_PATH"};
    const std::vector<std::pair<std::string, std::string>> kept = {
        {"DISPLAY", ":7"}, {"XAUTHORITY", "/root/.Xauthority"}, {"WAYLAND_DISPLAY", "wayland-0"},
        {"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}, {"LANGUAGE", "de"}, {"HOME", "/root"},
        {"QT_QPA_PLATFORM", "xcb"}};
    for (const auto& name : removed) ::setenv(name.c_str(), "/home/user/planted", 1);
    for (const auto& [name, value] : kept) ::setenv(name.c_str(), value.c_str(), 1);

    std::vector<std::string> said = dropWindowSystemOverrides();
    for (const auto& name : removed) {
        EXPECT_EQ(std::getenv(name.c_str()), nullptr) << name;
        EXPECT_NE(std::find(said.begin(), said.end(), name), said.end()) << name;
    }
    for (const auto& [name, value] : kept) {
        ASSERT_NE(std::getenv(name.c_str()), nullptr) << name;
        EXPECT_EQ(std::getenv(name.c_str()), value) << name;
        EXPECT_EQ(std::find(said.begin(), said.end(), name), said.end()) << name;
    }
    EXPECT_TRUE(dropWindowSystemOverrides().empty()) << "nothing is left to remove";
}

TEST(WindowEnvironment, ThePlatformKeepsItsNameOnly) {
    EXPECT_EQ(platformNameOnly("xcb"), "xcb");
    EXPECT_EQ(platformNameOnly("wayland;xcb"), "wayland;xcb");
    EXPECT_EQ(platformNameOnly("offscreen:configfile=/home/user/screens.json"), "offscreen");
    EXPECT_EQ(platformNameOnly("../../home/user/platform"), "");
    EXPECT_EQ(platformNameOnly(":x"), "");

    ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=/home/user/screens.json", 1);
    EXPECT_EQ(dropWindowSystemOverrides(), std::vector<std::string>{"QT_QPA_PLATFORM"});
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen");
    ::setenv("QT_QPA_PLATFORM", "/home/user/platform", 1);
    dropWindowSystemOverrides();
    EXPECT_EQ(std::getenv("QT_QPA_PLATFORM"), nullptr);
}

}  // namespace
