#pragma once
// Every read of the live machine's files goes through this reader: it reads under a root folder
// ("/" in the product, a captured tree in tests) and can be told to refuse given paths, since
// tests run as root and file modes cannot take permissions away there.

#include <cstdint>
#include <filesystem>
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
    explicit TreeReader(std::filesystem::path root = "/") : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    // Paths below the root ("/sys/firmware/dmi/tables/DMI") answer EACCES from now on; a folder
    // refuses everything below it.
    void refuse(const std::string& path) { refused_.insert(path); }

    // The file's bytes, at most maxBytes of them (a longer file is cut there); none when it
    // cannot be read (errorOf tells why).
    std::optional<std::string> read(const std::string& path, size_t maxBytes = 64 * 1024) const;
    // The first line, blanks at the ends removed.
    std::optional<std::string> line(const std::string& path) const;
    std::optional<uint64_t> number(const std::string& path, int base = 10) const;
    // Names in a folder, sorted; empty when it cannot be read.
    std::vector<std::string> list(const std::string& path) const;
    // Target of a symbolic link (as written), none when it is no link.
    std::optional<std::string> link(const std::string& path) const;
    // The path a link resolves to, relative to the root ("/sys/devices/pci0000:00/..."), so
    // captured trees resolve inside themselves; none for a loop or a dangling link.
    std::optional<std::string> resolve(const std::string& path) const;
    bool exists(const std::string& path) const;

    // errno of the last failed operation on this path (EACCES for a refused one), 0 when none.
    int errorOf(const std::string& path) const;
    // The real path of a path below the root.
    std::filesystem::path real(const std::string& path) const;
    bool isRefused(const std::string& path) const;

private:
    std::filesystem::path root_;
    std::set<std::string> refused_;
};

}  // namespace vntr::live
