#include "DisplayProbe.h"

#include <QLibraryInfo>
#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/FolderFile.h"
#include "base/ReadFile.h"
#include "base/TestSwitches.h"

namespace vntrinc::Ui {

namespace {

std::string variable(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

// The platforms Qt tries, in order, as Qt chooses them: Wayland first wherever WAYLAND_DISPLAY is
// set (even empty) or the session says it is Wayland's.
std::vector<std::string> platforms() {
    std::string list = variable("QT_QPA_PLATFORM");
    if (list.empty())
        list = std::getenv("WAYLAND_DISPLAY") != nullptr || variable("XDG_SESSION_TYPE") == "wayland" ? "wayland;xcb" : "xcb";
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

// The whole opening of the display, from the first look at its variables until Qt's platform is up.
// A fresh X server answers only once it has set itself up: on a busy machine the slowest opening
// measured took 29 s (docs/widget-toolkit.md), and a live display must not be refused.
constexpr std::chrono::seconds OPENING_TIME{90};

using Clock = std::chrono::steady_clock;

std::string lateReason() {
    const long long seconds = displayOpeningTime().count();
    return " cannot be opened: it did not answer within " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

struct DisplayClock {
    std::mutex mutex;
    std::condition_variable stopped;
    bool running = false;
    bool ranOut = false;
    // Probes under way: bounded by the same deadline, each gives its own reason, which the caller
    // says, so the clock waits for them before it ends the opening itself.
    int probing = 0;
    Clock::time_point deadline;
    LateEnd late = nullptr;
    std::thread watchdog;
};

// Never destroyed: a clock still running when the process ends must not end it in terminate().
DisplayClock& displayClock() {
    static DisplayClock* clock = new DisplayClock;
    return *clock;
}

// The end of the opening that is running, else one of the whole time from now.
Clock::time_point openingDeadline() {
    DisplayClock& clock = displayClock();
    std::lock_guard lock(clock.mutex);
    return clock.running ? clock.deadline : Clock::now() + displayOpeningTime();
}

// The authority file is the user's too: a pipe or a device there would hang its reader.
constexpr std::size_t AUTHORITY_LIMIT = 1 << 20;

struct Held {
    std::mutex mutex;
    xcb_connection_t* connection = nullptr;
    std::string display;  // what DISPLAY named when it was opened
    // A display that did not answer in time is not waited for again by this process.
    std::string silent;
    std::string silentWhy;
};

Held& held() {
    static Held h;
    return h;
}

// One wait towards the deadline, in poll's milliseconds: rounded up, so that it does not end just
// before the deadline, and at most a minute, so that it fits an int; the caller waits again until
// the deadline itself has passed.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

// Where the connection stands: connected (fd), refused or missing, or out of time.
struct Connected {
    int fd = -1;
    bool late = false;
};

Connected connectBy(int family, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
    Connected result;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return result;
    if (::connect(fd, address, length) == 0) {
        result.fd = fd;
        return result;
    }
    if (errno != EINPROGRESS) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return result;
    }
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&waiting, 1, remainingMs(deadline));
    } while ((ready < 0 && errno == EINTR) || (ready == 0 && Clock::now() < deadline));
    int error = 0;
    socklen_t size = sizeof error;
    if (ready == 0) {
        result.late = true;
        error = ETIMEDOUT;
    } else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
    }
    if (error == 0) {
        result.fd = fd;
        return result;
    }
    ::close(fd);
    errno = error;
    return result;
}

Connected connectUnix(const std::string& path, bool abstract, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t at = abstract ? 1 : 0;
    if (at + path.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return {};
    }
    std::memcpy(address.sun_path + at, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    return connectBy(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline);
}

// The resolver waits as long as its servers let it: the lookup runs on a thread of its own, left to
// end by itself when the deadline comes first. The addresses (freeaddrinfo), or nullptr.
addrinfo* lookUp(const std::string& host, unsigned short port, const addrinfo& hints, Clock::time_point deadline,
                 bool& late) {
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        bool abandoned = false;
        addrinfo* found = nullptr;
    };
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, port, hints] {
            addrinfo* found = nullptr;
            if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) found = nullptr;
            std::lock_guard lock(lookup->mutex);
            if (lookup->abandoned) {
                if (found != nullptr) ::freeaddrinfo(found);
                return;
            }
            lookup->found = found;
            lookup->answered = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->answered; })) {
        lookup->abandoned = true;
        late = true;
        return nullptr;
    }
    return lookup->found;
}

