#include "TreeReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string_view>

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
    // Most paths asked for are normal already ("/sys/block/sda/size"): no empty, "." or ".." part
    // and no slash at the end.
    bool normal = !path.empty() && path[0] == '/' && (path.size() == 1 || path.back() != '/');
    for (size_t i = 0; normal && i + 1 < path.size(); ++i)
        if (path[i] == '/' && (path[i + 1] == '/' || (path[i + 1] == '.' && (i + 2 == path.size() || path[i + 2] == '/' ||
                                                                             (path[i + 2] == '.' && (i + 3 == path.size() || path[i + 3] == '/'))))))
            normal = false;
    if (normal) return path;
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

// Where a checking walk stands: the path walked (inside the root, free of links; empty at the
// root), its entry, and the links followed on the way.
struct TreeReader::Place {
    std::string done;
    uint32_t here = 0;
    int links = 0;
};

// What checkEntries found so far.
struct TreeReader::Checks {
    // The folders and links found fine, as a tree of their names ([0] is the root): a walk looks
    // up each name below the entry before it.
    struct Entry {
        uint32_t up = 0;
        bool link = false;
        std::string target;  // of a link
    };
    // Which entry a name below an entry is: one open-addressed table for the whole tree, its
    // names kept end to end in one string, so that a tree of many thousand folders costs a few
    // large blocks instead of a small one for every name.
    struct Slot {
        uint64_t hash = 0;
        uint32_t up = 0;
        uint32_t id = 0;  // 0: free (the root is below nothing)
        uint32_t nameAt = 0;
        uint32_t nameLength = 0;
    };
    std::vector<Slot> slots = std::vector<Slot>(1024);
    std::string names;

    static uint64_t hashOf(uint32_t up, std::string_view name) {
        return std::hash<std::string_view>{}(name) ^ (static_cast<uint64_t>(up) * 0x9E3779B97F4A7C15ull);
    }
    uint32_t below(uint32_t up, std::string_view name) const {
        const uint64_t hash = hashOf(up, name);
        const size_t mask = slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (slot.id == 0) return 0;
            if (slot.hash == hash && slot.up == up && std::string_view(names).substr(slot.nameAt, slot.nameLength) == name)
                return slot.id;
        }
    }
    void place(const Slot& slot) {
        const size_t mask = slots.size() - 1;
        size_t i = slot.hash & mask;
        while (slots[i].id != 0) i = (i + 1) & mask;
        slots[i] = slot;
    }
    uint32_t add(uint32_t up, std::string_view name, bool link, std::string target) {
        if (entries.size() * 2 > slots.size()) {  // at most half full (the root takes no slot), so a miss ends soon
            std::vector<Slot> old(slots.size() * 2);
            old.swap(slots);
            for (const Slot& slot : old)
                if (slot.id != 0) place(slot);
        }
        const auto id = static_cast<uint32_t>(entries.size());
        entries.push_back(Entry{up, link, std::move(target)});
        place(Slot{hashOf(up, name), up, id, static_cast<uint32_t>(names.size()), static_cast<uint32_t>(name.size())});
        names.append(name);
        return id;
    }

    uid_t owner = 0;
    std::vector<Entry> entries = std::vector<Entry>(1);
    // The folders that the last paths asked for lead to ("/sys/block/sda" to the folder its link
    // leads to). The reads of one device come together: most find their folder here, and the
    // others start their walk from the longest of these that begins their path. Few, so that
    // they stay in the processor's cache where a table of every folder would not.
    struct Recent {
        bool used = false;
        std::string path;
        Place place;
    };
    std::array<Recent, 16> recent;
    size_t recentNext = 0;
    Place walking;  // the walk of the last entry, its strings kept from one read to the next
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
    if (!c.fault.empty()) {
        errno = EACCES;
        return -1;
    }
    if (handle_->fd < 0) {
        errno = ENOENT;
        return -1;
    }
    // inside is normalised ("/" or "/a/b"): the folder of its last entry is one of the recent
    // ones, or is walked from the longest of them that begins it; then the last entry.
    const size_t slash = inside.rfind('/');
    const std::string_view folder(inside.data(), slash);
    const Place* start = nullptr;
    size_t known = 0;  // the length of start's path
    for (const auto& r : c.recent) {
        if (!r.used) continue;
        if (r.path == folder) {
            start = &r.place;
            known = folder.size();
            break;
        }
        if (r.path.size() < folder.size() && (start == nullptr || r.path.size() > known) && folder[r.path.size()] == '/' &&
            folder.compare(0, r.path.size(), r.path) == 0) {
            start = &r.place;
            known = r.path.size();
        }
    }
    if (start == nullptr || known < folder.size()) {
        Place place = start != nullptr ? *start : Place{};
        if (walkChecked(place, std::string(folder.substr(known)), false, flags, resolved, examined, wantFd, linkTarget) < 0)
            return -1;
        auto& r = c.recent[c.recentNext];
        c.recentNext = (c.recentNext + 1) % c.recent.size();
        r.used = true;
        r.path.assign(folder);
        r.place = std::move(place);
        start = &r.place;
    }
    c.walking.done.assign(start->done);
    c.walking.here = start->here;
    c.walking.links = start->links;
    return walkChecked(c.walking, inside.substr(slash), true, flags, resolved, examined, wantFd, linkTarget);
}

