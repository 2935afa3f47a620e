/*
 * Reads a file that sits in an already open folder without following a link and without opening
 * anything but a regular file. look stats the name with AT_SYMLINK_NOFOLLOW and records its device
 * and inode. read calls look first, then opens the name with O_NOFOLLOW and O_NONBLOCK, checks the
 * open descriptor again with fstat, and reads it in 8192-byte chunks against the limit. A name
 * that does not exist gives Absent, and every other failure gives Refused with a reason phrase in
 * text.
 */
#include "FrontEndFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vntrinc::FrontEndFile {

namespace {

// The reason phrase for a type that is not a regular file. A link is tested first, and any type
// not listed falls through to the last phrase.
std::string kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "is a symbolic link";
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISFIFO(mode)) return "is a named pipe";
    if (S_ISSOCK(mode)) return "is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    return "is not a regular file";
}

// Closes the descriptor on every return from read, including the refusals that come after the
// open.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

Content refused(std::string why) { return {Content::Kind::Refused, std::move(why)}; }

}  // namespace

Content look(int folder, std::string_view name) {
    const std::string file(name);
    struct stat st {};
    if (::fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // ENOTDIR comes from a part of the name that is not a folder; like a missing name, it
        // counts as no file.
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return refused(std::string("cannot be examined: ") + std::strerror(errno));
    }
    // Opening a device may act on it: only a regular name is opened at all.
    Content seen = S_ISREG(st.st_mode) ? Content{Content::Kind::Read, {}} : refused(kindOf(st.st_mode));
    // Device and inode are filled in for Refused results as well as for Read.
    seen.device = st.st_dev;
    seen.inode = st.st_ino;
    return seen;
}

Content read(int folder, std::string_view name, size_t limit) {
    Content seen = look(folder, name);
    if (seen.kind != Content::Kind::Read) return seen;
    const std::string file(name);
    Descriptor d;
    // O_NOFOLLOW fails with ELOOP on a link (handled below), O_NONBLOCK keeps a pipe swapped in
    // after look from blocking the open, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    d.fd = ::openat(folder, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (d.fd < 0) {
        // The name vanished between look and open, so the result is Absent like before.
        if (errno == ENOENT) return {};
        if (errno == ELOOP) return refused("is a symbolic link");
        return refused(std::string("cannot be opened: ") + std::strerror(errno));
    }
    // The name may have been replaced since it was looked at.
    struct stat st {};
    if (::fstat(d.fd, &st) != 0) return refused(std::string("cannot be examined: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refused(kindOf(st.st_mode));
    // The size is checked before reading. With the default limit of 65536, a 70000-byte file is
    // refused without being read, and a file of exactly 65536 bytes passes.
    if (static_cast<unsigned long long>(st.st_size) > limit)
        return refused("is larger than " + std::to_string(limit) + " bytes");
    std::string text;
    char buffer[8192];
    while (true) {
        ssize_t n = ::read(d.fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read cut short by a signal is simply retried.
            if (errno == EINTR) continue;
            return refused(std::string("cannot be read: ") + std::strerror(errno));
        }
        if (n == 0) break;
        // It may grow while read.
        if (text.size() + static_cast<size_t>(n) > limit) return refused("is larger than " + std::to_string(limit) + " bytes");
        text.append(buffer, static_cast<size_t>(n));
    }
    return {Content::Kind::Read, std::move(text)};
}

}  // namespace vntrinc::FrontEndFile
