#include "base/TrustedPath.h"
#include "base/TrustedPathTesting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace vntr::base {

bool entryFine(const struct stat& st, uid_t owner) {
    if (st.st_uid != 0 && st.st_uid != owner) return false;
    // Others may add entries to a sticky folder but not rename or remove those of its owner: it is
    // passed through, and each entry below answers for itself.
    return S_ISLNK(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0);
}

namespace {

// The kernel's own limit on links followed while resolving one path.
constexpr int MAX_LINKS = 40;

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

TrustVerdict refused(std::string why) { return TrustVerdict{false, std::move(why), {}}; }

void pushComponents(const std::string& path, std::deque<std::string>& pending, bool front) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (front)
        pending.insert(pending.begin(), parts.begin(), parts.end());
    else
        pending.insert(pending.end(), parts.begin(), parts.end());
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string child(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// "" when one step of the walk may be trusted, else why not.
std::string stepFault(const std::string& step, const struct stat& st, uid_t owner) {
    if (entryFine(st, owner)) return {};
    if (st.st_uid != 0 && st.st_uid != owner)
        return inQuotes(step) + " is owned by user " + std::to_string(st.st_uid) +
               (owner == 0 ? std::string(", not by root") : ", not by root or user " + std::to_string(owner));
    return inQuotes(step) + (S_ISDIR(st.st_mode) ? " is a folder" : " is") + " writable by group or others";
}

}  // namespace

namespace {

enum class WalkEnd {
    Any,
    // What the path leads to must be a device node of root's, which its group may write.
    Device,
    // A folder to be searched for names not there yet (checkSearchFolderOwnedBy).
    SearchFolder,
};

// Whether no one but the folder's owner can add an entry to it: sticky or not, others may make
// new names in a folder they can write.
std::string addableFault(const std::string& folder, const std::string& missing) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return inQuotes(folder) + " cannot be examined: " + std::strerror(errno);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return {};
    return inQuotes(folder) + " is a folder writable by group or others" +
           (missing.empty() ? std::string() : ", where " + inQuotes(missing) + " may be made");
}

// The walk of checkOwnedBy and its kin.
TrustVerdict walkPath(const std::string& path, uid_t owner, WalkEnd end) {
    const bool deviceAtEnd = end == WalkEnd::Device;
    const bool searchFolder = end == WalkEnd::SearchFolder;
    if (path.empty()) return refused("\"\" is not a path");
    std::deque<std::string> pending;
    if (path.front() != '/') {
        std::vector<char> cwd(4096);
        while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
            if (errno != ERANGE) return refused(inQuotes(path) + " cannot be examined: " + std::strerror(errno));
            cwd.resize(cwd.size() * 2);
        }
        pushComponents(cwd.data(), pending, false);
    }
    pushComponents(path, pending, false);

    struct stat st {};
    if (::lstat("/", &st) != 0) return refused("\"/\" cannot be examined: " + std::string(std::strerror(errno)));
    if (std::string fault = stepFault("/", st, owner); !fault.empty()) return refused(fault);

