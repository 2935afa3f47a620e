#pragma once
// Files in a folder that a user may own or write (a log folder, a dump folder): every file is opened
// relative to the folder's descriptor without following a link, a new file is made with O_EXCL, and
// an existing one is used only when it is a plain file of this process's user with no other name,
// so nothing planted there (a link, a hard link to a system file, a user's own file, a pipe) is
// written into.

#include <filesystem>
#include <string>
#include <string_view>

namespace vntr::base {

// An open descriptor, closed when it goes; -1 when there is none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& o) noexcept : fd_(o.release()) {}
    Descriptor& operator=(Descriptor&& o) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// The folder itself, refused when it is a link or not a folder; reason says why.
Descriptor openFolder(const std::filesystem::path& folder, std::string& reason);

enum class FileOpen {
    Append,    // an existing file is kept and written at its end
    Truncate,  // an existing file is emptied
    New,       // an existing file is refused
};

// A file for writing in the folder: created with the mode when missing (O_EXCL); an existing one
// must be a plain file of the effective user with one link, and its mode is narrowed to the given
// one. An invalid descriptor with reason set when refused. The name must be a plain name.
Descriptor openFolderFile(int folder, std::string_view name, FileOpen how, unsigned mode, std::string& reason);

// Narrows the mode of an existing plain file of the effective user with one link; anything else is
// left alone. True when the file now has at most the given mode.
bool narrowFolderFileMode(int folder, std::string_view name, unsigned mode);

// Writes the file whole in the folder, for others to read: a private temporary name (O_EXCL), then
// renamed over the name. What stands under the name is replaced only when it is a link (the link
// goes, its target is untouched) or a plain file of the effective user; anything else is refused.
// False with reason set on failure; nothing is left behind.
bool writeFolderFileWhole(int folder, std::string_view name, std::string_view content, unsigned mode,
                          std::string& reason);
// The same; with sync the temporary file is synced before the rename, so the name never stands for
// a file whose content a crash could still lose, and the folder after it, so that a crash does not
// take the name back to the old file. A folder that cannot be synced after the rename is reported
// as a failure, with the new file in place.
bool writeFolderFileWhole(int folder, std::string_view name, std::string_view content, unsigned mode, bool sync,
                          std::string& reason);

// A folder below an open one, reached one component at a time without following a link in any of
// them ("a/b" opens "a" in the folder, then "b" in "a"); "." components are skipped, "..", an
// absolute path and an empty one are refused. The folder itself (a new descriptor) for "" or ".".
// An invalid descriptor with reason set when refused.
Descriptor openFolderBelow(int folder, const std::filesystem::path& relative, std::string& reason);

// Writes all bytes; false on an error.
bool writeAll(int fd, std::string_view bytes);

}  // namespace vntr::base
