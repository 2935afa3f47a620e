#include "UserSpies.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "TestFiles.h"
#include "base/WindowEnvironment.h"

namespace vntrtest {

namespace {

constexpr uid_t NOBODY = 65534;

// A D-Bus address value: every byte but the few it allows as they are, escaped.
std::string busEscaped(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

UserSpies::UserSpies(const fs::path& folder) : user(folder / "user"), roots(folder / "roots") {
    const fs::path config = user / "config", home = user / "home", cache = user / "cache";
    fs::create_directories(config / "fontconfig");
    fs::create_directories(config / "QtProject");
    fs::create_directories(home);
    fs::create_directories(cache);
    fs::create_directories(roots / "cache");
    fs::permissions(roots, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // The bus script notes that it ran, by whom.
    writeFile(user / "bus.sh", "#!/bin/sh\nid -u >> '" + (user / "bus-ran").string() + "'\n");
    fs::permissions(user / "bus.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    // A reader of these says so on its output.
    writeFile(config / "fontconfig/fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><vntr-spy-element/></fontconfig>\n");
    writeFile(config / "QtProject/qtlogging.ini", "[Rules]\n*.debug=true\n");
    writeFile(home / ".fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><vntr-spy-element/></fontconfig>\n");
    fs::copy_file("/usr/share/zoneinfo/Etc/GMT-14", user / "zone");
    fs::create_directory_symlink(roots / "cache", cache / "mesa_shader_cache");
    for (const auto& entry : fs::recursive_directory_iterator(user))
        EXPECT_EQ(::lchown(entry.path().c_str(), NOBODY, NOBODY), 0) << entry.path();
    EXPECT_EQ(::chown(user.c_str(), NOBODY, NOBODY), 0);

    const std::string bus = "unixexec:path=" + busEscaped((user / "bus.sh").string());
    variables = {{"DBUS_SESSION_BUS_ADDRESS", bus},
                 {"AT_SPI_BUS_ADDRESS", bus},
                 {"XDG_CONFIG_HOME", config.string()},
                 {"HOME", home.string()},
                 {"TZ", (user / "zone").string()},
                 {"XDG_CACHE_HOME", cache.string()},
                 // A platform that serves the window on the network: the window never reaches the
                 // display, and the wait for it fails.
                 {"QT_QPA_PLATFORM", "vnc"}};
    // Mesa's cache on, where the test script may have turned it off; not in the sanitizer builds,
    // whose runs keep it off (its thread and the leak check at exit do not go together).
    if (!vntr::base::sanitizerBuild()) variables.emplace_back("MESA_SHADER_CACHE_DISABLE", "false");
    // Root keeps none of them as the user set them: cleared, or set to root's own.
    for (const auto& [name, value] : variables) {
        const std::vector<std::string> root = vntr::base::rootEnvironment({name + "=" + value}, {"/root", ""});
        EXPECT_EQ(std::find(root.begin(), root.end(), name + "=" + value), root.end()) << name << " is kept for root";
        EXPECT_FALSE(vntr::base::keptValueForRoot(name, value)) << name << " is kept for root";
    }

    watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    for (const fs::path& f : {user, config, config / "fontconfig", config / "QtProject", home, cache, roots / "cache"}) {
        const int wd = ::inotify_add_watch(watch, f.c_str(), IN_OPEN | IN_ACCESS | IN_CREATE | IN_MODIFY);
        EXPECT_GE(wd, 0) << f;
        watched.emplace_back(wd, f);
    }
}

UserSpies::~UserSpies() {
    if (watch >= 0) ::close(watch);
}

std::string UserSpies::reached() {
    std::string said;
    if (fs::exists(user / "bus-ran")) said += "the bus script ran as user " + readFile(user / "bus-ran");
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; watch >= 0 && (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            fs::path at;
            for (const auto& [wd, folder] : watched)
                if (wd == event->wd) at = folder;
            if (event->len > 0) at /= event->name;
            said += std::string(event->mask & IN_CREATE ? "made " : event->mask & IN_MODIFY ? "written " : "read ") +
                    at.string() + "\n";
            p += sizeof(inotify_event) + event->len;
        }
    }
    return said;
}

bool UserSpies::saysWhatASpyMakesItSay(const std::string& output) {
    return output.find("vntr-spy-element") != std::string::npos || output.find("qt.qpa.") != std::string::npos ||
           output.find("qt.core.") != std::string::npos;
}

}  // namespace vntrtest
