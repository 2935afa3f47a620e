/*
 * Reserves X display numbers by taking their lock files, and puts listening sockets at some of
 * those numbers' addresses (a socket file, an abstract name, a loopback TCP port) and at a Wayland
 * path. It also builds the environment rows that name each display. One background thread, started
 * once every listener exists, accepts connections and, by the listener's kind, closes them, keeps
 * them open unanswered, or answers the X setup of a process's first connection alone. Destruction
 * wakes and joins that thread, closes every socket and removes the socket files and then the
 * locks.
 */
#include "UnopenableDisplays.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace vntrtest {

namespace {

// Whether an X server listens on the number's abstract socket (no file shows it).
bool abstractSocketInUse(int number) {
    // /proc/net/unix shows an abstract name as its last field with a leading @, so for number 873
    // a line must end in "@/tmp/.X11-unix/X873".
    const std::string name = "@/tmp/.X11-unix/X" + std::to_string(number);
    for (const std::string& line : readLines("/proc/net/unix")) {
        const std::size_t at = line.rfind(' ');
        if (at != std::string::npos && line.compare(at + 1, std::string::npos, name) == 0) return true;
    }
    return false;
}

bool numberInUse(int number) {
    std::error_code ec;
    return fs::exists("/tmp/.X11-unix/X" + std::to_string(number), ec) || abstractSocketInUse(number);
}

// A listening stream socket at `address`, or -1.
int listenAt(int family, const sockaddr* address, socklen_t length) {
    // Close-on-exec keeps the programs the tests start from inheriting a listener and holding its
    // address open.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    // Only the TCP port gets SO_REUSEADDR, so that a port still in TIME_WAIT from an earlier run
    // can be bound again.
    if (family == AF_INET) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, address, length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int listenUnix(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, which the zeroed address leaves at index 0; the
    // name is copied after it.
    const std::size_t at = abstract ? 1 : 0;
    if (at + path.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path + at, path.data(), path.size());
    // A path's length counts its terminating zero; an abstract name's counts only its leading zero
    // and the name. For the 19-character "/tmp/.X11-unix/X873", both come to the offset of
    // sun_path plus 20.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size() + (abstract ? 0 : 1));
    return listenAt(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

int listenLoopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The caller passes 6000 plus the display number, the port an X server of that number listens
    // on.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return listenAt(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// X servers' socket folder, made as they make it when no server has run on this machine yet.
void socketFolder() {
    const fs::path folder = "/tmp/.X11-unix";
    // mkdir's mode is cut by the umask, so chmod sets 1777 again, but only on a folder this call
    // made. lstat does not follow a link, so a symbolic link here fails the folder check.
    if (::mkdir(folder.c_str(), 01777) == 0) ::chmod(folder.c_str(), 01777);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("/tmp/.X11-unix is not a folder");
}

}  // namespace

// Scans at most 400 numbers from `from`. Setting n ends the scan at the first number that is both
// unused and locked; if there is none, the constructor throws.
FreeXDisplay::FreeXDisplay(int from) {
    socketFolder();
    // Far above the numbers the tests' own servers take (the first free ones).
    for (int number = from; number < from + 400 && n < 0; ++number) {
        if (numberInUse(number)) continue;
        const fs::path lockFile = "/tmp/.X" + std::to_string(number) + "-lock";
        // O_EXCL makes the claim atomic: while a lock file exists, whether a server's or another
        // test's, open fails and the number is skipped.
        const int fd = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (fd < 0) continue;
        // The X servers' own format: a server finding this process alive leaves the number alone.
        char pid[16];
        // Ten right-aligned columns and a newline, 11 bytes: pid 4321 gives six spaces, "4321" and
        // a newline.
        std::snprintf(pid, sizeof pid, "%10ld\n", static_cast<long>(::getpid()));
        const bool written = ::write(fd, pid, 11) == 11;
        ::close(fd);
        std::error_code ec;
        // Checked again now that no server can start on it.
        if (!written || numberInUse(number)) {
            fs::remove(lockFile, ec);
            continue;
        }
        lock = lockFile;
        n = number;
    }
    if (n < 0) throw std::runtime_error("no free X display number from " + std::to_string(from));
}

FreeXDisplay::~FreeXDisplay() {
    std::error_code ec;
    if (!lock.empty()) fs::remove(lock, ec);
}

bool UnopenableDisplays::waylandPluginInstalled() {
#ifdef VNTR_QT_PLUGIN_FOLDER
    std::error_code ec;
    // The error_code iterator yields nothing for a missing folder, so the answer is then false, as
    // it always is without VNTR_QT_PLUGIN_FOLDER.
    for (fs::directory_iterator it(fs::path(VNTR_QT_PLUGIN_FOLDER) / "platforms", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (file.rfind("libqwayland", 0) == 0 && file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0)
            return true;
    }
#endif
    return false;
}

UnopenableDisplays::UnopenableDisplays(const fs::path& folder) {
    // Each number sits behind a unique_ptr, so the references handed back stay valid as `numbers`
    // grows.
    const auto take = [&](int from) -> const FreeXDisplay& {
        numbers.push_back(std::make_unique<FreeXDisplay>(from));
        return *numbers.back();
    };
    // Listeners keep the order of these calls, and serve pairs each polled descriptor with its
    // listener by that order.
    const auto listening = [&](int fd, Serves serves, const std::string& what) {
        if (fd < 0) throw std::runtime_error("cannot listen at " + what + ": " + std::strerror(errno));
        listeners.emplace_back(fd, serves);
    };

    // This number gets a lock but no socket. Each later search starts one past the previous
    // number, so all the numbers differ.
    const FreeXDisplay& none = take(870);
    // A socket file at the X display's own path, reached through "unix:": accepts and closes.
    const FreeXDisplay& closing = take(none.number() + 1);
    listening(listenUnix(closing.socketPath(), false), Serves::Closes, closing.socketPath());
    socketFiles.push_back(closing.socketPath());
    // Sockets that accept and never answer: the socket file, the abstract name, a TCP port.
    const FreeXDisplay& silentFile = take(closing.number() + 1);
    listening(listenUnix(silentFile.socketPath(), false), Serves::NeverAnswers, silentFile.socketPath());
    socketFiles.push_back(silentFile.socketPath());
    const FreeXDisplay& silentAbstract = take(silentFile.number() + 1);
    listening(listenUnix(silentAbstract.socketPath(), true), Serves::NeverAnswers, "@" + silentAbstract.socketPath());
    int tcp = -1, silentTcp = -1;
    // Another program may hold the loopback port. The number is then released with its lock, and
    // the search moves past it, up to 50 tries: with port 6874 busy, 874 is released and the
    // search goes on from 875. After 50 failures tcp stays -1 and listening throws.
    for (int from = silentAbstract.number() + 1, tries = 0; tcp < 0 && tries < 50; ++tries) {
        const FreeXDisplay& candidate = take(from);
        silentTcp = candidate.number();
        tcp = listenLoopback(6000 + silentTcp);
        if (tcp < 0) numbers.pop_back();
        from = silentTcp + 1;
    }
    listening(tcp, Serves::NeverAnswers, "a port on 127.0.0.1");
    // An X server for the probe alone: it answers a process's first connection, and Qt's is a later one.
    const FreeXDisplay& probeOnly = take(silentTcp + 1);
    listening(listenUnix(probeOnly.socketPath(), false), Serves::FirstOfAProcess, probeOnly.socketPath());
    socketFiles.push_back(probeOnly.socketPath());
    const bool plugin = waylandPluginInstalled();
    const fs::path waylandSilent = folder / "wayland-silent";
    if (plugin) listening(listenUnix(waylandSilent.string(), false), Serves::NeverAnswers, waylandSilent.string());

    const fs::path fifo = folder / "authority-fifo";
    // No process writes to this FIFO, so a reader that opens it waits for a writer that never
    // comes.
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + fifo.string());

    // The thread starts only after every listener is added: serve reads `listeners` without a
    // lock, so the vector must not change from here on.
    if (::pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    server = std::thread([this] { serve(); });

    const auto x = [](const std::string& display) { return "the X display \"" + display + "\""; };
    const std::string unserved = ":" + std::to_string(none.number());
    const std::string closes = "unix:" + std::to_string(closing.number());
    const std::string file = ":" + std::to_string(silentFile.number());
    const std::string abstract = ":" + std::to_string(silentAbstract.number());
    const std::string overTcp = "127.0.0.1:" + std::to_string(silentTcp);
    const std::string answersOnce = ":" + std::to_string(probeOnly.number());
    const fs::path wayland = folder / "wayland-gone";
    displays = {
        {"an X display no server serves", {{"DISPLAY", unserved}}, x(unserved)},
        {"a socket at the X display's own path, through unix:, that accepts and closes", {{"DISPLAY", closes}}, x(closes)},
        {"a socket at the X display's own path that accepts and never answers", {{"DISPLAY", file}}, x(file)},
        {"an abstract socket that accepts and never answers", {{"DISPLAY", abstract}}, x(abstract)},
        {"a TCP listener that accepts and never answers", {{"DISPLAY", overTcp}}, x(overTcp)},
        {"an X server that answers the probe's connection and never Qt's", {{"DISPLAY", answersOnce}}, x(answersOnce), true},
        {"XAUTHORITY a FIFO", {{"DISPLAY", closes}, {"XAUTHORITY", fifo.string()}}, x(closes)},
        {"XAUTHORITY /dev/zero", {{"DISPLAY", closes}, {"XAUTHORITY", "/dev/zero"}}, x(closes)},
        {plugin ? "Wayland without a compositor" : "Wayland without its plugin (the compositor check is not reached here)",
         {{"WAYLAND_DISPLAY", wayland.string()}, {"QT_QPA_PLATFORM", "wayland"}},
         "the Wayland display \"" + wayland.string() + "\""},
    };
    if (plugin)
        displays.push_back({"a Wayland socket that accepts and never answers",
                            {{"WAYLAND_DISPLAY", waylandSilent.string()}, {"QT_QPA_PLATFORM", "wayland"}},
                            "the Wayland display \"" + waylandSilent.string() + "\"", true});
    else
        std::cout << "Qt's Wayland platform plugin is not installed here, so the Wayland row ends at the plugin "
                     "check: it cannot reach the compositor check (the probe's own tests reach it), and the row "
                     "of a Wayland socket that accepts and never answers cannot run (Qt would not connect to it)."
                  << std::endl;
    // Added last, so that every row carries the bound, the optional Wayland row included.
    for (UnopenableDisplay& display : displays)
        display.environment.emplace_back("VNTR_DISPLAY_SECONDS", std::to_string(DISPLAY_SECONDS));
}

// The setup request (byte order, pad, version, the cookie's name and data lengths, pad, then the
// two, each padded to four bytes) answered with success and a setup without screens: enough for a
// probe, which asks for nothing more.
void UnopenableDisplays::answerSetup(int client) {
    // Reads exactly n bytes across short reads, waiting at most 10 seconds for each. On timeout,
    // end of file or error it gives false, and the setup goes unanswered.
    const auto readAll = [&](char* into, std::size_t n) {
        while (n > 0) {
            pollfd waiting{client, POLLIN, 0};
            if (::poll(&waiting, 1, 10000) <= 0) return false;
            const ssize_t got = ::read(client, into, n);
            if (got <= 0) return false;
            into += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    };
    char head[12];
    if (!readAll(head, sizeof head)) return;
    // The first byte is 'l' for a little-endian client, and u16 reads each 16-bit field in the
    // client's order.
    const bool little = head[0] == 'l';
    const auto u16 = [&](int at) {
        const auto a = static_cast<unsigned char>(head[at]), b = static_cast<unsigned char>(head[at + 1]);
        return static_cast<std::size_t>(little ? a | b << 8 : a << 8 | b);
    };
    // Bytes 6 and 8 hold the lengths of the authorization name and data, each padded to four
    // bytes: a name of 18 bytes and data of 16 give 20 plus 16, so 36 bytes are read.
    std::string rest((u16(6) + 3) / 4 * 4 + (u16(8) + 3) / 4 * 4, '\0');
    if (!readAll(rest.data(), rest.size())) return;
    // Eight header bytes and 32 after them; the zeros that remain give no vendor, formats or
    // screens.
    std::string reply(40, '\0');
    reply[0] = 1;
    reply[little ? 2 : 3] = 11;  // protocol 11.0
    reply[little ? 6 : 7] = 8;   // 32 bytes follow
    [[maybe_unused]] const ssize_t written = ::write(client, reply.data(), reply.size());
}

void UnopenableDisplays::serve() {
    for (;;) {
        // Rebuilt on each pass: entry 0 is the wake pipe, and entry i belongs to the listener at i
        // - 1.
        std::vector<pollfd> waiting{{wake[0], POLLIN, 0}};
        for (const auto& [fd, serves] : listeners) waiting.push_back({fd, POLLIN, 0});
        // Waits without end. A signal only restarts the wait, while any other error ends the
        // thread.
        if (::poll(waiting.data(), waiting.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the wake pipe, a byte or its closing, stops the thread before it takes more
        // clients.
        if (waiting[0].revents != 0) return;
        for (std::size_t i = 1; i < waiting.size(); ++i) {
            if ((waiting[i].revents & POLLIN) == 0) continue;
            const int client = ::accept4(listeners[i - 1].first, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const Serves serves = listeners[i - 1].second;
            if (serves == Serves::Closes) {
                ::close(client);
                continue;
            }
            if (serves == Serves::FirstOfAProcess) {
                ucred peer{};
                socklen_t size = sizeof peer;
                // SO_PEERCRED gives the connecting process. Its first connection is answered,
                // while a later one, or one whose peer cannot be read, is kept silent.
                if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                    std::find(answeredFor.begin(), answeredFor.end(), peer.pid) == answeredFor.end()) {
                    answeredFor.push_back(peer.pid);
                    answerSetup(client);
                }
            }
            // Kept connections stay open until destruction, so a client waits for an answer
            // instead of seeing end of file.
            accepted.push_back(client);
        }
    }
}

UnopenableDisplays::~UnopenableDisplays() {
    // The thread is woken with one byte and joined before any descriptor it polls is closed.
    if (server.joinable()) {
        const char stop = 's';
        [[maybe_unused]] const ssize_t written = ::write(wake[1], &stop, 1);
        server.join();
    }
    for (int fd : wake)
        if (fd >= 0) ::close(fd);
    for (const auto& [fd, serves] : listeners) ::close(fd);
    for (int fd : accepted) ::close(fd);
    std::error_code ec;
    // The lock files go after this body, when `numbers` is destroyed with the other members.
    for (const fs::path& file : socketFiles) fs::remove(file, ec);
}

}  // namespace vntrtest
