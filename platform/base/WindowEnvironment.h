#pragma once
// The environment a program of the installation runs with.
//
// Run as root, it keeps only what it needs (sudo's env_reset, as an allow-list): everything a user
// hands down can start code or steer writes (a D-Bus address naming a program, a cache folder that
// links into a root folder, a fonts.conf, a zone file, the loader's variables), and no list of what
// to remove can name it all. Kept as they are: the display, the language, a zone's name in TZ, TERM
// and the program's own documented variables; set whatever the environment held: a fixed PATH, and
// HOME and the XDG folders to root's own. Everything else goes, before any thread starts and before
// anything is loaded. Most of it nothing has read yet, and the process clears it itself; when a
// variable that the loader, the C library or a library's constructor read before main is present
// (STEERING), the program starts itself again without it instead, so that the loader, which keeps
// what it read, searches no user's folder for a later dlopen. The list is in docs/desktop.md.
//
// Run as another user, only the variables by which a window system (Qt, and what it loads: platform,
// style and theme plugins, input methods, GTK and GLib modules, fontconfig, the GL, EGL and Vulkan
// drivers, X's locale and compose data) takes code from where the environment points are removed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vntr::base {

// Root keeps these variables with their values (QT_QPA_PLATFORM and TZ as keptValueForRoot says),
// and every variable whose name starts with one of ROOT_KEPT_PREFIXES.
inline constexpr std::string_view ROOT_KEPT[] = {
    "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",  // the display
    "LANG", "LANGUAGE", "TERM",                                      // the language, the terminal
    "TZ",                                                            // a zone's name, for the event log
    "VNTR_MACHINE",                                                  // the machine description
    "VNTR_STATE_FOLDER", "VNTR_ENGINE_DELAYS", "VNTR_DISPLAY_SECONDS",  // the switches for tests
    "CLASSPATH",                                                     // snaplaunch asks whether it is set
};
inline constexpr std::string_view ROOT_KEPT_PREFIXES[] = {"LC_"};
// The platforms root keeps in QT_QPA_PLATFORM: those that draw on the person's own screen, and the
// tests' offscreen. Any other (vnc serves the window on the network, linuxfb and eglfs take the
// console) drops the variable, and a list holding one too.
inline constexpr std::string_view ROOT_PLATFORMS[] = {"xcb", "wayland", "wayland-egl", "offscreen"};
// The longest TZ root keeps.
inline constexpr std::size_t ZONE_LONGEST = 256;
// Root gets these set to its own, whatever the environment held (XDG_RUNTIME_DIR only when root's
// own folder exists). Mesa's shader cache is off: its few shaders are compiled in no time, and an
// installation's runs in the tests would otherwise write into root's real home.
inline constexpr std::string_view ROOT_SET[] = {"PATH",           "HOME",           "XDG_CONFIG_HOME",
                                                "XDG_CACHE_HOME", "XDG_DATA_HOME",  "XDG_STATE_HOME",
                                                "XDG_RUNTIME_DIR", "MESA_SHADER_CACHE_DISABLE"};
inline constexpr const char* ROOT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
// What was read before main, so that clearing it in the running process comes too late: the
// loader's (every LD_*), the C library's tunables (GLIBC_TUNABLES, and the MALLOC_* names it takes
// for them), the C++ library's (GLIBCXX_TUNABLES, read by its constructors), the GL dispatch
// libraries' that the video module links (their constructors read __GL_*, __GLVND_* and the GLX
// vendor's name; EGL's vendor files beside them), and the rest of what the C library refuses to a
// set-id program, which a library's constructor could read (conversion modules, locale and zone
// folders, the resolver's, the temporary folder).
inline constexpr std::string_view STEERING_PREFIXES[] = {"LD_",  "GLIBC_",   "GLIBCXX_", "MALLOC_",
                                                         "__GL_", "__GLVND_", "__GLX_",   "__EGL_"};
inline constexpr std::string_view STEERING[] = {"GCONV_PATH",  "GETCONF_DIR", "HOSTALIASES",      "LOCALDOMAIN",
                                                "LOCPATH",     "NIS_PATH",    "NLSPATH",          "RESOLV_HOST_CONF",
                                                "RES_OPTIONS", "TMPDIR",      "TZDIR"};
// The sanitizer runtimes read the environment the process started with (/proc/self/environ)
// whenever they look, at start and when they report: in the sanitizer builds, their own variables
// that the builds do not keep, and a PATH other than ROOT_PATH (where they look for a symbolizer),
// steer too.
inline constexpr std::string_view SANITIZER_STEERING[] = {
    "ASAN_ACTIVATION_OPTIONS", "ASAN_SYMBOLIZER_PATH", "LSAN_SYMBOLIZER_PATH", "UBSAN_SYMBOLIZER_PATH",
    "TSAN_SYMBOLIZER_PATH",    "MSAN_OPTIONS",         "MSAN_SYMBOLIZER_PATH", "SANCOV_OPTIONS"};