    std::string current = "/";
    bool folder = true;
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (!folder) {
            // The loader finds nothing below a file; only who may replace it, already refused above,
            // could change that.
            if (searchFolder) return TrustVerdict{true, {}, {}};
            return refused(inQuotes(current) + " is not a folder");
        }
        if (name == ".") continue;
        if (name == "..") {
            current = parentOf(current);
            continue;
        }
        const std::string step = child(current, name);
        if (::lstat(step.c_str(), &st) != 0) {
            // Not there yet: whoever can make it in the folder above could fill it.
            if (searchFolder && errno == ENOENT) {
                if (std::string fault = addableFault(current, step); !fault.empty()) return refused(fault);
                return TrustVerdict{true, {}, {}};
            }
            return refused(inQuotes(step) + " cannot be examined: " + std::strerror(errno));
        }
        if (deviceAtEnd && pending.empty() && !S_ISLNK(st.st_mode)) {
            if (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) return refused(inQuotes(step) + " is not a device node");
            // Its mode grants the device to its users (a drive's cdrom group); what the name stands
            // for is decided by the folders above it, and only root can make a node.
            if (st.st_uid != 0) return refused(inQuotes(step) + " is owned by user " + std::to_string(st.st_uid) + ", not by root");
            current = step;
            folder = false;
            continue;
        }
        if (std::string fault = stepFault(step, st, owner); !fault.empty()) return refused(fault);
        if (S_ISLNK(st.st_mode)) {
            if (++links > MAX_LINKS) return refused(inQuotes(path) + " goes through too many links");
            std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
            const ssize_t n = ::readlink(step.c_str(), target.data(), target.size());
            if (n < 0) return refused(inQuotes(step) + " cannot be read: " + std::strerror(errno));
            if (static_cast<std::size_t>(n) >= target.size() || n == 0)
                return refused(inQuotes(step) + " changed while it was examined");
            const std::string to(target.data(), static_cast<std::size_t>(n));
            if (to.front() == '/') current = "/";
            pushComponents(to, pending, true);
            continue;
        }
        current = step;
        folder = S_ISDIR(st.st_mode);
    }
    if (deviceAtEnd && folder) return refused(inQuotes(path) + " is not a device node");
    if (searchFolder) {
        if (!folder) return TrustVerdict{true, {}, {}};
        if (std::string fault = addableFault(current, {}); !fault.empty()) return refused(fault);
    }
    return TrustVerdict{true, {}, current};
}

}  // namespace

TrustVerdict checkOwnedBy(const std::string& path, uid_t owner) { return walkPath(path, owner, WalkEnd::Any); }

TrustVerdict checkRootOnly(const std::string& path) { return checkOwnedBy(path, 0); }

TrustVerdict checkDeviceNode(const std::string& path) { return walkPath(path, 0, WalkEnd::Device); }

TrustVerdict checkSearchFolderOwnedBy(const std::string& folder, uid_t owner) {
    return walkPath(folder, owner, WalkEnd::SearchFolder);
}

TrustVerdict checkLibrariesIn(const std::string& folder, uid_t owner) {
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return refused(inQuotes(folder) + " cannot be read: " + std::strerror(errno));
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        const std::size_t so = name.find(".so");
        if (so != std::string::npos && so > 0 && (so + 3 == name.size() || name[so + 3] == '.'))
            names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        TrustVerdict v = checkOwnedBy(child(folder, name), owner);
        if (!v.trusted) return v;
    }
    return TrustVerdict{true, {}, folder};
}

