/*
 * Reads a small file whole through a single descriptor, so that the checks and the read apply to
 * the same object. readRegularFile opens by path. readRootsFile opens the folder, then the name
 * inside it with openat, and as root checks the folder path and the file's owner, mode and link
 * count first. Both end in readOpened, which applies the plain-file rule and the byte bound.
 */
#include "base/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/FolderFile.h"
#include "base/TrustedPath.h"

namespace vntr::base {

namespace {

std::string tooLarge(std::size_t maxBytes) { return "it is larger than " + std::to_string(maxBytes) + " bytes"; }

// The whole of an open plain file within the bound; false with why otherwise.
bool readOpened(int fd, const struct stat& st, std::size_t maxBytes, std::string& text, std::string& reason) {
    if (!S_ISREG(st.st_mode)) {
        reason = "it is not a plain file";
        return false;
    }
    // The size from fstat refuses a file already over the bound before any read; the loop checks
    // again because the file may grow while it is read.
    if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        reason = tooLarge(maxBytes);
        return false;
    }
    std::string read;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // With maxBytes 10 and 8 bytes held, a further chunk of 3 makes 11 > 10 and fails, so text
        // never exceeds the bound; n == 0 passes here and ends the loop below.
        if (n < 0 || read.size() + static_cast<std::size_t>(n) > maxBytes) {
            reason = n < 0 ? std::string(std::strerror(errno)) : tooLarge(maxBytes);
            return false;
        }
        if (n == 0) break;
        read.append(buffer, static_cast<std::size_t>(n));
    }
    // text is assigned only on success, so on any failure the caller's string keeps its old
    // content.
    text = std::move(read);
    return true;
}

std::string quotedPath(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

bool readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& text) {
    std::string reason;
    return readRegularFile(file, maxBytes, text, reason);
}

bool readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& text, std::string& reason) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        // O_NOFOLLOW makes open fail with ELOOP when the last component is a symbolic link, which
        // is reported as a link.
        reason = errno == ELOOP ? "it is a link" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return readOpened(fd.get(), st, maxBytes, text, reason);
}

RootsFileRead readRootsFile(const std::filesystem::path& file, std::size_t maxBytes, std::string& text,
                            std::string& reason) {
    const std::string name = file.filename().string();
    // A path ending in a separator, "." or ".." has no final name to open inside the folder.
    if (name.empty() || name == "." || name == "..") {
        reason = "it is not a plain file";
        return RootsFileRead::Unreadable;
    }
    std::filesystem::path folder = file.parent_path();
    // A bare name is looked up in the current folder.
    if (folder.empty()) folder = ".";
    const bool root = ::geteuid() == 0;
    if (root) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) {
            reason = std::strerror(errno);
            return RootsFileRead::Unreadable;
        }
        // Every folder on the way root's alone: then nobody else can put another file under the
        // name, and the folder opened below is the one examined.
        const TrustVerdict trust = checkRootOnly(folder.string());
        if (!trust.trusted) {
            reason = trust.reason;
            return RootsFileRead::Refused;
        }
        // The folder is opened by the resolved path the walk examined, so links along the way are
        // not followed a second time.
        folder = trust.resolved;
    }
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        reason = std::strerror(errno);
        return RootsFileRead::Unreadable;
    }
    // O_NONBLOCK: a pipe under the name must not hold the open.
    Descriptor fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        reason = errno == ELOOP ? "it is a link" : std::strerror(errno);
        return RootsFileRead::Unreadable;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        reason = std::strerror(errno);
        return RootsFileRead::Unreadable;
    }
    // A root-owned regular file passes only with exactly one name and no group or other write bit;
    // any other kind of entry is refused afterwards by readOpened.
    if (root && S_ISREG(st.st_mode)) {
        // The rule of the walk for an entry (owner first), and one name besides.
        std::string fault = st.st_uid == 0 && st.st_nlink != 1 ? quotedPath(file.string()) + " has other names (hard links)"
                                                              : entryFault(file.string(), st, 0);
        if (!fault.empty()) {
            reason = std::move(fault);
            return RootsFileRead::Refused;
        }
    }
    return readOpened(fd.get(), st, maxBytes, text, reason) ? RootsFileRead::Read : RootsFileRead::Unreadable;
}

}  // namespace vntr::base