// The log shows a variable's name only when it is made of letters, digits and '_' and is at most
// LOGGED_NAME_LONGEST long: a name may hold any byte but '=', and a line feed, a carriage return or
// another control character in it would start or hide a line of root's log. It counts the others.
inline constexpr std::size_t LOGGED_NAME_LONGEST = 128;
// What the program sets for the copy it starts again: the names it cleared that the log shows, at
// most CLEARED_LIST_NAMES of them in at most CLEARED_LIST_BYTES, then "+N" for the rest (those past
// the bounds and those the log does not show). Cleared again by that copy.
inline constexpr const char* CLEARED_VARIABLE = "VNTR_ENVIRONMENT_CLEARED";
inline constexpr std::size_t CLEARED_LIST_NAMES = 64;
inline constexpr std::size_t CLEARED_LIST_BYTES = 4096;
// The sanitizer runtimes' options and what the test script sets beside them: kept in the sanitizer
// builds only, whose tests start the programs as root; the release program never keeps them.
inline constexpr std::string_view SANITIZER_KEPT[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS",
                                                      "LP_NUM_THREADS"};
// Whether this build keeps SANITIZER_KEPT.
bool sanitizerBuild();

// Whether root keeps a variable of this name (with its value, or set to root's own).
bool keptForRoot(std::string_view name);
// The value root keeps of a variable it keeps as it is: `value`, QT_QPA_PLATFORM cut to its
// platform's name; none for a name root does not keep or sets to its own, a language variable
// whose value holds a "/" (a path to locale data), a QT_QPA_PLATFORM off ROOT_PLATFORMS, and a TZ
// that does not name a zone (checked as sudo checks it: after a leading ':', no "/" first, no "..",
// only letters, digits and "_+-/.,:<>", at most ZONE_LONGEST).
std::optional<std::string> keptValueForRoot(std::string_view name, std::string_view value);
// Whether root keeps `entry` ("NAME=value") as it is: a kept name with the value root keeps of it,
// or a name root sets to its own.
bool keptAsItIsForRoot(std::string_view entry);
// Whether a variable read before main is set in `entry` ("NAME=value"): the program then starts
// again without it.
bool steersTheStart(std::string_view entry);

// Root's own folders, as HOME and the XDG variables get them.
struct RootFolders {
    std::string home;     // from the password database; below the state folder when the switches
                          // for tests name one and are honoured, so that a test's runs leave
                          // nothing in root's real home
    std::string runtime;  // /run/user/0 when it is root's own, else ""
};
RootFolders rootFolders();

// Root's environment made from `environment` ("NAME=value" entries, in order): the kept entries
// (the first of a name, with keptValueForRoot's value), then PATH, HOME and the XDG folders from
// `folders`.
std::vector<std::string> rootEnvironment(const std::vector<std::string>& environment, const RootFolders& folders);
// The names in `environment` that root does not keep as they are (cleared, or cut like
// QT_QPA_PLATFORM), in order, each once; a name root sets to its own is not among them.
std::vector<std::string> clearedForRoot(const std::vector<std::string>& environment);
// The environment of the copy started again from `environment`: the kept entries, ROOT_PATH and
// CLEARED_VARIABLE, taking no more room than `environment` did (the kernel accepted that), so
// that the copy starts whatever the environment held. The copy sets root's folders itself.
std::vector<std::string> restartEnvironment(const std::vector<std::string>& environment);

// First thing in main, before any thread starts or anything is loaded. Run as root: a process whose
// environment holds a variable that steers the start starts `/proc/self/exe` again with the same
// arguments and restartEnvironment (it does not return then); otherwise its environment is set to
// rootEnvironment in place (/proc/PID/environ still shows what it was started with). Run as
// another user: dropWindowSystemOverrides. Returns "" or, when the program could not start again,
// why (the caller ends then).
std::string startWithProgramEnvironment(char** argv);

// Whether a variable of this name is removed (another user's run).
bool windowSystemOverride(std::string_view name);

// QT_QPA_PLATFORM's value as kept: the platform's name (or a list of names, "wayland;xcb") without
// its options; "" when it is not a plain name, and the variable then goes too.
std::string platformNameOnly(std::string_view value);

// Removes the variables from this process's environment and cuts QT_QPA_PLATFORM; the names removed
// (or cut), in the environment's order. Also kept for the log (removedWindowSystemOverrides), which
// for root names what startWithProgramEnvironment cleared or cut: each name the log shows (see
// LOGGED_NAME_LONGEST) once, then "and N more" for the names it does not show and, after a start
// again, those the copy was not given.
std::vector<std::string> dropWindowSystemOverrides();
std::vector<std::string> removedWindowSystemOverrides();

}  // namespace vntr::base
