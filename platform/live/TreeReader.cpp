#include "TreeReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <unordered_map>

#include "SafeOpen.h"
#include "base/TrustedPath.h"

namespace vntr::live {

namespace fs = std::filesystem;

namespace {
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Links followed on one path at most, as the kernel allows.
constexpr int MAX_LINKS = 40;

std::optional<std::string> readLinkAt(int folder, const char* name) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlinkat(folder, name, buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) >= sizeof buffer) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    return std::string(buffer, static_cast<size_t>(n));
}

// The components of a path put before those still to walk.
void pushComponents(std::deque<std::string>& todo, const std::string& p) {
    std::deque<std::string> parts;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        if (j > i) parts.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    todo.insert(todo.begin(), parts.begin(), parts.end());
}

struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) {
            int saved = errno;
            ::close(fd);
            errno = saved;
        }
    }
};
}  // namespace

// The root, opened once: its descriptor, its path on the host (links resolved) and whether the
// kernel resolves inside it.
struct TreeReader::Root {
    int fd = -1;
    std::string host;
    bool kernel = false;
    ~Root() {
        if (fd >= 0) ::close(fd);
    }
};

TreeReader::TreeReader(fs::path root, Resolution resolution) : root_(std::move(root)), resolution_(resolution) {
    auto r = std::make_shared<Root>();
    r->fd = openForReading(root_, O_PATH | O_DIRECTORY);
    std::error_code ec;
    fs::path canonical = fs::canonical(root_, ec);
    r->host = ec ? root_.string() : canonical.string();
    if (r->fd >= 0 && resolution_ == Resolution::Kernel) {
        // Kernels before 5.6 have no openat2; a filter may refuse it with EPERM.
        int probe = openForReadingAt(r->fd, ".", O_PATH | O_DIRECTORY, RESOLVE_IN_ROOT);
        r->kernel = probe >= 0;
        if (probe >= 0) ::close(probe);
    }
    handle_ = std::move(r);
}

std::string TreeReader::normalise(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

bool TreeReader::isRefused(const std::string& path) const {
    if (refused_.empty()) return false;
    std::string p = normalise(path);
    for (const auto& r : refused_)
        if (p == r || r == "/" || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/')) return true;
    return false;
}

std::optional<std::string> TreeReader::readLinkHost(const std::string& insidePath) const {
    fs::path host = root_ / insidePath.substr(1);
    return readLinkAt(AT_FDCWD, host.c_str());
}

std::optional<std::string> TreeReader::walk(const std::string& path, bool followLast) const {
    std::deque<std::string> todo;
    pushComponents(todo, path);
    std::string done;  // inside the root, free of links; empty at the root
    int links = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            auto slash = done.rfind('/');
            done.erase(slash == std::string::npos ? 0 : slash);
            continue;
        }
        std::string next = done + "/" + part;
        if (todo.empty() && !followLast) return next;
        auto target = readLinkHost(next);
        if (!target) {
            if (errno != EINVAL) return std::nullopt;  // missing, or a file on the way
            done = std::move(next);
            continue;
        }
        if (++links > MAX_LINKS) {
            errno = ELOOP;
            return std::nullopt;
        }
        if (!target->empty() && (*target)[0] == '/') done.clear();
        pushComponents(todo, *target);
    }
    return done.empty() ? "/" : done;
}

// What checkEntries found so far.
struct TreeReader::Checks {
    // The folders and links found fine, as a tree of their names ([0] is the root): a walk looks
    // up each name below the entry before it, never a whole path.
    struct Entry {
        uint32_t up = 0;
        bool link = false;
        std::string target;  // of a link
        std::unordered_map<std::string, uint32_t> below;
    };
    uid_t owner = 0;
    std::vector<Entry> entries = std::vector<Entry>(1);
    std::string fault;  // the first fault
};

void TreeReader::checkEntries(uid_t owner) {
    checks_ = std::make_shared<Checks>();
    checks_->owner = owner;
}

std::optional<std::string> TreeReader::fault() const {
    if (!checks_ || checks_->fault.empty()) return std::nullopt;
    return checks_->fault;
}