int TreeReader::walkChecked(Place& place, std::string rest, bool final, int flags, std::string* resolved,
                            struct stat* examined, bool wantFd, std::string* linkTarget) const {
    Checks& c = *checks_;
    const Root& r = *handle_;
    // Every entry is examined without following it, from the root held open along a path of
    // folders already found fine and free of links: no other user can have put anything in the
    // place of what was examined, so what is examined is what is read.
    auto faulty = [&](const std::string& at, const struct stat& st) {
        if (base::entryFine(st, c.owner)) return false;
        c.fault = base::entryFault(r.host == "/" ? at : r.host + at, st, c.owner);
        errno = EACCES;
        return true;
    };
    auto below = [](const std::string& at) { return at.empty() ? "." : at.c_str() + 1; };
    const bool followLast = !final || (flags & O_NOFOLLOW) == 0;
    size_t pos = 0;  // in rest, still to walk from there
    std::string& done = place.done;
    uint32_t& here = place.here;
    for (;;) {
        while (pos < rest.size() && rest[pos] == '/') ++pos;
        if (pos >= rest.size()) break;
        size_t end = rest.find('/', pos);
        if (end == std::string::npos) end = rest.size();
        // A view into rest, which changes only after the last use of the name below.
        const std::string_view name(rest.data() + pos, end - pos);
        pos = end;
        while (pos < rest.size() && rest[pos] == '/') ++pos;
        const bool last = final && pos >= rest.size();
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
        if (const uint32_t known = c.below(parent, name); known != 0) {
            if (!c.entries[known].link) {
                here = known;
                continue;
            }
            link = known;
        }
        if (link == 0) {
            struct stat st{};
            if (last && wantFd && (flags & O_PATH) == 0 && !isRefused(done)) {
                // A file to be read is opened first and examined through its descriptor: one path
                // walk instead of two. Opening it before the examination is safe: the folders above
                // are root's alone (or the tree owner's), so root or that owner put the entry
                // there, and only root makes device nodes; O_NONBLOCK keeps a pipe from waiting.
                const int fd = openForReadingBelow(r.fd, below(done), flags | O_NOFOLLOW);
                if (fd < 0 && errno == ENOENT) return -1;
                if (fd >= 0) {
                    Descriptor d(fd);
                    if (::fstat(fd, &st) != 0 || faulty(done, st)) return -1;
                    if (S_ISDIR(st.st_mode)) c.add(parent, name, false, {});
                    if (resolved != nullptr) *resolved = done;
                    if (examined != nullptr) *examined = st;
                    d.fd = -1;
                    return fd;
                }
                // A link (ELOOP) is examined and followed below; an entry that cannot be opened
                // otherwise (a socket) is still examined, so that a faulty one refuses the tree as before.
            }
            if (::fstatat(r.fd, below(done), &st, AT_SYMLINK_NOFOLLOW) != 0 || faulty(done, st)) return -1;
            if (S_ISLNK(st.st_mode)) {
                auto target = readLinkAt(r.fd, below(done));
                if (!target) return -1;
                link = c.add(parent, name, true, std::move(*target));
            } else if (!last) {
                if (!S_ISDIR(st.st_mode)) {
                    errno = ENOTDIR;
                    return -1;
                }
                here = c.add(parent, name, false, {});
                continue;
            } else {
                // The entry examined is the one opened: the folders above it are root's alone.
                if (S_ISDIR(st.st_mode)) c.add(parent, name, false, {});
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
        if (pos >= rest.size() && !followLast) {  // the link itself, opened below
            if (linkTarget != nullptr) *linkTarget = c.entries[link].target;
            break;
        }
        const std::string& target = c.entries[link].target;
        if (++place.links > MAX_LINKS || target.empty()) {
            errno = target.empty() ? ENOENT : ELOOP;
            return -1;
        }
        const bool absolute = target[0] == '/';
        done.resize(absolute ? 0 : parentLength);
        here = absolute ? 0 : parent;
        rest = target + "/" + rest.substr(pos);
        pos = 0;
    }
    if (!final) return 0;  // at a folder: anything else on the way ended the walk with ENOTDIR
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
    Descriptor d(open(path, O_RDONLY | O_DIRECTORY));
    if (d.fd < 0) return names;
    // The entries straight from the kernel: a directory stream would examine the descriptor
    // again and set its flags, three calls more for each folder listed.
    constexpr size_t BUFFER = 32 * 1024;
    auto buffer = std::make_unique_for_overwrite<char[]>(BUFFER);
    for (;;) {
        ssize_t n = ::getdents64(d.fd, buffer.get(), BUFFER);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
            std::string_view name(e->d_name);
            if (name != "." && name != "..") names.emplace_back(name);
            at += e->d_reclen;
        }
    }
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
