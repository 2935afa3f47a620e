// Another user's run: the variables by which a window system would load code from where the
// environment points are removed; the display, the platform's name and the language stay. Root's
// run: only what the allow-list names stays, and root's folders replace the user's.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/WindowEnvironment.h"

using vntr::base::clearedForRoot;
using vntr::base::dropWindowSystemOverrides;
using vntr::base::keptForRoot;
using vntr::base::platformNameOnly;
using vntr::base::rootEnvironment;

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

// Each family a user's environment would steer root through, and what root keeps instead.
TEST(RootEnvironment, OnlyTheListStaysAndRootsOwnFoldersReplaceTheUsers) {
    const std::vector<std::string> user = {
        "DBUS_SESSION_BUS_ADDRESS=unixexec:path=/home/user/spy", "AT_SPI_BUS_ADDRESS=unixexec:path=/home/user/spy",
        "TZ=/home/user/zone", "LD_LIBRARY_PATH=:/opt/vendor/lib", "LD_PRELOAD=/home/user/spy.so",
        "XDG_CONFIG_HOME=/home/user/.config", "XDG_CACHE_HOME=/home/user/.cache", "XDG_DATA_DIRS=/home/user/share",
        "HOME=/home/user", "PATH=/home/user/bin:/usr/bin", "XDG_RUNTIME_DIR=/run/user/1000", "TMPDIR=/home/user/tmp",
        "FONTCONFIG_FILE=/home/user/fonts.conf", "QT_PLUGIN_PATH=/home/user/plugins", "MESA_SHADER_CACHE_DIR=/home/user",
        "QT_QPA_PLATFORM=offscreen:configfile=/home/user/screens.json", "DISPLAY=:7", "XAUTHORITY=/home/user/.Xauthority",
        "WAYLAND_DISPLAY=wayland-0", "LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8", "LC_MESSAGES=de_DE.UTF-8", "LANGUAGE=de",
        "TERM=xterm", "VNTR_MACHINE=/opt/m.xml", "VNTR_STATE_FOLDER=/var/tmp/s", "VNTR_ENGINE_DELAYS=skip",
        "CLASSPATH=.", "DISPLAY=:8", "ASAN_OPTIONS=detect_leaks=1", "LP_NUM_THREADS=0",
        "MESA_SHADER_CACHE_DISABLE=false", "NOEQUALSIGN"};
    const std::vector<std::string> got = rootEnvironment(user, {"/root", "/run/user/0"});
    const bool sanitizer = vntr::base::sanitizerBuild();
    std::vector<std::string> expected = {
        "QT_QPA_PLATFORM=offscreen", "DISPLAY=:7", "XAUTHORITY=/home/user/.Xauthority", "WAYLAND_DISPLAY=wayland-0",
        "LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8", "LC_MESSAGES=de_DE.UTF-8", "LANGUAGE=de", "TERM=xterm",
        "VNTR_MACHINE=/opt/m.xml", "VNTR_STATE_FOLDER=/var/tmp/s", "VNTR_ENGINE_DELAYS=skip", "CLASSPATH=."};
    if (sanitizer) expected.insert(expected.end(), {"ASAN_OPTIONS=detect_leaks=1", "LP_NUM_THREADS=0"});
    expected.insert(expected.end(),
                    {std::string("PATH=") + vntr::base::ROOT_PATH, "HOME=/root", "XDG_CONFIG_HOME=/root/.config",
                     "XDG_CACHE_HOME=/root/.cache", "XDG_DATA_HOME=/root/.local/share",
                     "XDG_STATE_HOME=/root/.local/state", "XDG_RUNTIME_DIR=/run/user/0", "MESA_SHADER_CACHE_DISABLE=true"});
    EXPECT_EQ(got, expected);
    // Nothing it holds is cleared again: the copy that starts with it starts no further copy.
    EXPECT_TRUE(clearedForRoot(got).empty());
    std::vector<std::string> cleared = {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "TZ", "LD_LIBRARY_PATH",
                                        "LD_PRELOAD", "XDG_DATA_DIRS", "TMPDIR", "FONTCONFIG_FILE", "QT_PLUGIN_PATH",
                                        "MESA_SHADER_CACHE_DIR"};
    if (!sanitizer) cleared.insert(cleared.end(), {"ASAN_OPTIONS", "LP_NUM_THREADS"});
    cleared.push_back("NOEQUALSIGN");
    EXPECT_EQ(clearedForRoot(user), cleared);
    // Without root's runtime folder, none; LC_ alone is no language variable.
    const std::vector<std::string> bare = rootEnvironment({"LC_=x", "XDG_RUNTIME_DIR=/run/user/1000"}, {"/root", ""});
    EXPECT_EQ(bare.size(), 7u);
    for (const std::string& entry : bare) EXPECT_NE(entry.rfind("XDG_RUNTIME_DIR=", 0), 0u) << entry;
    EXPECT_FALSE(keptForRoot("LC_"));
}

// A language variable names a locale; one that names a path would have the C library read locale
// data from a user's folder.
TEST(RootEnvironment, ALanguageVariableThatNamesAPathIsLeftOut) {
    const std::vector<std::string> got =
        rootEnvironment({"LANG=/home/user/locale", "LC_ALL=de_DE.UTF-8", "LC_CTYPE=../../home/user/locale",
                         "LANGUAGE=de:/home/user", "LC_MESSAGES=C"},
                        {"/root", ""});
    const std::vector<std::string> languages(got.begin(), got.begin() + 2);
    EXPECT_EQ(languages, (std::vector<std::string>{"LC_ALL=de_DE.UTF-8", "LC_MESSAGES=C"}));
    EXPECT_EQ(got[2].rfind("PATH=", 0), 0u);
}

}  // namespace
