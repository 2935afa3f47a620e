#include "SafeOpen.h"

#include <fcntl.h>

#include <cerrno>

namespace vntr::live {

int openForReading(const std::filesystem::path& path, int flags) {
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0 ||
        (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EPERM;
        return -1;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace vntr::live
