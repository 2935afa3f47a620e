#include "TreeReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "SafeOpen.h"

namespace vntr::live {

namespace fs = std::filesystem;

namespace {
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Normalises "/a/./b/../c" to "/a/c" without touching the file system.
std::string normalise(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}
}  // namespace

fs::path TreeReader::real(const std::string& path) const {
    std::string rel = normalise(path);
    return root_ / rel.substr(1);
}

bool TreeReader::isRefused(const std::string& path) const {
    std::string p = normalise(path);
    for (const auto& r : refused_)
        if (p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/')) return true;
    return false;
}

int TreeReader::errorOf(const std::string& path) const {
    if (isRefused(path)) return EACCES;
    struct stat st{};
    if (::lstat(real(path).c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return 0;
    int fd = openForReading(real(path), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

std::optional<std::string> TreeReader::read(const std::string& path, size_t maxBytes) const {
    if (isRefused(path)) return std::nullopt;
    std::string inside = path;
    if (root_ != "/") {
        // Links of a captured tree are followed inside it, never out of it.
        auto resolved = resolve(path);
        if (!resolved || isRefused(*resolved)) return std::nullopt;
        inside = *resolved;
    }
    int fd = openForReading(real(inside), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buffer[8192];
    while (data.size() < maxBytes) {
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - data.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;  // sysfs attributes answer EIO or ENODEV when the device cannot tell
        }
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

std::optional<std::string> TreeReader::line(const std::string& path) const {
    auto text = read(path, 4096);
    if (!text) return std::nullopt;
    auto nl = text->find('\n');
    return trim(nl == std::string::npos ? *text : text->substr(0, nl));
}

std::optional<uint64_t> TreeReader::number(const std::string& path, int base) const {
    auto text = line(path);
    if (!text || text->empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text->c_str(), &end, base);
    if (errno != 0 || end == text->c_str() || *end != '\0' || (*text)[0] == '-') return std::nullopt;
    return v;
}

std::vector<std::string> TreeReader::list(const std::string& path) const {
    std::vector<std::string> names;
    if (isRefused(path)) return names;
    std::error_code ec;
    for (fs::directory_iterator it(real(path), ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> TreeReader::link(const std::string& path) const {
    if (isRefused(path)) return std::nullopt;
    std::error_code ec;
    fs::path target = fs::read_symlink(real(path), ec);
    if (ec) return std::nullopt;
    return target.string();
}

std::optional<std::string> TreeReader::resolve(const std::string& path) const {
    // Resolved by hand inside the root: absolute links in a captured tree stay in it, and a
    // loop ends after a bounded number of links.
    std::string current = normalise(path);
    for (int hops = 0; hops < 40; ++hops) {
        // Find the first component that is a link.
        std::string walked;
        bool replaced = false;
        size_t i = 1;
        while (i <= current.size()) {
            size_t j = current.find('/', i);
            if (j == std::string::npos) j = current.size();
            std::string next = walked + "/" + current.substr(i, j - i);
            auto target = link(next);
            if (target) {
                std::string rest = j < current.size() ? current.substr(j) : "";
                std::string base = (*target)[0] == '/' ? *target : walked + "/" + *target;
                current = normalise(base + rest);
                replaced = true;
                break;
            }
            walked = next;
            i = j + 1;
        }
        if (!replaced) return exists(current) ? std::optional<std::string>(current) : std::nullopt;
    }
    return std::nullopt;  // a link loop
}

bool TreeReader::exists(const std::string& path) const {
    if (isRefused(path)) return false;
    std::error_code ec;
    return fs::exists(fs::symlink_status(real(path), ec)) && !ec;
}

}  // namespace vntr::live
