#include "base/WindowEnvironment.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unordered_set>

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

// For the log: the names it shows, and how many more went.
std::vector<std::string> removedNames;
size_t removedUnshown = 0;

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

bool setForRoot(std::string_view name) {
    return std::find(std::begin(ROOT_SET), std::end(ROOT_SET), name) != std::end(ROOT_SET);
}

bool asciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether the log shows a name as it is. A name may hold any byte but '=': a line feed, a carriage
// return or another control character would start or hide a line of root's log, so only a name's
// own characters are shown, and only a name of a plausible length. The rest are counted.
bool shownInLog(std::string_view name) {
    if (name.empty() || name.size() > LOGGED_NAME_LONGEST) return false;
    for (char c : name)
        if (!asciiAlnum(c) && c != '_') return false;
    return true;
}

// Adds a name to the log's list, once, or counts it when the log does not show it.
void noteRemoved(std::string name, std::unordered_set<std::string>& said) {
    if (!shownInLog(name)) ++removedUnshown;
    else if (said.insert(name).second) removedNames.push_back(std::move(name));
}

// A zone's name or a POSIX rule, not a file: the C library reads a zone file below its own zone
// folder only.
bool zoneName(std::string_view tz) {
    if (tz.size() > ZONE_LONGEST) return false;
    if (!tz.empty() && tz[0] == ':') tz.remove_prefix(1);
    if ((!tz.empty() && tz[0] == '/') || tz.find("..") != std::string_view::npos) return false;
    for (char c : tz)
        if (!asciiAlnum(c) && std::string_view("_+-/.,:<>").find(c) == std::string_view::npos)
            return false;
    return true;
}

// The entries root keeps as they are, the first of each name, with the values root keeps.
std::vector<std::string> keptEntries(const std::vector<std::string>& environment) {
    std::vector<std::string> kept, names;
    for (const std::string& entry : environment) {
        const size_t eq = entry.find('=');
        const std::string_view name = nameOf(entry);
        if (eq == std::string::npos || !keptForRoot(name) || onList(name, names)) continue;
        names.emplace_back(name);
        if (const std::optional<std::string> value = keptValueForRoot(name, std::string_view(entry).substr(eq + 1)))
            kept.push_back(std::string(name) + "=" + *value);
    }
    return kept;
}

