#include "base/WindowEnvironment.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/StateFolder.h"
#include "base/TestSwitches.h"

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

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool onList(std::string_view name, const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

// A folder of root's that nobody else can write, or nothing.
bool rootsOwnFolder(const char* path) {
    struct stat st{};
    return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 022) == 0;
}

}  // namespace

bool sanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

bool keptForRoot(std::string_view name) {
    for (std::string_view n : ROOT_KEPT)
        if (name == n) return true;
    for (std::string_view p : ROOT_KEPT_PREFIXES)
        if (startsWith(name, p) && name.size() > p.size()) return true;
    for (std::string_view n : ROOT_SET)
        if (name == n) return true;
    if (sanitizerBuild())
        for (std::string_view n : SANITIZER_KEPT)
            if (name == n) return true;
    return false;
}

RootFolders rootFolders() {
    RootFolders folders;
    // A test's state folder, honoured only where the switches are: root's folders follow it, made
    // there as the state folder's own levels are, so that Qt and fontconfig write nothing into
    // root's real home during the tests.
    if (const char* state = testSwitch(STATE_FOLDER_VARIABLE); state != nullptr && state[0] == '/') {
        const std::filesystem::path home = std::filesystem::path(state).lexically_normal() / "home";
        if (makeFolder(home, std::filesystem::path(state).lexically_normal(), true).empty()) folders.home = home.string();
    }
    if (folders.home.empty()) {
        const passwd* root = ::getpwuid(0);
        folders.home = root != nullptr && root->pw_dir != nullptr && root->pw_dir[0] == '/' ? root->pw_dir : "/root";
    }
    if (rootsOwnFolder("/run/user/0")) folders.runtime = "/run/user/0";
    return folders;
}

std::vector<std::string> rootEnvironment(const std::vector<std::string>& environment, const RootFolders& folders) {
    std::vector<std::string> kept, names;
    for (const std::string& entry : environment) {
        const std::string_view name = nameOf(entry);
        if (entry.find('=') == std::string::npos || !keptForRoot(name) || onList(name, names)) continue;
        names.emplace_back(name);
        bool set = false;
        for (std::string_view n : ROOT_SET) set = set || name == n;
        if (set) continue;
        // A language variable that names a path would have the C library read locale data from
        // wherever it points: root keeps only a locale's name.
        if ((name == "LANG" || name == "LANGUAGE" || startsWith(name, "LC_")) &&
            entry.find('/', name.size() + 1) != std::string::npos)
            continue;
        if (name == "QT_QPA_PLATFORM") {
            const std::string platform = platformNameOnly(std::string_view(entry).substr(name.size() + 1));
            if (!platform.empty()) kept.push_back("QT_QPA_PLATFORM=" + platform);
            continue;
        }
        kept.push_back(entry);
    }
    kept.push_back(std::string("PATH=") + ROOT_PATH);
    kept.push_back("HOME=" + folders.home);
    kept.push_back("XDG_CONFIG_HOME=" + folders.home + "/.config");
    kept.push_back("XDG_CACHE_HOME=" + folders.home + "/.cache");
    kept.push_back("XDG_DATA_HOME=" + folders.home + "/.local/share");
    kept.push_back("XDG_STATE_HOME=" + folders.home + "/.local/state");
    if (!folders.runtime.empty()) kept.push_back("XDG_RUNTIME_DIR=" + folders.runtime);
    kept.push_back("MESA_SHADER_CACHE_DISABLE=true");
    return kept;
}

std::vector<std::string> clearedForRoot(const std::vector<std::string>& environment) {
    std::vector<std::string> cleared;
    for (const std::string& entry : environment) {
        const std::string_view name = nameOf(entry);
        if (entry.find('=') != std::string::npos && keptForRoot(name)) continue;
        if (!onList(name, cleared)) cleared.emplace_back(name);
    }
    return cleared;
}

std::string startWithProgramEnvironment(char** argv) {
    if (::geteuid() != 0) {
        dropWindowSystemOverrides();
        return {};
    }
    const std::vector<std::string> environment = currentEnvironment();
    // The names an earlier copy cleared, for the log.
    std::string carried;
    for (const std::string& entry : environment)
        if (nameOf(entry) == CLEARED_VARIABLE) carried = entry.substr(std::strlen(CLEARED_VARIABLE) + 1);
    const std::vector<std::string> cleared = clearedForRoot(environment);
    // The copy's environment holds nothing it clears but the names: it starts no further copy.
    bool restart = false;
    for (const std::string& n : cleared) restart = restart || n != CLEARED_VARIABLE;
    if (restart) {
        // Nothing is looked up yet (the password database may load libraries): the copy sets root's
        // folders.
        std::vector<std::string> kept;
        for (const std::string& entry : environment) {
            const std::string_view name = nameOf(entry);
            if (entry.find('=') != std::string::npos && keptForRoot(name)) kept.push_back(entry);
        }
        // Only a name's own characters: they go into the log.
        std::string names;
        for (const std::string& n : cleared) {
            if (n == CLEARED_VARIABLE) continue;
            std::string plain;
            for (char c : n)
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') plain += c;
            if (!plain.empty()) names += (names.empty() ? "" : ",") + plain;
        }
        kept.push_back(std::string(CLEARED_VARIABLE) + "=" + names);
        std::vector<char*> envp;
        for (std::string& entry : kept) envp.push_back(entry.data());
        envp.push_back(nullptr);
        ::execve("/proc/self/exe", argv, envp.data());
        return std::string("the program cannot start again without the variables root does not keep (") +
               std::strerror(errno) + ")";
    }
    // This copy's environment: what root keeps, with root's folders.
    for (size_t at = 0; at < carried.size();) {
        const size_t end = std::min(carried.find(',', at), carried.size());
        std::string name = carried.substr(at, end - at);
        bool plain = !name.empty();
        for (char c : name) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        if (plain && !onList(name, removedNames)) removedNames.push_back(std::move(name));
        at = end + 1;
    }
    const std::vector<std::string> kept = rootEnvironment(environment, rootFolders());
    ::clearenv();
    for (const std::string& entry : kept) {
        const size_t eq = entry.find('=');
        ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
    return {};
}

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
