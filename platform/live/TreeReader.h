#pragma once
// Every read of the live machine's files goes through this reader: it reads under a root folder
// ("/" in the product, a captured tree in tests) and can be told to refuse given paths, since
// tests run as root and file modes cannot take permissions away there.
//
// Every path component is resolved inside the root: an absolute link or ".." of a captured tree
// ends at the tree's own root, never in the machine's /sys. The kernel does that (openat2 with
// RESOLVE_IN_ROOT); where it cannot, the links are followed by hand, one component at a time.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vntr::live {

// One gap of an enumeration: a path that could not be read and why. Reported once per path.
struct Gap {
    std::string path;
    std::string reason;
};

class TreeReader {
public:
    enum class Resolution {
        Kernel,  // openat2 RESOLVE_IN_ROOT, by hand when the kernel lacks it
        ByHand,  // always by hand (kernels without openat2; tests of that path)
    };

    explicit TreeReader(std::filesystem::path root = "/", Resolution resolution = Resolution::Kernel);

    const std::filesystem::path& root() const { return root_; }
    // Paths below the root ("/sys/firmware/dmi/tables/DMI") answer EACCES from now on; a folder
    // refuses everything below it.
    void refuse(const std::string& path) { refused_.insert(normalise(path)); }

    // The file's bytes, at most maxBytes of them (a longer file is cut there); none when it
    // cannot be read (errorOf tells why).
    std::optional<std::string> read(const std::string& path, size_t maxBytes = 64 * 1024) const;
    // The same, telling why not as errorOf would, from this one attempt: errno of the failed open,
    // or 0 when the file opened but would not be read (the device cannot tell).
    std::optional<std::string> read(const std::string& path, size_t maxBytes, int& error) const;
    // The first line, blanks at the ends removed.
    std::optional<std::string> line(const std::string& path) const;
    std::optional<std::string> line(const std::string& path, int& error) const;
    std::optional<uint64_t> number(const std::string& path, int base = 10) const;
    // Names in a folder, sorted; empty when it cannot be read.
    std::vector<std::string> list(const std::string& path) const;
    // Target of a symbolic link (as written), none when it is no link.
    std::optional<std::string> link(const std::string& path) const;
    // The path a link resolves to, relative to the root ("/sys/devices/pci0000:00/..."), so
    // captured trees resolve inside themselves; none for a loop or a dangling link.
    std::optional<std::string> resolve(const std::string& path) const;
    // The last component a chain of links ends at ("/sys/bus/pci/drivers/e1000e" of a driver
    // link), whether or not it exists; none for a loop.
    std::optional<std::string> linkEnd(const std::string& path) const;
    bool exists(const std::string& path) const;

    // Run as root on a captured tree: from now on every entry a read goes through, each folder from
    // the root down and each link followed, must be root's or `owner`'s and, unless a link,
    // writable by neither group nor others (base::entryFault). The reader then walks each path by
    // hand from the root held open, along folders already found fine, and examines every entry
    // without following it: folders and links once, when a read first reaches them, a file each
    // time it is opened. The root itself is the caller's to check. The first fault is kept and
    // every read after it is refused (EACCES). One thread at a time.
    void checkEntries(uid_t owner);
    // The first fault found since checkEntries ("\"<path>\" is owned by user 1000, not by root").
    std::optional<std::string> fault() const;

    // A descriptor of the path inside the root (flags as for open; O_NOFOLLOW leaves a last
    // link unfollowed; writing flags are refused), -1 with errno set when it cannot be opened.
    int open(const std::string& path, int flags) const;

    // errno of the last failed operation on this path (EACCES for a refused one), 0 when none.
    int errorOf(const std::string& path) const;
    // The host path of a path below the root, its links resolved inside the root where they
    // resolve (for libraries that open files themselves).
    std::filesystem::path real(const std::string& path) const;
    bool isRefused(const std::string& path) const;

    // "/a/./b/../c" as "/a/c", without touching the file system.
    static std::string normalise(const std::string& path);

private:
    struct Root;
    struct Checks;
    struct Place;
    // By hand: the path inside the root with its links resolved (the last one too when
    // followLast); none with errno set for a loop or a missing folder on the way.
    std::optional<std::string> walk(const std::string& path, bool followLast) const;
    std::optional<std::string> readLinkHost(const std::string& insidePath) const;
    // open() while checking entries: the normalised path walked by hand from the root, each entry
    // on the way examined once; `resolved` the path reached, free of links; `examined` what was
    // found of the entry opened when it was examined now (st_mode 0 when it was examined before).
    // Without wantFd nothing is opened: 0 where the entry is there, and `linkTarget` the target of
    // a last link not followed.
    int openChecked(const std::string& inside, int flags, std::string* resolved, struct stat* examined = nullptr,
                    bool wantFd = true, std::string* linkTarget = nullptr) const;
    // One stretch of that walk, from place on along rest. The last entry of a final stretch is
    // opened as above; every entry of another must lead to a folder, where place is left.
    int walkChecked(Place& place, std::string rest, bool final, int flags, std::string* resolved,
                    struct stat* examined, bool wantFd, std::string* linkTarget) const;

    std::filesystem::path root_;
    Resolution resolution_;
    std::shared_ptr<const Root> handle_;
    std::set<std::string> refused_;
    std::shared_ptr<Checks> checks_;
};

}  // namespace vntr::live