int TreeReader::openChecked(const std::string& inside, int flags, std::string* resolved, struct stat* examined,
                            bool wantFd, std::string* linkTarget) const {
    Checks& c = *checks_;
    if (examined != nullptr) examined->st_mode = 0;
    const Root& r = *handle_;
    if (!c.fault.empty()) {
        errno = EACCES;
        return -1;
    }
    if (r.fd < 0) {
        errno = ENOENT;
        return -1;
    }
    // Every entry is examined without following it, from the root held open along a path of
    // folders already found fine and free of links: no other user can have put anything in the
    // place of what was examined, so what is examined is what is read.
    auto faulty = [&](const std::string& at, const struct stat& st) {
        std::string why = base::entryFault(r.host == "/" ? at : r.host + at, st, c.owner);
        if (why.empty()) return false;
        c.fault = std::move(why);
        errno = EACCES;
        return true;
    };
    auto below = [](const std::string& at) { return at.empty() ? "." : at.c_str() + 1; };
    auto add = [&](uint32_t up, const std::string& name, bool link, std::string target) {
        const auto id = static_cast<uint32_t>(c.entries.size());
        c.entries.push_back(Checks::Entry{up, link, std::move(target), {}});
        c.entries[up].below.emplace(name, id);
        return id;
    };
    const bool followLast = (flags & O_NOFOLLOW) == 0;
    std::string rest = inside;  // still to walk, from pos
    size_t pos = 0;
    std::string done;  // walked: inside the root, free of links; empty at the root
    uint32_t here = 0;  // its entry
    int links = 0;
    for (;;) {
        while (pos < rest.size() && rest[pos] == '/') ++pos;
        if (pos >= rest.size()) break;
        size_t end = rest.find('/', pos);
        if (end == std::string::npos) end = rest.size();
        const std::string name = rest.substr(pos, end - pos);
        pos = end;
        while (pos < rest.size() && rest[pos] == '/') ++pos;
        const bool last = pos >= rest.size();
        if (name == ".") continue;
        if (name == "..") {
            auto slash = done.rfind('/');
            done.erase(slash == std::string::npos ? 0 : slash);
            here = c.entries[here].up;
            continue;
        }
        const size_t parentLength = done.size();
        const uint32_t parent = here;
        done += '/';
        done += name;
        uint32_t link = 0;
        if (auto known = c.entries[parent].below.find(name); known != c.entries[parent].below.end()) {
            if (!c.entries[known->second].link) {
                here = known->second;
                continue;
            }
            link = known->second;
        }
        if (link == 0) {
            struct stat st{};
            if (::fstatat(r.fd, below(done), &st, AT_SYMLINK_NOFOLLOW) != 0 || faulty(done, st)) return -1;
            if (S_ISLNK(st.st_mode)) {
                auto target = readLinkAt(r.fd, below(done));
                if (!target) return -1;
                link = add(parent, name, true, std::move(*target));
            } else if (!last) {
                if (!S_ISDIR(st.st_mode)) {
                    errno = ENOTDIR;
                    return -1;
                }
                here = add(parent, name, false, {});
                continue;
            } else {
                // The entry examined is the one opened: the folders above it are root's alone.
                if (S_ISDIR(st.st_mode)) add(parent, name, false, {});
                if (isRefused(done)) {
                    errno = EACCES;
                    return -1;
                }
                const int fd = wantFd ? openForReadingBelow(r.fd, below(done), flags | O_NOFOLLOW) : 0;
                if (fd >= 0 && resolved != nullptr) *resolved = done;
                if (fd >= 0 && examined != nullptr) *examined = st;
                return fd;
            }
        }
        if (last && !followLast) {  // the link itself, opened below
            if (linkTarget != nullptr) *linkTarget = c.entries[link].target;
            break;
        }
        const std::string& target = c.entries[link].target;
        if (++links > MAX_LINKS || target.empty()) {
            errno = target.empty() ? ENOENT : ELOOP;
            return -1;
        }
        const bool absolute = target[0] == '/';
        done.resize(absolute ? 0 : parentLength);
        here = absolute ? 0 : parent;
        rest = target + "/" + rest.substr(pos);
        pos = 0;
    }
    // What is left was examined before: the root, a folder, or a link not followed.
    const std::string at = done.empty() ? "/" : done;
    if (isRefused(at)) {
        errno = EACCES;
        return -1;
    }
    const int fd = wantFd ? openForReadingBelow(r.fd, below(done), flags | O_NOFOLLOW) : 0;
    if (fd >= 0 && resolved != nullptr) *resolved = at;
    return fd;
}

int TreeReader::open(const std::string& path, int flags) const {
    if (isRefused(path)) {
        errno = EACCES;
        return -1;
    }
    const std::string inside = normalise(path);
    if (checks_) return openChecked(inside, flags, nullptr);
    const Root& r = *handle_;
    if (r.kernel) {
        int fd = openForReadingAt(r.fd, inside == "/" ? "." : inside.c_str() + 1, flags, RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS);
        if (fd < 0 || refused_.empty()) return fd;
        // A refused path stays refused when a link leads to it.
        Descriptor d(fd);
        auto host = readLinkAt(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str());
        std::string at = host ? *host : inside;
        if (r.host != "/" && at.rfind(r.host, 0) == 0) at = at.substr(r.host.size());
        if (isRefused(at.empty() ? "/" : at)) {
            errno = EACCES;
            return -1;
        }
        d.fd = -1;
        return fd;
    }
    auto resolved = walk(inside, (flags & O_NOFOLLOW) == 0);
    if (!resolved) return -1;
    if (isRefused(*resolved)) {
        errno = EACCES;
        return -1;
    }
    // The path has no links left but perhaps the last: O_NOFOLLOW keeps it from being followed
    // outside the walk.
    return openForReading(root_ / resolved->substr(1), flags | O_NOFOLLOW);
}

