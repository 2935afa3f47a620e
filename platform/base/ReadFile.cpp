#include "base/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vntr::base {

bool readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& text) {
    std::string reason;
    return readRegularFile(file, maxBytes, text, reason);
}

bool readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& text, std::string& reason) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = errno == ELOOP ? "it is a link" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > maxBytes) {
        reason = !S_ISREG(st.st_mode) ? "it is not a plain file" : "it is larger than " + std::to_string(maxBytes) + " bytes";
        ::close(fd);
        return false;
    }
    std::string read;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || read.size() + static_cast<std::size_t>(n) > maxBytes) {
            reason = n < 0 ? std::string(std::strerror(errno)) : "it is larger than " + std::to_string(maxBytes) + " bytes";
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        read.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    text = std::move(read);
    return true;
}

}  // namespace vntr::base
