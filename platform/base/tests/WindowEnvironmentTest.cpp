// Another user's run: the variables by which a window system would load code from where the
// environment points are removed; the display, the platform's name and the language stay. Root's
// run: only what the allow-list names stays, and root's folders replace the user's; the program
// starts again only when something read before main was set.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/WindowEnvironment.h"

using vntr::base::clearedForRoot;
using vntr::base::dropWindowSystemOverrides;
using vntr::base::keptForRoot;
using vntr::base::platformNameOnly;
using vntr::base::restartEnvironment;
using vntr::base::rootEnvironment;
using vntr::base::steersTheStart;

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

// Names a user may give a variable (any byte but '='), that the log does not show as they are: each
// would start, hide or stretch a line of it, or pass for other names.
std::vector<std::string> oddNames() {
    return {
        "FORGED\nremoved FORGED_LINE",                          // a line feed starts a line of its own
        "HIDDEN\rremoved HIDDEN_LINE",                          // a carriage return writes over the line
        "ESCAPE\x1b[2K", "TAB\tNAME", "BELL\a", "DELETE\x7f",  // a terminal's controls
        "TWO, NAMES",                                           // passes for two names in the list
        "NAME_\xc3\xa9",                                        // beyond a name's own characters
        std::string(vntr::base::LOGGED_NAME_LONGEST + 1, 'L'),  // longer than any real name
    };
}

// Another user's run: a variable of the families goes whatever its name holds; the log counts the
// names it does not show.
TEST(WindowEnvironment, AnOddNameGoesAndTheLogOnlyCountsIt) {
    std::vector<std::string> odd;
    for (const std::string& name : oddNames()) odd.push_back("QT_" + name);
    odd.back().resize(vntr::base::LOGGED_NAME_LONGEST + 1, 'L');
    for (const std::string& name : odd) ASSERT_EQ(::setenv(name.c_str(), "/home/user/planted", 1), 0) << name;
    ::setenv("QT_A_USERS_PLUGIN_FOLDER", "/home/user/planted", 1);
    const std::vector<std::string> said = dropWindowSystemOverrides();
    for (const std::string& name : odd) {
        EXPECT_EQ(std::getenv(name.c_str()), nullptr) << name;
        EXPECT_NE(std::find(said.begin(), said.end(), name), said.end()) << name;
    }
    const std::vector<std::string> logged = vntr::base::removedWindowSystemOverrides();
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(logged.end() - 2, logged.end()),
              (std::vector<std::string>{"QT_A_USERS_PLUGIN_FOLDER", "and " + std::to_string(odd.size()) + " more"}));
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
                                        "MESA_SHADER_CACHE_DIR", "QT_QPA_PLATFORM"};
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
    // The log names each one left out.
    EXPECT_EQ(clearedForRoot({"LANG=/home/user/locale", "LC_ALL=de_DE.UTF-8", "LC_CTYPE=../../home/user/locale",
                              "LANGUAGE=de:/home/user", "LC_MESSAGES=C"}),
              (std::vector<std::string>{"LANG", "LC_CTYPE", "LANGUAGE"}));
}

