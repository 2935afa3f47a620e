#pragma once
// The environment a program of the installation runs with.
//
// Run as root, it keeps only what it needs (sudo's env_reset, as an allow-list): everything a user
// hands down can start code or steer writes (a D-Bus address naming a program, a cache folder that
// links into a root folder, a fonts.conf, a zone file, the loader's variables), and no list of what
// to remove can name it all. Kept as they are: the display, the language, TERM and the program's
// own documented variables; set whatever the environment held: a fixed PATH, and HOME and the XDG
// folders to root's own. Everything else goes, before any thread starts and before anything is
// loaded; when anything went, the program starts itself again with the cleaned environment, so that
// the loader, which read its variables at the start, searches no user's folder for a later dlopen.
// The list is in docs/desktop.md.
//
// Run as another user, only the variables by which a window system (Qt, and what it loads: platform,
// style and theme plugins, input methods, GTK and GLib modules, fontconfig, the GL, EGL and Vulkan
// drivers, X's locale and compose data) takes code from where the environment points are removed.

#include <string>
#include <string_view>
#include <vector>

namespace vntr::base {

// Root keeps these variables with their values (QT_QPA_PLATFORM cut by platformNameOnly), and
// every variable whose name starts with one of ROOT_KEPT_PREFIXES.
inline constexpr std::string_view ROOT_KEPT[] = {
    "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",  // the display
    "LANG", "LANGUAGE", "TERM",                                      // the language, the terminal
    "VNTR_MACHINE",                                                  // the machine description
    "VNTR_STATE_FOLDER", "VNTR_ENGINE_DELAYS",                       // the switches for tests
    "CLASSPATH",                                                     // snaplaunch asks whether it is set
};
inline constexpr std::string_view ROOT_KEPT_PREFIXES[] = {"LC_"};
// Root gets these set to its own, whatever the environment held (XDG_RUNTIME_DIR only when root's
// own folder exists). Mesa's shader cache is off: its few shaders are compiled in no time, and an
// installation's runs in the tests would otherwise write into root's real home.
inline constexpr std::string_view ROOT_SET[] = {"PATH",           "HOME",           "XDG_CONFIG_HOME",
                                                "XDG_CACHE_HOME", "XDG_DATA_HOME",  "XDG_STATE_HOME",
                                                "XDG_RUNTIME_DIR", "MESA_SHADER_CACHE_DISABLE"};
inline constexpr const char* ROOT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// What the program sets for the copy it starts again: the names it cleared, for its log. Kept (and
// removed again by that copy), and a copy that finds it set starts no further copy.
inline constexpr const char* CLEARED_VARIABLE = "VNTR_ENVIRONMENT_CLEARED";
// The sanitizer runtimes' options and what the test script sets beside them: kept in the sanitizer
// builds only, whose tests start the programs as root; the release program never keeps them.
inline constexpr std::string_view SANITIZER_KEPT[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS",
                                                      "LP_NUM_THREADS"};
// Whether this build keeps SANITIZER_KEPT.
bool sanitizerBuild();

// Whether root keeps a variable of this name (with its value, or set to root's own).
bool keptForRoot(std::string_view name);

// Root's own folders, as HOME and the XDG variables get them.
struct RootFolders {
    std::string home;     // from the password database; below the state folder when the switches
                          // for tests name one and are honoured, so that a test's runs leave
                          // nothing in root's real home
    std::string runtime;  // /run/user/0 when it is root's own, else ""
};
RootFolders rootFolders();

// Root's environment made from `environment` ("NAME=value" entries, in order): the kept entries
// (the first of a name), QT_QPA_PLATFORM cut, a language variable whose value holds a "/" (a path to
// locale data) left out, then PATH, HOME and the XDG folders from `folders`.
std::vector<std::string> rootEnvironment(const std::vector<std::string>& environment, const RootFolders& folders);
// The names in `environment` that root does not keep, in order, each once.
std::vector<std::string> clearedForRoot(const std::vector<std::string>& environment);

// First thing in main, before any thread starts or anything is loaded. Run as root: a process whose
// environment holds anything root does not keep starts `/proc/self/exe` again with the same
// arguments and the kept variables (it does not return then); otherwise the environment is set to
// rootEnvironment. Run as another user: dropWindowSystemOverrides. Returns "" or, when the program
// could not start again, why (the caller ends then).
std::string startWithProgramEnvironment(char** argv);

// Whether a variable of this name is removed (another user's run).
bool windowSystemOverride(std::string_view name);

// QT_QPA_PLATFORM's value as kept: the platform's name (or a list of names, "wayland;xcb") without
// its options; "" when it is not a plain name, and the variable then goes too.
std::string platformNameOnly(std::string_view value);

// Removes the variables from this process's environment and cuts QT_QPA_PLATFORM; the names removed
// (or cut), in the environment's order. Also kept for the log (removedWindowSystemOverrides), which
// for root names what startWithProgramEnvironment cleared.
std::vector<std::string> dropWindowSystemOverrides();
const std::vector<std::string>& removedWindowSystemOverrides();

}  // namespace vntr::base
