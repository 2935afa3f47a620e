#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Exceptions.h"

namespace vntrinc::AtomicFile {

void write(const std::filesystem::path& target, std::string_view content, unsigned mode) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw IOException("Cannot create a temporary file for " + target.string() + ": " + std::strerror(errno));
    auto fail = [&](const char* what) {
        int err = errno;
        ::close(fd);
        ::unlink(pattern.c_str());
        throw IOException(std::string("Cannot ") + what + " " + target.string() + ": " + std::strerror(err));
    };
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        done += static_cast<size_t>(n);
    }
    if (::fchmod(fd, mode) != 0) fail("set the mode of");
    if (::fsync(fd) != 0) fail("sync");
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(pattern.c_str());
        throw IOException("Cannot close " + target.string() + ": " + std::strerror(err));
    }
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(pattern.c_str());
        throw IOException("Cannot replace " + target.string() + ": " + std::strerror(err));
    }
}

}  // namespace vntrinc::AtomicFile
