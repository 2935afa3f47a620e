/*
 * Works on files inside one open folder through its descriptor, using only *at calls with
 * O_NOFOLLOW, so no name can lead outside the folder or through a link. Descriptor owns each file
 * descriptor and closes it when it goes. openFolder and openFolderBelow produce the folder
 * descriptor, and the other functions take it as their folder argument. validName and refusal are
 * the shared checks on names and on existing files. Failures return an invalid Descriptor or false
 * and put a readable cause in reason.
 */
#include "base/FolderFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vntr::base {

// The self-move check keeps the descriptor from being closed and then taken back. The old
// descriptor is closed before the new one is taken, and o is left holding -1.
Descriptor& Descriptor::operator=(Descriptor&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Descriptor openFolder(const std::filesystem::path& folder, std::string& reason) {
    // O_NOFOLLOW makes the open fail when the last component is a link; lstat then tells that case
    // apart so that the reason names it.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return Descriptor(fd);
    int err = errno;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        reason = "it is a link";
    else
        reason = std::strerror(err);
    return Descriptor();
}

namespace {

// Why an open file may not be written into, or empty when it may.
std::string refusal(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "it is not a plain file";
    if (st.st_uid != ::geteuid()) return "it belongs to another user";
    if (st.st_nlink != 1) return "it has other names (hard links)";
    return {};
}

// Rejects "", ".", "..", "a/b" and embedded NULs, so openat can only name an entry directly in the
// folder.
bool validName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

Descriptor openFolderFile(int folder, std::string_view name, FileOpen how, unsigned mode, std::string& reason) {
    if (!validName(name)) {
        reason = "not a plain file name";
        return Descriptor();
    }
    const std::string file(name);
    // A pipe planted under the name must not block the open: O_NONBLOCK, cleared once it is known to
    // be a plain file.
    constexpr int common = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Opening an existing file and creating a missing one are separate calls, so an entry can
    // appear or vanish between them; up to 8 rounds are tried.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (how != FileOpen::New) {
            // There is no O_CREAT here, so a missing name fails with ENOENT and falls through to
            // the create below.
            Descriptor fd(::openat(folder, file.c_str(), common | (how == FileOpen::Append ? O_APPEND : 0)));
            if (fd) {
                struct stat st {};
                if (::fstat(fd.get(), &st) != 0) {
                    reason = std::strerror(errno);
                    return Descriptor();
                }
                reason = refusal(st);
                if (!reason.empty()) return Descriptor();
                // Only bits are removed, never added. For an existing 0666 file and mode 0640,
                // 0666 & ~0640 = 0026, so it is set to 0640; an existing 0600 file with mode 0644
                // is left at 0600.
                if ((st.st_mode & 07777 & ~mode) != 0 && ::fchmod(fd.get(), st.st_mode & mode & 07777) != 0) {
                    reason = std::string("its mode cannot be narrowed: ") + std::strerror(errno);
                    return Descriptor();
                }
                // Truncation happens only after every check has passed, so a refused file is never
                // emptied.
                if (how == FileOpen::Truncate && ::ftruncate(fd.get(), 0) != 0) {
                    reason = std::strerror(errno);
                    return Descriptor();
                }
                ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
                return fd;
            }
            if (errno != ENOENT) {
                // ELOOP comes from O_NOFOLLOW meeting a link. ENXIO comes from a write-only,
                // non-blocking open of a pipe that has no reader.
                reason = errno == ELOOP ? "it is a link" : errno == ENXIO ? "it is not a plain file" : std::strerror(errno);
                return Descriptor();
            }
        }
        // O_CREAT with O_EXCL fails with EEXIST on any entry, including a dangling link, so the
        // file is always new.
        Descriptor fd(::openat(folder, file.c_str(), common | O_CREAT | O_EXCL | (how == FileOpen::Append ? O_APPEND : 0),
                               mode & 07777));
        if (fd) {
            // The process's file mask may have taken bits away, never added any; set it as asked.
            ::fchmod(fd.get(), mode & 07777);
            ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        // Made by someone else between both opens: look at it again.
        if (errno == EEXIST && how != FileOpen::New) continue;
        reason = errno == EEXIST ? "it exists already" : std::strerror(errno);
        return Descriptor();
    }
    // Reached only after 8 rounds in which the entry changed between the open and the create.
    reason = "it keeps changing";
    return Descriptor();
}

bool narrowFolderFileMode(int folder, std::string_view name, unsigned mode) {
    if (!validName(name)) return false;
    const std::string file(name);
    // A read-only open is enough for fstat and fchmod; O_NONBLOCK keeps a planted pipe from
    // blocking.
    Descriptor fd(::openat(folder, file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !refusal(st).empty()) return false;
    // A file that already has no bits outside mode counts as success without any change.
    if ((st.st_mode & 07777 & ~mode) == 0) return true;
    return ::fchmod(fd.get(), st.st_mode & mode & 07777) == 0;
}

bool writeFolderFileWhole(int folder, std::string_view name, std::string_view content, unsigned mode,
                          std::string& reason) {
    return writeFolderFileWhole(folder, name, content, mode, false, reason);
}

bool writeFolderFileWhole(int folder, std::string_view name, std::string_view content, unsigned mode, bool sync,
                          std::string& reason) {
    if (!validName(name)) {
        reason = "not a plain file name";
        return false;
    }
    const std::string file(name);
    struct stat st {};
    if (::fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link or a further name of our own file is only an entry: renaming over it leaves what
        // it points at alone.
        if (!S_ISLNK(st.st_mode) && !(S_ISREG(st.st_mode) && st.st_uid == ::geteuid())) {
            // A plain file of this user with several names passes the check above, unlike in
            // openFolderFile, because the rename replaces only this entry.
            reason = refusal(st);
            return false;
        }
    } else if (errno != ENOENT) {
        reason = std::strerror(errno);
        return false;
    }
    // The counter is shared by all threads, so two concurrent writes get different temporary
    // names, such as ".report.1234-0-<salt>" and ".report.1234-1-<salt>".
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    Descriptor fd;
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        unsigned salt = 0;
        // When getrandom cannot deliver all its bytes, the salt falls back to 0 and the name
        // relies on the pid and counter alone.
        if (::getrandom(&salt, sizeof salt, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof salt)) salt = 0;
        temporary = "." + file + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(salt);
        fd = Descriptor(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777));
        // Only a name clash (EEXIST) is retried, for up to 16 names; any other error stops the
        // loop and is reported from errno.
        if (!fd && errno != EEXIST) break;
    }
    if (!fd) {
        reason = std::strerror(errno);
        return false;
    }
    // Short-circuits at the first failing step. fchmod after writing sets the exact mode whatever
    // the file mask took away, and fsync runs only when sync is asked for.
    bool written = writeAll(fd.get(), content) && ::fchmod(fd.get(), mode & 07777) == 0 && (!sync || ::fsync(fd.get()) == 0);
    // errno is kept before the descriptor is closed by the assignment, which could change it.
    int err = errno;
    fd = {};
    if (!written || ::renameat(folder, temporary.c_str(), folder, file.c_str()) != 0) {
        // When the writing succeeded, the failure came from renameat, so its errno is reported
        // instead.
        if (written) err = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        reason = std::strerror(err);
        return false;
    }
    // The rename is an entry of the folder: until the folder is synced a power cut can take the
    // name back to the old file. A folder held only as a path (O_PATH: one the process may not
    // list) cannot be synced by it.
    if (sync && ::fsync(folder) != 0 && errno != EBADF && errno != EINVAL) {
        reason = std::string("written, but its folder could not be synced: ") + std::strerror(errno);
        return false;
    }
    return true;
}