Connected connectTcp(std::string host, const std::string* protocol, unsigned short port, Clock::time_point deadline) {
    if (protocol != nullptr && *protocol != "tcp" && *protocol != "inet" && *protocol != "inet6") return {};
    if (host.empty()) host = "localhost";
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICSERV;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        hints.ai_flags |= AI_NUMERICHOST;
        hints.ai_family = AF_INET6;
    }
    bool late = false;
    addrinfo* found = lookUp(host, port, hints, deadline, late);
    if (late) return {-1, true};
    if (found == nullptr) return {};
    Connected result;
    for (addrinfo* a = found; a != nullptr && result.fd < 0 && !result.late; a = a->ai_next)
        result = connectBy(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
    ::freeaddrinfo(found);
    return result;
}

// A socket to the server DISPLAY names, found the way the X client library finds it: TCP for a
// host name, else the local socket (abstract, then the file), else TCP on this machine.
Connected connectToDisplay(const std::string& display, int& number, Clock::time_point deadline) {
    char* parsedHost = nullptr;
    int screen = 0;
    if (xcb_parse_display(display.c_str(), &parsedHost, &number, &screen) == 0) return {};
    const std::string host = parsedHost;
    std::free(parsedHost);
    // The library's protocol: whatever comes before the last slash.
    const std::size_t slash = display.rfind('/');
    const std::string protocolText = slash == std::string::npos ? std::string() : display.substr(0, slash);
    const std::string* protocol = slash == std::string::npos ? nullptr : &protocolText;
    const auto port = static_cast<unsigned short>(6000 + number);
    if ((protocol == nullptr || *protocol != "unix") && !host.empty() && host != "unix")
        return connectTcp(host, protocol, port, deadline);
    if (protocol != nullptr && *protocol != "unix") return {};
    const std::string file = "/tmp/.X11-unix/X" + std::to_string(number);
    Connected result = connectUnix(file, true, deadline);
    if (result.fd >= 0 || (errno != ENOENT && errno != ECONNREFUSED)) return result;
    result = connectUnix(file, false, deadline);
    if (result.fd < 0 && protocol == nullptr && host.empty()) result = connectTcp(host, protocol, port, deadline);
    return result;
}

// The cookie the X client library would send, from the authority file read as a plain file only.
struct Authority {
    std::string name;  // "" when there is none to send
    std::string data;
    std::string refused;  // why the file may not be read
};

std::uint16_t bigEndian16(const std::string& text, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(text[at]) << 8) | static_cast<unsigned char>(text[at + 1]));
}

