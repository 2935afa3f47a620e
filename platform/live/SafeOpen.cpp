/*
 * Opens paths for reading only. Each function checks the flags with readingOnly and answers EPERM
 * for any write, create, truncate, append or temporary-file flag. Otherwise it calls open, openat
 * or openat2 with O_CLOEXEC added, retrying while interrupted.
 */
#include "SafeOpen.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace vntr::live {

namespace {
bool readingOnly(int flags) {
    // O_TMPFILE includes the O_DIRECTORY bit, so it is matched whole and O_DIRECTORY alone still
    // passes.
    return (flags & O_ACCMODE) == O_RDONLY && (flags & (O_CREAT | O_TRUNC | O_APPEND)) == 0 &&
           (flags & O_TMPFILE) != O_TMPFILE;
}
}  // namespace

int openForReading(const std::filesystem::path& path, int flags) {
    if (!readingOnly(flags)) {
        errno = EPERM;
        return -1;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int openForReadingBelow(int folder, const char* path, int flags) {
    if (!readingOnly(flags)) {
        errno = EPERM;
        return -1;
    }
    int fd;
    do {
        fd = ::openat(folder, path, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int openForReadingAt(int folder, const char* path, int flags, uint64_t resolve) {
    if (!readingOnly(flags)) {
        errno = EPERM;
        return -1;
    }
    // Zeroed so that mode stays 0, which openat2 requires without O_CREAT.
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = resolve;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, folder, path, &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    return static_cast<int>(fd);
}

}  // namespace vntr::live