int TreeReader::errorOf(const std::string& path) const {
    Descriptor entry(open(path, O_PATH | O_NOFOLLOW));
    if (entry.fd < 0) return errno;
    struct stat st{};
    if (::fstat(entry.fd, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    Descriptor file(open(path, O_RDONLY | O_NONBLOCK));
    return file.fd < 0 ? errno : 0;
}

std::optional<std::string> TreeReader::read(const std::string& path, size_t maxBytes) const {
    int error = 0;
    return read(path, maxBytes, error);
}

std::optional<std::string> TreeReader::read(const std::string& path, size_t maxBytes, int& error) const {
    error = 0;
    // A checking reader has examined the file it opened: once it has read the size the file then
    // had, it has read it whole and asks for no more (the examination took a call, this saves one).
    struct stat examined{};
    const bool checking = checks_ && !isRefused(path);
    Descriptor d(checking ? openChecked(normalise(path), O_RDONLY | O_NONBLOCK, nullptr, &examined)
                          : open(path, O_RDONLY | O_NONBLOCK));
    if (d.fd < 0) {
        error = errno;
        return std::nullopt;
    }
    const size_t whole = S_ISREG(examined.st_mode) && examined.st_size > 0 ? static_cast<size_t>(examined.st_size)
                                                                          : std::string::npos;
    std::string data;
    char buffer[8192];
    while (data.size() < maxBytes && data.size() != whole) {
        ssize_t n = ::read(d.fd, buffer, std::min(sizeof buffer, maxBytes - data.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;  // sysfs attributes answer EIO or ENODEV when the device cannot tell
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

std::optional<std::string> TreeReader::line(const std::string& path) const {
    int error = 0;
    return line(path, error);
}

std::optional<std::string> TreeReader::line(const std::string& path, int& error) const {
    auto text = read(path, 4096, error);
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
    int fd = open(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> TreeReader::link(const std::string& path) const {
    if (normalise(path) == "/") return std::nullopt;
    if (checks_ && !isRefused(path)) {  // what was examined answers without a call
        std::string target;
        if (openChecked(normalise(path), O_PATH | O_NOFOLLOW, nullptr, nullptr, false, &target) < 0 || target.empty())
            return std::nullopt;
        return target;
    }
    Descriptor d(open(path, O_PATH | O_NOFOLLOW));
    if (d.fd < 0) return std::nullopt;
    return readLinkAt(d.fd, "");
}

std::optional<std::string> TreeReader::resolve(const std::string& path) const {
    if (isRefused(path)) return std::nullopt;
    if (checks_) {
        std::string at;
        if (openChecked(normalise(path), O_PATH, &at, nullptr, false) < 0) return std::nullopt;
        return at;
    }
    const Root& r = *handle_;
    if (r.kernel) {
        Descriptor d(open(path, O_PATH));
        if (d.fd < 0) return std::nullopt;
        if (auto host = readLinkAt(AT_FDCWD, ("/proc/self/fd/" + std::to_string(d.fd)).c_str())) {
            if (r.host == "/") return *host;
            if (*host == r.host) return std::string("/");
            if (host->size() > r.host.size() && host->compare(0, r.host.size(), r.host) == 0 && (*host)[r.host.size()] == '/')
                return host->substr(r.host.size());
            return std::nullopt;  // a mount inside the tree that leads elsewhere
        }
        // Without /proc the walk by hand gives the same answer.
    }
    auto resolved = walk(normalise(path), true);
    if (!resolved) return std::nullopt;
    struct stat st{};
    if (::lstat((root_ / resolved->substr(1)).c_str(), &st) != 0) return std::nullopt;
    return resolved;
}

std::optional<std::string> TreeReader::linkEnd(const std::string& path) const {
    std::string current = normalise(path);
    for (int hops = 0; hops <= MAX_LINKS; ++hops) {
        auto target = link(current);
        if (!target) return hops == 0 ? std::nullopt : std::optional<std::string>(current);
        std::string folder = current.substr(0, current.rfind('/'));
        current = normalise(!target->empty() && (*target)[0] == '/' ? *target : folder + "/" + *target);
    }
    return std::nullopt;  // a loop
}

bool TreeReader::exists(const std::string& path) const {
    if (checks_ && !isRefused(path)) return openChecked(normalise(path), O_PATH | O_NOFOLLOW, nullptr, nullptr, false) >= 0;
    Descriptor d(open(path, O_PATH | O_NOFOLLOW));
    return d.fd >= 0;
}

fs::path TreeReader::real(const std::string& path) const {
    std::string inside = resolve(path).value_or(normalise(path));
    return root_ / inside.substr(1);
}

}  // namespace vntr::live
