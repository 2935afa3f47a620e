/*
 * Writes the content to a hidden temporary file beside the target, sets its mode, syncs it and
 * renames it over the target. The temporary file sits in the target's own folder so that the
 * rename stays on one filesystem and replaces the old file in a single step. Every failing step
 * removes the temporary file and throws WriteFailure carrying the failed call's errno.
 */
#include "AtomicWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vntr::base {

void writeAtomically(const std::filesystem::path& target, std::string_view content, unsigned mode) {
    std::filesystem::path folder = target.parent_path();
    // A bare file name such as "out.txt" has an empty parent path, so the temporary file is made
    // in the working folder.
    if (folder.empty()) folder = ".";
    // For "/etc/app/conf" the pattern is "/etc/app/.conf.XXXXXX"; mkostemp overwrites the six X's
    // in place, so pattern then holds the real temporary name that unlink and rename use.
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        throw WriteFailure("Cannot create a temporary file for " + target.string() + ": " + std::strerror(err), err);
    }
    // errno is read first because the close and unlink calls that follow may overwrite it.
    auto fail = [&](const char* what) {
        int err = errno;
        ::close(fd);
        ::unlink(pattern.c_str());
        throw WriteFailure(std::string("Cannot ") + what + " " + target.string() + ": " + std::strerror(err), err);
    };
    size_t done = 0;
    // write may take only part of the buffer, so done advances by what was written; an EINTR
    // interruption simply retries.
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        done += static_cast<size_t>(n);
    }
    // mkostemp creates the file with mode 0600, so the requested mode is set explicitly before the
    // file becomes visible under the target's name.
    if (::fchmod(fd, mode) != 0) fail("set the mode of");
    // Syncing before the rename means the target's name never stands for content that a crash
    // could still lose.
    if (::fsync(fd) != 0) fail("sync");
    // A failed close is handled on its own because the descriptor must not be closed a second time
    // through fail.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(pattern.c_str());
        throw WriteFailure("Cannot close " + target.string() + ": " + std::strerror(err), err);
    }
    // Until this rename succeeds the target is untouched; on failure only the temporary file is
    // removed.
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(pattern.c_str());
        throw WriteFailure("Cannot replace " + target.string() + ": " + std::strerror(err), err);
    }
}

}  // namespace vntr::base