// Root keeps a platform that draws on the person's own screen, and a TZ that names a zone or a rule
// (the event log's dates), not one that names a file. What it drops or cuts, the log names.
TEST(RootEnvironment, ThePlatformAndTheZoneAreKeptOnlyForWhatTheyMayName) {
    const std::string longest(vntr::base::ZONE_LONGEST, 'A');
    const struct {
        std::string entry;
        const char* kept;  // the value kept, or null
    } rows[] = {
        {"QT_QPA_PLATFORM=xcb", "xcb"},
        {"QT_QPA_PLATFORM=wayland;xcb", "wayland;xcb"},
        {"QT_QPA_PLATFORM=wayland-egl", "wayland-egl"},
        {"QT_QPA_PLATFORM=offscreen:configfile=/home/user/screens.json", "offscreen"},
        {"QT_QPA_PLATFORM=vnc", nullptr},  // the window on every address, without a password
        {"QT_QPA_PLATFORM=vnc:size=800x600", nullptr},
        {"QT_QPA_PLATFORM=xcb;vnc", nullptr},
        {"QT_QPA_PLATFORM=linuxfb", nullptr},
        {"QT_QPA_PLATFORM=eglfs", nullptr},
        {"QT_QPA_PLATFORM=minimal", nullptr},
        {"QT_QPA_PLATFORM=minimalegl", nullptr},
        {"QT_QPA_PLATFORM=xcb;", nullptr},
        {"TZ=Europe/Berlin", "Europe/Berlin"},
        {"TZ=UTC", "UTC"},
        {"TZ=EST5EDT", "EST5EDT"},
        {"TZ=CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0,M10.5.0/3"},
        {"TZ=:America/Argentina/Buenos_Aires", ":America/Argentina/Buenos_Aires"},
        {"TZ=<+0330>-3:30", "<+0330>-3:30"},
        {"TZ=" + longest, longest.c_str()},
        {"TZ=/home/u/zone", nullptr},
        {"TZ=:/tmp/z", nullptr},
        {"TZ=../../tmp/z", nullptr},
        {"TZ=Europe/../../tmp/z", nullptr},
        {"TZ=Europe/Berlin /tmp/z", nullptr},
        {"TZ=UTC\n", nullptr},
        {"TZ=" + longest + "A", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry);
        const std::string name = row.entry.substr(0, row.entry.find('='));
        const std::vector<std::string> got = rootEnvironment({row.entry}, {"/root", ""});
        const auto kept = std::find_if(got.begin(), got.end(), [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
        if (row.kept != nullptr) {
            ASSERT_NE(kept, got.end());
            EXPECT_EQ(*kept, name + "=" + row.kept);
        } else {
            EXPECT_EQ(kept, got.end());
        }
        const bool same = row.kept != nullptr && row.entry == name + "=" + row.kept;
        EXPECT_EQ(clearedForRoot({row.entry}), same ? std::vector<std::string>{} : std::vector<std::string>{name});
    }
}

// What the loader, the C library and the C++ library read before main makes the program start
// again; nothing root keeps does, nor what sudo hands down, and the copy's environment never does,
// so that it starts no further copy.
TEST(RootEnvironment, OnlyWhatWasReadBeforeMainMakesTheProgramStartAgain) {
    for (const char* entry : {"LD_LIBRARY_PATH=:/opt/vendor/lib", "LD_PRELOAD=/home/user/spy.so", "LD_AUDIT=x",
                              "LD_BIND_NOW=1", "GLIBC_TUNABLES=glibc.malloc.check=3", "MALLOC_ARENA_MAX=2",
                              "MALLOC_CHECK_=3", "GLIBCXX_TUNABLES=glibcxx.eh_pool.obj_count=0", "GCONV_PATH=/home/user",
                              "LOCPATH=/home/user", "TZDIR=/home/user", "TMPDIR=/home/user/tmp", "NLSPATH=/home/user/%N",
                              "HOSTALIASES=/home/user/hosts", "RES_OPTIONS=debug", "__GLX_VENDOR_LIBRARY_NAME=spy",
                              "__GL_SINGLETHREADED=1", "__GLVND_APP_ERROR_CHECKING=1"})
        EXPECT_TRUE(steersTheStart(entry)) << entry;
    const std::vector<std::string> sudo = {
        "SUDO_USER=user", "SUDO_UID=1000", "SUDO_GID=1000", "SUDO_COMMAND=/opt/vantrel/vntr5qelw32 -s", "USER=root",
        "LOGNAME=root", "MAIL=/var/mail/root", "SHELL=/bin/bash", "HOME=/root", "TERM=xterm",
        std::string("PATH=") + vntr::base::ROOT_PATH, "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
        "TZ=/home/user/zone", "LC_MESSAGES=/home/user/locale", "QT_QPA_PLATFORM=vnc", "LANG=de_DE.UTF-8", "DISPLAY=:0"};
    for (const std::string& entry : sudo) EXPECT_FALSE(steersTheStart(entry)) << entry;
    for (std::string_view name : vntr::base::ROOT_KEPT) EXPECT_FALSE(steersTheStart(std::string(name) + "=x")) << name;
    for (std::string_view name : vntr::base::SANITIZER_KEPT) EXPECT_FALSE(steersTheStart(std::string(name) + "=x")) << name;
    std::vector<std::string> steered = sudo;
    steered.insert(steered.end(), {"LD_PRELOAD=/home/user/spy.so", "PATH=/home/user/bin", "MALLOC_PERTURB_=1"});
    for (const std::string& entry : restartEnvironment(steered)) EXPECT_FALSE(steersTheStart(entry)) << entry;
}

// The entries' sizes as the kernel counts them, with their pointers.
size_t kernelSize(const std::vector<std::string>& environment) {
    size_t size = 0;
    for (const std::string& entry : environment) size += entry.size() + 1 + sizeof(char*);
    return size;
}

// `count` variables of a user's, each named with `length` characters, that root does not keep.
std::vector<std::string> usersOwn(size_t count, size_t length) {
    std::vector<std::string> entries;
    for (size_t i = 0; i < count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "_%04zu", i);
        entries.push_back("A_USERS_OWN_VARIABLE" + std::string(length - 20 - 5, 'X') + number + "=x");
    }
    return entries;
}

// The variable the copy gets for its log, or none.
std::optional<std::string> carriedList(const std::vector<std::string>& copy) {
    const std::string head = std::string(vntr::base::CLEARED_VARIABLE) + "=";
    for (const std::string& entry : copy)
        if (entry.rfind(head, 0) == 0) return entry.substr(head.size());
    return std::nullopt;
}

// A user's variables that root does not keep: the copy's list of them holds the first names (at
// most 64, in at most 4 KiB, in no more room than their entries left) and counts the rest. The kernel
// takes no single string over 128 KiB, and the copy's environment takes no more room than the one
// the kernel accepted.
TEST(RootEnvironment, TheCopysListOfClearedNamesIsBounded) {
    const auto with = [](std::vector<std::string> users) {
        users.insert(users.begin(), {"LD_BIND_NOW=1", "LANG=C.UTF-8"});
        return users;
    };
    const struct {
        const char* what;
        std::vector<std::string> environment;
        size_t listed, rest;
    } rows[] = {
        // 150 KB of names: the first 64 of them.
        {"4,600 names", with(usersOwn(4600, 32)), vntr::base::CLEARED_LIST_NAMES,
         4601 - vntr::base::CLEARED_LIST_NAMES},
        // 11 + 33 * 121 = 4,004 bytes; one more would take 4,125.
        {"100 names of 120 characters", with(usersOwn(100, 120)), 34, 67},
        // Each entry leaves 10 bytes more than its name takes in the list, too few for the list's
        // own name and PATH: the list holds what their room leaves (5 names of 6 in 531 bytes).
        {"5 names of 120 characters", with(usersOwn(5, 120)), 5, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<std::string> copy = restartEnvironment(row.environment);
        EXPECT_LE(kernelSize(copy) + 16, kernelSize(row.environment));
        EXPECT_EQ(copy.front(), "LANG=C.UTF-8");
        const std::optional<std::string> list = carriedList(copy);
        ASSERT_TRUE(list.has_value()) << "no list for the copy's log";
        EXPECT_LE(list->size(), vntr::base::CLEARED_LIST_BYTES + 22);
        std::string expected = "LD_BIND_NOW";
        for (size_t i = 1; i < row.listed; ++i) {
            const std::string& entry = row.environment[i + 1];
            expected += "," + entry.substr(0, entry.find('='));
        }
        EXPECT_EQ(*list, expected + ",+" + std::to_string(row.rest));
    }

    // Only names the log shows go into the list; the others are counted with the rest.
    std::vector<std::string> odd = {"LD_BIND_NOW=1", std::string(vntr::base::LOGGED_NAME_LONGEST, 'K') + "=x"};
    for (const std::string& name : oddNames()) odd.push_back(name + "=x");
    odd.push_back("NO_VALUE\nremoved FORGED_LINE");
    const std::string shown = "LD_BIND_NOW," + std::string(vntr::base::LOGGED_NAME_LONGEST, 'K');
    EXPECT_EQ(carriedList(restartEnvironment(odd)), shown + ",+" + std::to_string(odd.size() - 2));

    // What root keeps takes nearly all the room: the list shrinks to what is left.
    std::vector<std::string> full = {"LD_BIND_NOW=1", "LC_PAPER=" + std::string(120000, 'a')};
    for (const char* extra : {"", "SUDO_USER=user", "SUDO_COMMAND=/opt/vantrel/vntr5qelw32 -s -Dvntrinc.log.output=/tmp"}) {
        std::vector<std::string> environment = full;
        if (*extra != '\0') environment.emplace_back(extra);
        SCOPED_TRACE(environment.back().substr(0, 20));
        const std::vector<std::string> restarted = restartEnvironment(environment);
        EXPECT_LE(kernelSize(restarted) + 16, kernelSize(environment));
        EXPECT_EQ(restarted.front(), full[1]);
    }
}

// What the probe said, started as root with `environment`: its lines by their first word.
struct Probe {
    int status = -1;
    std::vector<std::string> env, started, removed, error;
};

Probe runProbe(std::vector<std::string> environment) {
    // The sanitizer runtimes' own settings, as the test runs with them.
    if (vntr::base::sanitizerBuild())
        for (std::string_view name : vntr::base::SANITIZER_KEPT)
            if (const char* value = std::getenv(std::string(name).c_str())) environment.push_back(std::string(name) + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int out[2];
    Probe probe;
    if (::pipe2(out, O_CLOEXEC) != 0) return probe;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* argv[] = {const_cast<char*>(VNTR_ENVIRONMENT_PROBE), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, VNTR_ENVIRONMENT_PROBE, &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    EXPECT_EQ(spawned, 0) << "the probe did not start";
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (char buffer[65536];;) {
        pollfd ready{out[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            ADD_FAILURE() << "the probe's output did not end within 60 s";
            if (spawned == 0) ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (spawned == 0) ::waitpid(pid, &probe.status, 0);
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        const size_t space = line.find(' ');
        const std::string word = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
        (word == "env" ? probe.env : word == "started" ? probe.started : word == "removed" ? probe.removed : probe.error).push_back(rest);
        at = end + 1;
    }
    return probe;
}

std::vector<std::string> namesOf(const std::vector<std::string>& entries) {
    std::vector<std::string> names;
    for (const std::string& entry : entries) names.push_back(entry.substr(0, entry.find('=')));
    std::sort(names.begin(), names.end());
    return names;
}

bool holds(const std::vector<std::string>& entries, const std::string& name) {
    return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
}

// What sudo hands down (env_reset), with a user's additions that root does not keep.
std::vector<std::string> sudoLike() {
    return {"SUDO_USER=user", "SUDO_UID=1000", "SUDO_GID=1000", "SUDO_COMMAND=/opt/vantrel/vntr5qelw32 -s",
            "USER=root", "LOGNAME=root", "MAIL=/var/mail/root", "SHELL=/bin/bash", "HOME=/home/user",
            "TERM=xterm", std::string("PATH=") + vntr::base::ROOT_PATH, "LANG=de_DE.UTF-8",
            "LC_MESSAGES=/home/user/locale", "QT_QPA_PLATFORM=vnc", "TZ=Europe/Berlin", "XDG_CONFIG_HOME=/home/user/.config"};
}

// Started as root: without anything read before main, the process clears its environment itself
// (it was started once: /proc/self/environ still shows sudo's variables); with one, it starts again
// and the copy was started with only what root keeps. Either way it runs with root's list, and its
// log names every variable that went or was cut.
TEST(RootStart, TheProgramStartsAgainOnlyWhenSomethingReadBeforeMainWasSet) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::vector<std::string> removed = {"SUDO_USER", "SUDO_UID", "SUDO_GID", "SUDO_COMMAND", "USER", "LOGNAME",
                                              "MAIL", "SHELL", "LC_MESSAGES", "QT_QPA_PLATFORM"};
    const std::vector<std::string> ownNames = {"HOME", "LANG", "MESA_SHADER_CACHE_DISABLE", "PATH", "TERM", "TZ",
                                               "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"};
    for (const char* steering : {"", "LD_LIBRARY_PATH=/nonexistent", "GLIBC_TUNABLES=glibc.malloc.perturb=0",
                                 "MALLOC_ARENA_MAX=4", "TMPDIR=/home/user/tmp"}) {
        SCOPED_TRACE(steering);
        std::vector<std::string> environment = sudoLike();
        if (*steering != '\0') environment.emplace_back(steering);
        const Probe probe = runProbe(environment);
        ASSERT_EQ(probe.status, 0) << (probe.error.empty() ? "" : probe.error[0]);
        std::vector<std::string> names = namesOf(probe.env);
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& n) {
                                       const auto& sanitizer = vntr::base::SANITIZER_KEPT;
                                       return n == "XDG_RUNTIME_DIR" ||
                                              std::find(std::begin(sanitizer), std::end(sanitizer), n) != std::end(sanitizer);
                                   }),
                    names.end());
        EXPECT_EQ(names, ownNames);
        EXPECT_TRUE(holds(probe.env, "TZ")) << "a zone's name is kept";
        std::vector<std::string> said = removed;
        if (*steering != '\0') said.push_back(std::string(steering).substr(0, std::string(steering).find('=')));
        std::vector<std::string> got = probe.removed;
        std::sort(said.begin(), said.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, said);
        if (*steering == '\0') {
            EXPECT_TRUE(holds(probe.started, "SUDO_USER")) << "started again without a cause";
        } else {
            for (const std::string& name : removed)
                EXPECT_FALSE(holds(probe.started, name)) << name << " in the copy's start";
            EXPECT_FALSE(holds(probe.started, "HOME")) << "the user's HOME in the copy's start";
            EXPECT_TRUE(holds(probe.started, vntr::base::CLEARED_VARIABLE));
        }
    }
}

// Root's log names what went with a name's own characters only, whether the process cleared its
// environment itself or started again, and whatever list of names it was handed: no line of it
// comes from a name, and the names it does not show are counted.
TEST(RootStart, TheLogShowsOnlyANamesOwnCharacters) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string longest(vntr::base::LOGGED_NAME_LONGEST, 'K');
    const struct {
        const char* what;
        std::string first;                // an entry before the user's own, or none
        std::vector<std::string> shown;  // what the log shows of it
        size_t uncounted;                // and how many more it stands for
        bool again;                      // whether the process starts again
    } rows[] = {
        {"cleared in the process", "", {}, 0, false},
        {"started again", "LD_BIND_NOW=1", {"LD_BIND_NOW"}, 0, true},
        {"a list as a copy gets it, set by a user",
         std::string(vntr::base::CLEARED_VARIABLE) + "=CARRIED,FORGED\nremoved FORGED_LINE,+2",
         {"CARRIED"},
         3,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> environment = {"A_USERS_OWN=x", longest + "=x"}, expected = row.shown;
        if (!row.first.empty()) environment.insert(environment.begin(), row.first);
        expected.insert(expected.end(), {"A_USERS_OWN", longest});
        for (const std::string& name : oddNames()) environment.push_back(name + "=x");
        environment.push_back("NO_VALUE\nremoved FORGED_LINE");
        expected.push_back("and " + std::to_string(oddNames().size() + 1 + row.uncounted) + " more");
        const Probe probe = runProbe(environment);
        ASSERT_EQ(probe.status, 0) << (probe.error.empty() ? "" : probe.error[0]);
        EXPECT_EQ(probe.removed, expected);
        EXPECT_TRUE(probe.error.empty()) << "a line the probe did not write: " << probe.error[0];
        EXPECT_EQ(holds(probe.started, "A_USERS_OWN"), !row.again);
    }
}

// About 150 KB of a user's variables (4,600 names) and one that makes the program start again: the
// copy starts, with the first names of the list and the count of the rest for its log.
TEST(RootStart, ThousandsOfClearedNamesStillLetTheProgramStartAgain) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    std::vector<std::string> environment = {"LD_BIND_NOW=1", "LANG=C.UTF-8"};
    for (int i = 0; i < 4600; ++i) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "A_USERS_OWN_VARIABLE_NUMBER_%04d=x", i);
        environment.emplace_back(entry);
    }
    const Probe probe = runProbe(environment);
    ASSERT_EQ(probe.status, 0) << (probe.error.empty() ? "" : probe.error[0]);
    EXPECT_FALSE(holds(probe.started, "A_USERS_OWN_VARIABLE_NUMBER_0000"));
    ASSERT_EQ(probe.removed.size(), vntr::base::CLEARED_LIST_NAMES + 1);
    EXPECT_EQ(probe.removed[0], "LD_BIND_NOW");
    EXPECT_EQ(probe.removed[1], "A_USERS_OWN_VARIABLE_NUMBER_0000");
    EXPECT_EQ(probe.removed.back(), "and " + std::to_string(4601 - vntr::base::CLEARED_LIST_NAMES) + " more");
    EXPECT_TRUE(holds(probe.env, "LANG"));
}

}  // namespace