Authority authorityFor(int fd, int number) {
    Authority authority;
    // Where the authority library looks: XAUTHORITY, even empty, else .Xauthority in HOME.
    std::string file;
    const char* variableName = "XAUTHORITY";
    if (const char* set = std::getenv("XAUTHORITY")) {
        file = set;
    } else if (const char* home = std::getenv("HOME")) {
        file = std::string(home) + "/.Xauthority";
        variableName = "HOME";
    }
    // A file it cannot reach it leaves out, and so does this.
    if (file.empty() || ::access(file.c_str(), R_OK) != 0) return authority;
    std::string text, why;
    if (!vntr::base::readRegularFile(file, AUTHORITY_LIMIT, text, why)) {
        authority.refused = named("the authority file", variableName, file) + " cannot be read: " + why;
        return authority;
    }

    // The entry is chosen by the address the socket reached: this machine by its host name.
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return authority;
    constexpr std::uint16_t LOCAL = 256, INTERNET = 0, INTERNET6 = 6, WILD = 65535;
    std::uint16_t family = LOCAL;
    std::string address;
    if (peer.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&in6)) {
            address.assign(reinterpret_cast<const char*>(&in6) + 12, 4);
            if (address != std::string("\x7f\0\0\x01", 4)) family = INTERNET;
        } else if (!IN6_IS_ADDR_LOOPBACK(&in6)) {
            family = INTERNET6;
            address.assign(reinterpret_cast<const char*>(&in6), 16);
        }
    } else if (peer.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
        if (in.s_addr != htonl(INADDR_LOOPBACK)) {
            family = INTERNET;
            address.assign(reinterpret_cast<const char*>(&in), 4);
        }
    } else if (peer.ss_family != AF_UNIX) {
        return authority;
    }
    if (family == LOCAL) {
        char host[256] = "";
        if (::gethostname(host, sizeof host - 1) != 0) return authority;
        address = host;
    }
    const std::string displayNumber = std::to_string(number);

    // Entries: a family, then address, number, name and data, each counted; a short one ends the file.
    std::size_t at = 0;
    const auto counted = [&](std::string& into) {
        if (at + 2 > text.size()) return false;
        const std::size_t length = bigEndian16(text, at);
        at += 2;
        if (at + length > text.size()) return false;
        into = text.substr(at, length);
        at += length;
        return true;
    };
    while (at + 2 <= text.size()) {
        const std::uint16_t entryFamily = bigEndian16(text, at);
        at += 2;
        std::string entryAddress, entryNumber, entryName, entryData;
        if (!counted(entryAddress) || !counted(entryNumber) || !counted(entryName) || !counted(entryData)) break;
        const bool host = entryFamily == WILD || (entryFamily == family && entryAddress == address);
        const bool display = entryNumber.empty() || entryNumber == displayNumber;
        // The one kind of cookie this sends; the library would also take XDM-AUTHORIZATION-1.
        if (host && display && entryName == "MIT-MAGIC-COOKIE-1") {
            authority.name = entryName;
            authority.data = entryData;
            break;
        }
    }
    return authority;
}

