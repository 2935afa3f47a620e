#include "FrontEndFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vntrinc::FrontEndFile {

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "is a symbolic link";
    if (S_ISDIR(mode)) return "is a folder";
    if (S_ISFIFO(mode)) return "is a named pipe";
    if (S_ISSOCK(mode)) return "is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
    return "is not a regular file";
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

Content refused(std::string why) { return {Content::Kind::Refused, std::move(why)}; }

// The length of the UTF-8 sequence that starts at s[i], 0 when none does.
size_t utf8Length(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    // Overlong forms, surrogates and values beyond U+10FFFF.
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))
        return 0;
    return n;
}

}  // namespace

Content look(int folder, std::string_view name) {
    const std::string file(name);
    struct stat st {};
    if (::fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return refused(std::string("cannot be examined: ") + std::strerror(errno));
    }
    // Opening a device may act on it: only a regular name is opened at all.
    Content seen = S_ISREG(st.st_mode) ? Content{Content::Kind::Read, {}} : refused(kindOf(st.st_mode));
    seen.device = st.st_dev;
    seen.inode = st.st_ino;
    return seen;
}

Content read(int folder, std::string_view name, size_t limit) {
    Content seen = look(folder, name);
    if (seen.kind != Content::Kind::Read) return seen;
    const std::string file(name);
    Descriptor d;
    d.fd = ::openat(folder, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (d.fd < 0) {
        if (errno == ENOENT) return {};
        if (errno == ELOOP) return refused("is a symbolic link");
        return refused(std::string("cannot be opened: ") + std::strerror(errno));
    }
    // The name may have been replaced since it was looked at.
    struct stat st {};
    if (::fstat(d.fd, &st) != 0) return refused(std::string("cannot be examined: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refused(kindOf(st.st_mode));
    if (static_cast<unsigned long long>(st.st_size) > limit)
        return refused("is larger than " + std::to_string(limit) + " bytes");
    std::string text;
    char buffer[8192];
    while (true) {
        ssize_t n = ::read(d.fd, buffer, sizeof buffer);
        if (n < 0) {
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

std::string excerpt(std::string_view bytes, size_t length) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    size_t shown = 0, i = 0;
    for (; i < bytes.size() && shown < length; ++shown) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (size_t n = utf8Length(bytes, i)) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        } else {
            out += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        }
        ++i;
    }
    if (i < bytes.size()) out += "...";
    return out;
}

}  // namespace vntrinc::FrontEndFile
