#include "DisplayProbe.h"

#include <QLibraryInfo>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace vntrinc::Ui {

namespace {

std::string variable(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The platforms Qt tries, in order, as Qt chooses them.
std::vector<std::string> platforms() {
    std::string list = variable("QT_QPA_PLATFORM");
    if (list.empty()) {
        const bool gnome = lower(variable("XDG_CURRENT_DESKTOP")).find("gnome") != std::string::npos ||
                           lower(variable("XDG_SESSION_DESKTOP")).find("gnome") != std::string::npos;
        list = variable("XDG_SESSION_TYPE") == "wayland" && !gnome ? "wayland;xcb" : "xcb";
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(';', at);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(at, end - at);
        item = item.substr(0, item.find(':'));  // options
        if (!item.empty()) names.push_back(item);
        at = end + 1;
    }
    return names;
}

bool isWayland(const std::string& platform) { return platform.rfind("wayland", 0) == 0; }

// The value in a line only when it cannot garble the terminal or the log: short, printable ASCII.
std::string named(const std::string& what, const char* name, const std::string& value) {
    const bool plain = !value.empty() && value.size() <= 100 &&
                       std::all_of(value.begin(), value.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
    return plain ? what + " \"" + value + "\"" : what + " that " + name + " names";
}

// libwayland's default when WAYLAND_DISPLAY is not set.
std::string waylandName() {
    const std::string name = variable("WAYLAND_DISPLAY");
    return name.empty() ? "wayland-0" : name;
}

struct Held {
    std::mutex mutex;
    xcb_connection_t* connection = nullptr;
    std::string display;  // what DISPLAY named when it was opened
};

Held& held() {
    static Held h;
    return h;
}

std::string probeX() {
    const std::string display = variable("DISPLAY");
    if (display.empty()) return "DISPLAY names no X display";
    {
        // The caller's probe before the application's own: the display it opened is still held.
        std::lock_guard lock(held().mutex);
        if (held().connection != nullptr && held().display == display &&
            xcb_connection_has_error(held().connection) == 0)
            return {};
    }
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return named("the X display", "DISPLAY", display) + " cannot be opened";
    }
    std::lock_guard lock(held().mutex);
    if (held().connection != nullptr) xcb_disconnect(held().connection);
    held().connection = connection;
    held().display = display;
    return {};
}

bool waylandPluginInstalled() {
    const std::filesystem::path folder =
        std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "platforms";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (file.rfind("libqwayland", 0) == 0 && file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0)
            return true;
    }
    return false;
}

bool somethingListensAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

std::string probeWayland() {
    const std::string name = waylandName();
    const std::string display = named("the Wayland display", "WAYLAND_DISPLAY", name);
    if (!waylandPluginInstalled()) return display + " cannot be opened: Qt's Wayland platform plugin is not installed";
    // A socket handed down by a compositor is Qt's to use.
    if (!variable("WAYLAND_SOCKET").empty()) return {};
    const std::string runtime = variable("XDG_RUNTIME_DIR");
    if (name.front() != '/' && runtime.empty()) return display + " cannot be opened: XDG_RUNTIME_DIR is not set";
    if (!somethingListensAt(name.front() == '/' ? name : runtime + "/" + name)) return display + " cannot be opened";
    return {};
}

std::atomic<QtFatalRedirect::End> fatalEnd{nullptr};
std::atomic<QtMessageHandler> passedOn{nullptr};

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg)
        if (QtFatalRedirect::End end = fatalEnd.load()) end(text.toStdString());
    if (QtMessageHandler next = passedOn.load()) next(type, context, text);
}

}  // namespace

std::string whyDisplayCannotOpen() {
    std::string why;
    for (const std::string& platform : platforms()) {
        std::string reason = platform == "xcb" ? probeX() : isWayland(platform) ? probeWayland() : std::string();
        if (reason.empty()) return {};
        why += (why.empty() ? "" : "; ") + reason;
    }
    return why.empty() ? "QT_QPA_PLATFORM names no platform" : why;
}

void releaseDisplayProbe() {
    std::lock_guard lock(held().mutex);
    if (held().connection != nullptr) xcb_disconnect(held().connection);
    held().connection = nullptr;
    held().display.clear();
}

std::string namedDisplay() {
    const std::vector<std::string> names = platforms();
    const std::string first = names.empty() ? std::string() : names.front();
    if (first == "xcb") return named("the X display", "DISPLAY", variable("DISPLAY"));
    if (isWayland(first)) return named("the Wayland display", "WAYLAND_DISPLAY", waylandName());
    return named("the platform", "QT_QPA_PLATFORM", first);
}

QtFatalRedirect::QtFatalRedirect(End end) {
    fatalEnd.store(end);
    previous = qInstallMessageHandler(onMessage);
    passedOn.store(previous);
}

QtFatalRedirect::~QtFatalRedirect() {
    qInstallMessageHandler(previous);
    fatalEnd.store(nullptr);
    passedOn.store(nullptr);
}

}  // namespace vntrinc::Ui