// What root sets to its own.
std::vector<std::string> setEntries(const RootFolders& folders) {
    std::vector<std::string> set = {std::string("PATH=") + ROOT_PATH,
                                    "HOME=" + folders.home,
                                    "XDG_CONFIG_HOME=" + folders.home + "/.config",
                                    "XDG_CACHE_HOME=" + folders.home + "/.cache",
                                    "XDG_DATA_HOME=" + folders.home + "/.local/share",
                                    "XDG_STATE_HOME=" + folders.home + "/.local/state"};
    if (!folders.runtime.empty()) set.push_back("XDG_RUNTIME_DIR=" + folders.runtime);
    set.push_back("MESA_SHADER_CACHE_DISABLE=true");
    return set;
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

std::optional<std::string> keptValueForRoot(std::string_view name, std::string_view value) {
    if (!keptForRoot(name) || setForRoot(name)) return std::nullopt;
    // A language variable that names a path would have the C library read locale data from
    // wherever it points: root keeps only a locale's name.
    if ((name == "LANG" || name == "LANGUAGE" || startsWith(name, "LC_")) && value.find('/') != std::string_view::npos)
        return std::nullopt;
    if (name == "QT_QPA_PLATFORM") {
        std::string platform = platformNameOnly(value);
        if (platform.empty()) return std::nullopt;
        for (size_t at = 0; at <= platform.size();) {
            const size_t end = std::min(platform.find(';', at), platform.size());
            if (std::find(std::begin(ROOT_PLATFORMS), std::end(ROOT_PLATFORMS),
                          std::string_view(platform).substr(at, end - at)) == std::end(ROOT_PLATFORMS))
                return std::nullopt;
            at = end + 1;
        }
        return platform;
    }
    if (name == "TZ" && !zoneName(value)) return std::nullopt;
    return std::string(value);
}

bool keptAsItIsForRoot(std::string_view entry) {
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view name = entry.substr(0, eq), value = entry.substr(eq + 1);
    if (setForRoot(name)) return true;
    const std::optional<std::string> kept = keptValueForRoot(name, value);
    return kept && *kept == value;
}

bool steersTheStart(std::string_view entry) {
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view name = entry.substr(0, eq);
    for (std::string_view p : STEERING_PREFIXES)
        if (startsWith(name, p)) return true;
    for (std::string_view n : STEERING)
        if (name == n) return true;
    if (sanitizerBuild()) {
        for (std::string_view n : SANITIZER_STEERING)
            if (name == n) return true;
        if (name == "PATH" && entry.substr(eq + 1) != ROOT_PATH) return true;
    }
    return false;
}

RootFolders rootFolders() {
    RootFolders folders;
    // A test's state folder, honoured only where the switches are: root's folders follow it, made
    // there as the state folder's own levels are, so that Qt and fontconfig write nothing into
    // root's real home during the tests.
    if (const char* state = stateFolderFrom(testSwitch(STATE_FOLDER_VARIABLE))) {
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
    std::vector<std::string> kept = keptEntries(environment);
    for (std::string& entry : setEntries(folders)) kept.push_back(std::move(entry));
    return kept;
}

std::vector<std::string> clearedForRoot(const std::vector<std::string>& environment) {
    std::vector<std::string> cleared;
    std::unordered_set<std::string_view> seen;
    for (const std::string& entry : environment) {
        const std::string_view name = nameOf(entry);
        // Only the first of a name counts (the later ones of a kept name are never read).
        if (!seen.insert(name).second || keptAsItIsForRoot(entry)) continue;
        cleared.emplace_back(name);
    }
    return cleared;
}

std::vector<std::string> restartEnvironment(const std::vector<std::string>& environment) {
    // The kernel counts each entry with its end and its pointer, and the file name: "/proc/self/exe"
    // may be longer than the name the program was started by.
    const auto room = [](const std::string& entry) { return entry.size() + 1 + sizeof(char*); };
    size_t left = 0;
    for (const std::string& entry : environment) left += room(entry);
    std::vector<std::string> copy = keptEntries(environment);
    for (const std::string& entry : copy) left -= room(entry);  // each no longer than the entry it came from
    left -= std::min<size_t>(left, 16);
    const auto take = [&](std::string entry) {
        if (room(entry) > left) return false;
        left -= room(entry);
        copy.push_back(std::move(entry));
        return true;
    };
    // Where the sanitizer runtimes look for a symbolizer; the copy sets it anyway.
    take(std::string("PATH=") + ROOT_PATH);
    // Only names the log shows; the others are counted with the rest.
    std::vector<std::string> names;
    size_t unshown = 0;
    for (const std::string& n : clearedForRoot(environment)) {
        if (n == CLEARED_VARIABLE) continue;
        if (shownInLog(n)) names.push_back(n);
        else ++unshown;
    }
    const std::string head = std::string(CLEARED_VARIABLE) + "=";
    const size_t countRoom = 2 + 20;  // ",+" and the count of the rest
    if (room(head) + countRoom > left) return copy;
    const size_t bound = std::min(CLEARED_LIST_BYTES, left - room(head) - countRoom);
    std::string list;
    size_t listed = 0;
    for (; listed < names.size() && listed < CLEARED_LIST_NAMES; ++listed) {
        if (list.size() + (list.empty() ? 0 : 1) + names[listed].size() > bound) break;
        list += (list.empty() ? "" : ",") + names[listed];
    }
    if (const size_t rest = names.size() - listed + unshown; rest > 0)
        list += (list.empty() ? "+" : ",+") + std::to_string(rest);
    take(head + list);
    return copy;
}

std::string startWithProgramEnvironment(char** argv) {
    if (::geteuid() != 0) {
        dropWindowSystemOverrides();
        return {};
    }
    const std::vector<std::string> environment = currentEnvironment();
    bool steered = false;
    for (const std::string& entry : environment) steered = steered || steersTheStart(entry);
    if (steered) {
        // Nothing is looked up yet (the password database may load libraries): the copy sets root's
        // folders.
        std::vector<std::string> copy = restartEnvironment(environment);
        std::vector<char*> envp;
        for (std::string& entry : copy) envp.push_back(entry.data());
        envp.push_back(nullptr);
        ::execve("/proc/self/exe", argv, envp.data());
        return std::string("the program cannot start again without the variables root does not keep (") +
               std::strerror(errno) + ")";
    }
    // For the log: the names an earlier copy cleared, then this one's.
    std::unordered_set<std::string> said;
    for (const std::string& entry : environment) {
        if (nameOf(entry) != CLEARED_VARIABLE || entry.size() == nameOf(entry).size()) continue;
        const std::string carried = entry.substr(std::strlen(CLEARED_VARIABLE) + 1);
        for (size_t at = 0; at < carried.size();) {
            const size_t end = std::min(carried.find(',', at), carried.size());
            std::string name = carried.substr(at, end - at);
            at = end + 1;
            size_t more = 0;
            if (name.size() > 1 && name[0] == '+' &&
                std::from_chars(name.data() + 1, name.data() + name.size(), more).ptr == name.data() + name.size())
                removedUnshown += more;
            else
                noteRemoved(std::move(name), said);
        }
        break;
    }
    for (std::string& name : clearedForRoot(environment))
        if (name != CLEARED_VARIABLE) noteRemoved(std::move(name), said);
    // This process's environment: what root keeps, then root's folders, looked up with nothing
    // else left to steer the lookup.
    const auto set = [](const std::string& entry) {
        const size_t eq = entry.find('=');
        ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    };
    const std::vector<std::string> kept = keptEntries(environment);
    ::clearenv();
    for (const std::string& entry : kept) set(entry);
    for (const std::string& entry : setEntries(rootFolders())) set(entry);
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
    std::unordered_set<std::string> said(removedNames.begin(), removedNames.end());
    for (const std::string& name : names) noteRemoved(name, said);
    return names;
}

std::vector<std::string> removedWindowSystemOverrides() {
    std::vector<std::string> names = removedNames;
    if (removedUnshown > 0) names.push_back("and " + std::to_string(removedUnshown) + " more");
    return names;
}

}  // namespace vntr::base