namespace {

// A folder others may add entries to, sticky or not: in one of the installation's, another user
// could put a library where a program of it looks (its tls/, say) after the start was checked.
std::string addableFolderFault(const std::string& path, const struct stat& st) {
    if (!S_ISDIR(st.st_mode) || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return {};
    return inQuotes(path) + " is a folder writable by group or others";
}

// Folders deeper than this are refused: the walk's recursion stays bounded.
constexpr int MAX_TREE_DEPTH = 64;

// Called between the examination of a folder and its opening (tests only).
void (*treeWalkHook)(const std::string& folder) = nullptr;

// What one walk of a tree keeps: its rule and the folders already walked, each walked once however
// often links lead to it (a link back up the tree included).
struct TreeWalk {
    uid_t owner;
    // Links are followed and where they lead is judged as the tree's own (an installation).
    bool installation;
    std::set<std::pair<dev_t, ino_t>> walked;
};

TrustVerdict checkEntriesBelow(TreeWalk& walk, int fd, const std::string& folder, int depth);

// The folder `path`, examined as `st`, opened by `open` and walked when it has not been walked yet.
// The folder opened must be the one examined: one put in its place since is walked only after it
// has been examined itself.
TrustVerdict walkFolder(TreeWalk& walk, const std::string& path, const struct stat& st, int depth,
                        const std::function<int()>& open) {
    if (walk.walked.count({st.st_dev, st.st_ino}) != 0) return TrustVerdict{true, {}, path};
    if (depth > MAX_TREE_DEPTH) return refused(inQuotes(path) + " lies too deep");
    if (treeWalkHook != nullptr) treeWalkHook(path);
    const int below = open();
    if (below < 0 && errno == ENOENT) return TrustVerdict{true, {}, path};
    if (below < 0) return refused(inQuotes(path) + " cannot be read: " + std::strerror(errno));
    struct stat opened {};
    if (::fstat(below, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(below);
        return refused(inQuotes(path) + " changed while it was examined");
    }
    walk.walked.insert({st.st_dev, st.st_ino});
    return checkEntriesBelow(walk, below, path, depth);
}

// A link of an installation: the whole path it leads to must pass checkOwnedBy, and a folder it
// leads to is one of the installation's: no one else may add an entry to it, sticky or not (the
// rule of a folder the loader searches, which is what the loader makes of tls/ -> /tmp), and every
// entry below it is walked in turn.
TrustVerdict followInstallationLink(TreeWalk& walk, const std::string& path, int depth) {
    TrustVerdict v = checkOwnedBy(path, walk.owner);
    if (!v.trusted) return v;
    struct stat st {};
    if (::lstat(v.resolved.c_str(), &st) != 0)
        return refused(inQuotes(v.resolved) + " cannot be examined: " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return v;
    const std::string leads = " (where the link " + inQuotes(path) + " leads)";
    v = checkSearchFolderOwnedBy(v.resolved, walk.owner);
    if (!v.trusted) return refused(v.reason + leads);
    const std::string target = v.resolved;
    v = walkFolder(walk, target, st, depth, [&] {
        return ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    return v.trusted ? v : refused(v.reason + leads);
}

// Walks the folder open as `fd` (owned here) by descriptor: each entry is examined and each folder
// below opened relative to its parent, never by a path walked again from "/", and never through a
// link, so what is examined is what was listed.
// In an installation, every folder must be one no one else can add an entry to, sticky or not.
TrustVerdict checkEntriesBelow(TreeWalk& walk, int fd, const std::string& folder, int depth) {
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        const int error = errno;
        ::close(fd);
        return refused(inQuotes(folder) + " cannot be read: " + std::strerror(error));
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    TrustVerdict verdict{true, {}, folder};
    for (const std::string& name : names) {
        const std::string path = child(folder, name);
        struct stat st {};
        if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since the listing (a log rolled over, a file renamed into place): nothing to trust.
            if (errno == ENOENT) continue;
            verdict = refused(inQuotes(path) + " cannot be examined: " + std::strerror(errno));
            break;
        }
        std::string fault = stepFault(path, st, walk.owner);
        if (fault.empty() && walk.installation) fault = addableFolderFault(path, st);
        if (!fault.empty()) {
            verdict = refused(fault);
            break;
        }
        if (S_ISLNK(st.st_mode) && walk.installation) {
            verdict = followInstallationLink(walk, path, depth + 1);
        } else if (S_ISDIR(st.st_mode)) {
            verdict = walkFolder(walk, path, st, depth + 1, [&] {
                return ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            });
        }
        if (!verdict.trusted) break;
        verdict = TrustVerdict{true, {}, folder};
    }
    ::closedir(d);
    return verdict;
}

// The walk of `folder`. By an installation's rule the folder itself too must be one no one else can
// add an entry to: the loader searches its subfolders (tls/, ...) for the programs in it.
TrustVerdict checkTree(const std::string& folder, uid_t owner, bool installation) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return refused(inQuotes(folder) + " cannot be read: " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return refused(inQuotes(folder) + " cannot be examined: " + std::strerror(error));
    }
    if (std::string fault = installation ? addableFolderFault(folder, st) : std::string(); !fault.empty()) {
        ::close(fd);
        return refused(fault);
    }
    TreeWalk walk{owner, installation, {{st.st_dev, st.st_ino}}};
    return checkEntriesBelow(walk, fd, folder, 0);
}

}  // namespace

void setTreeWalkHook(void (*hook)(const std::string& folder)) { treeWalkHook = hook; }

TrustVerdict checkTreeOwnedBy(const std::string& folder, uid_t owner) { return checkTree(folder, owner, true); }

TrustVerdict checkTreeWithinOwnedBy(const std::string& folder, uid_t owner) { return checkTree(folder, owner, false); }

std::string entryFault(const std::string& path, const struct stat& st, uid_t owner) { return stepFault(path, st, owner); }

TrustVerdict checkIfRoot(const std::string& path) {
    if (::geteuid() != 0) return TrustVerdict{true, {}, path};
    return checkRootOnly(path);
}

TrustVerdict checkForCaller(const std::string& path) { return checkOwnedBy(path, ::geteuid()); }

}  // namespace vntr::base
