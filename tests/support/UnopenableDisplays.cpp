#include "UnopenableDisplays.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vntrtest {

namespace {

// Whether an X server listens on the number's abstract socket (no file shows it).
bool abstractSocketInUse(int number) {
    const std::string name = "@/tmp/.X11-unix/X" + std::to_string(number);
    for (const std::string& line : readLines("/proc/net/unix")) {
        const std::size_t at = line.rfind(' ');
        if (at != std::string::npos && line.compare(at + 1, std::string::npos, name) == 0) return true;
    }
    return false;
}

}  // namespace

UnopenableDisplays::UnopenableDisplays(const fs::path& folder) {
    // Far above the numbers the tests' own servers take (the first free ones).
    int number = -1;
    for (int n = 870; n < 1000 && number < 0; ++n) {
        const fs::path lockFile = "/tmp/.X" + std::to_string(n) + "-lock";
        std::error_code ec;
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n), ec) || abstractSocketInUse(n)) continue;
        const int fd = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (fd < 0) continue;
        // The X servers' own format: a server finding this process alive leaves the number alone.
        char pid[16];
        std::snprintf(pid, sizeof pid, "%10ld\n", static_cast<long>(::getpid()));
        const bool written = ::write(fd, pid, 11) == 11;
        ::close(fd);
        if (!written) {
            fs::remove(lockFile, ec);
            continue;
        }
        // Checked again now that no server can start on it.
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n), ec) || abstractSocketInUse(n)) {
            fs::remove(lockFile, ec);
            continue;
        }
        lock = lockFile;
        number = n;
    }
    if (number < 0) throw std::runtime_error("no free X display number between 870 and 999");

    // Bound, never listening: a connection to it is refused at once.
    const fs::path socketPath = folder / "not-an-x-server";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.native().size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
    std::strcpy(address.sun_path, socketPath.c_str());
    socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0 || ::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw std::runtime_error("cannot bind " + socketPath.string());

    const std::string x = ":" + std::to_string(number);
    const fs::path wayland = folder / "wayland-gone";
    displays = {
        {"an X display no server serves", {{"DISPLAY", x}}, "the X display \"" + x + "\""},
        {"a socket that is no X server", {{"DISPLAY", socketPath.string()}}, "the X display \"" + socketPath.string() + "\""},
        {"Wayland without its plugin or compositor", {{"WAYLAND_DISPLAY", wayland.string()}, {"QT_QPA_PLATFORM", "wayland"}},
         "the Wayland display \"" + wayland.string() + "\""},
    };
}

UnopenableDisplays::~UnopenableDisplays() {
    if (socketFd >= 0) ::close(socketFd);
    std::error_code ec;
    if (!lock.empty()) fs::remove(lock, ec);
}

}  // namespace vntrtest