Descriptor openFolderBelow(int folder, const std::filesystem::path& relative, std::string& reason) {
    // An absolute path would make openat ignore the folder descriptor, so it is refused.
    if (relative.is_absolute()) {
        reason = "not a path below the folder";
        return Descriptor();
    }
    // Working on a duplicate leaves the caller's descriptor open and owned by the caller while
    // current is replaced at each step.
    Descriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!current) {
        reason = std::strerror(errno);
        return Descriptor();
    }
    for (const auto& part : relative) {
        const std::string name = part.string();
        // Empty components, as in a trailing "a/", and "." are skipped, so "" or "." returns the
        // duplicate of the folder itself.
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            reason = "not a path below the folder";
            return Descriptor();
        }
        Descriptor next(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int err = errno;
            struct stat st {};
            // The reason names the failing component, for example "\"b\" is a link" or "\"b\": "
            // followed by the open's error text.
            reason = "\"" + name + "\"" +
                     (::fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)
                          ? std::string(" is a link")
                          : ": " + std::string(std::strerror(err)));
            return Descriptor();
        }
        // The move closes the previous component's descriptor, so only the deepest one stays open.
        current = std::move(next);
    }
    return current;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A partial write drops only the bytes written, and the loop continues with the rest; an
        // EINTR interruption retries without dropping anything.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace vntr::base