// The setup exchange, in a thread of its own that the deadline can end: the library waits for the
// server's answer without a time limit. Ending it shuts the socket for reading, which the wait sees
// (never for writing, whose error would be a SIGPIPE). The connection, or nullptr when the server
// refused, closed or did not answer in time (`late`).
xcb_connection_t* setUp(int fd, const Authority& authority, Clock::time_point deadline, bool& late) {
    const int watch = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (watch < 0) {
        ::close(fd);
        return nullptr;
    }
    std::string name = authority.name, data = authority.data;
    xcb_auth_info_t info{static_cast<int>(name.size()), name.data(), static_cast<int>(data.size()), data.data()};
    xcb_auth_info_t* auth = name.empty() ? nullptr : &info;
    std::promise<xcb_connection_t*> answered;
    std::future<xcb_connection_t*> answer = answered.get_future();
    std::thread exchange;
    try {
        exchange = std::thread([&] {
            // A server that has closed would otherwise end the process when the setup is written.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            answered.set_value(xcb_connect_to_fd(fd, auth));
        });
    } catch (const std::system_error&) {
        ::close(watch);
        ::close(fd);
        return nullptr;
    }
    late = answer.wait_until(deadline) == std::future_status::timeout;
    if (late) ::shutdown(watch, SHUT_RD);
    xcb_connection_t* connection = answer.get();
    exchange.join();
    ::close(watch);
    if (late || xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

std::string probeX() {
    const char* set = std::getenv("DISPLAY");
    if (set == nullptr) return "DISPLAY is not set";
    const std::string display = set;
    if (display.empty()) return "DISPLAY is empty";
    const std::string cannot = named("the X display", "DISPLAY", display) + " cannot be opened";
    {
        // The caller's probe before the application's own: the display it opened is still held.
        std::lock_guard lock(held().mutex);
        if (held().connection != nullptr && held().display == display &&
            xcb_connection_has_error(held().connection) == 0)
            return {};
        if (held().silent == display) return held().silentWhy;
    }
    const Clock::time_point deadline = openingDeadline();
    const std::string silent = named("the X display", "DISPLAY", display) + lateReason();
    const auto rememberSilent = [&] {
        std::lock_guard lock(held().mutex);
        held().silent = display;
        held().silentWhy = silent;
        return silent;
    };
    int number = 0;
    const Connected connected = connectToDisplay(display, number, deadline);
    if (connected.late) return rememberSilent();
    if (connected.fd < 0) return cannot;
    const Authority authority = authorityFor(connected.fd, number);
    if (!authority.refused.empty()) {
        ::close(connected.fd);
        return cannot + ": " + authority.refused;
    }
    bool late = false;
    xcb_connection_t* connection = setUp(connected.fd, authority, deadline, late);
    if (late) return rememberSilent();
    if (connection == nullptr) return cannot;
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
    // Not blocking: a listener whose queue is full would keep a blocking connect waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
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
    DisplayClock& clock = displayClock();
    {
        std::lock_guard lock(clock.mutex);
        ++clock.probing;
    }
    std::string why;
    for (const std::string& platform : platforms()) {
        std::string reason = platform == "xcb" ? probeX() : isWayland(platform) ? probeWayland() : std::string();
        if (reason.empty()) {
            why.clear();
            break;
        }
        why += (why.empty() ? "" : "; ") + reason;
    }
    if (why.empty() && platforms().empty()) why = "QT_QPA_PLATFORM names no platform";
    std::lock_guard lock(clock.mutex);
    --clock.probing;
    // A reason ends the opening: the caller says it, and the clock must not speak after it.
    if (!why.empty()) clock.running = false;
    clock.stopped.notify_all();
    return why;
}

void releaseDisplayProbe() {
    std::lock_guard lock(held().mutex);
    if (held().connection != nullptr) xcb_disconnect(held().connection);
    held().connection = nullptr;
    held().display.clear();
}

std::chrono::seconds displayOpeningTime() {
    static const std::chrono::seconds time = [] {
        const int seconds = vntr::base::displaySecondsFrom(vntr::base::testSwitch("VNTR_DISPLAY_SECONDS"));
        return seconds > 0 ? std::chrono::seconds(seconds) : OPENING_TIME;
    }();
    return time;
}

void startDisplayClock(LateEnd late) {
    DisplayClock& clock = displayClock();
    std::unique_lock lock(clock.mutex);
    if (clock.running || clock.ranOut) return;
    // The watchdog of a clock that a reason stopped ends by itself.
    if (clock.watchdog.joinable()) {
        std::thread stopped = std::move(clock.watchdog);
        lock.unlock();
        stopped.join();
        lock.lock();
        if (clock.running || clock.ranOut) return;
    }
    clock.running = true;
    clock.deadline = Clock::now() + displayOpeningTime();
    clock.late = late;
    clock.watchdog = std::thread([&clock] {
        std::unique_lock wait(clock.mutex);
        if (clock.stopped.wait_until(wait, clock.deadline, [&] { return !clock.running; })) return;
        clock.stopped.wait(wait, [&] { return !clock.running || clock.probing == 0; });
        if (!clock.running) return;
        clock.running = false;
        clock.ranOut = true;
        const LateEnd end = clock.late;
        wait.unlock();
        end(namedDisplay() + lateReason());
        std::abort();  // `late` must not return
    });
}

void stopDisplayClock() {
    DisplayClock& clock = displayClock();
    std::unique_lock lock(clock.mutex);
    // The end that the watchdog has begun speaks alone, and ends the process.
    while (clock.ranOut) clock.stopped.wait(lock);
    clock.running = false;
    clock.stopped.notify_all();
    std::thread watchdog = std::move(clock.watchdog);
    lock.unlock();
    if (watchdog.joinable()) watchdog.join();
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
