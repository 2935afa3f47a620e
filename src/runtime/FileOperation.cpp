/*
 * Implements file copy, move and folder deletion on POSIX calls. copyFile and moveFile share
 * prepareCopy, which validates the input, makes the output folder if needed and computes the
 * target path; copyContent then streams the bytes. moveFile unlinks the input only after the copy
 * has finished. deleteDirectory checks the path with lstat, opens its parent and hands off to
 * deleteTree, which recurses through openat and unlinkat on descriptors. Descriptor closes any
 * descriptor still held when an exception unwinds.
 */
#include "FileOperation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Exceptions.h"
#include "NullChecker.h"

namespace vntrinc {

namespace fs = std::filesystem;

namespace {

std::string failure(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Owns one descriptor; -1 means nothing to close, and code that closes by hand sets -1 first.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Checks the arguments of a copy; true when the target is the input itself (copying it would empty
// it, moving it would delete it).
bool prepareCopy(const std::string& input, const std::string& output, std::string& target) {
    struct stat in {};
    if (::stat(input.c_str(), &in) != 0) throw IllegalArgumentException("The input file does not exist: " + input);
    if (!S_ISREG(in.st_mode)) throw IllegalArgumentException("The input is not a file: " + input);
    struct stat out {};
    bool outputExists = ::stat(output.c_str(), &out) == 0;
    if (outputExists && S_ISREG(out.st_mode))
        throw IllegalArgumentException("The output is a file, not a directory: " + output);
    if (!outputExists) {
        std::error_code ignored;  // a folder that cannot be made shows in the open below
        fs::create_directories(output, ignored);
    }
    target = output + "/" + fs::path(input).filename().string();
    struct stat existing {};
    // Same device and inode means the target is the input itself, even under another spelling such
    // as "./dir" for "dir"; a missing target gives false.
    return ::stat(target.c_str(), &existing) == 0 && existing.st_dev == in.st_dev && existing.st_ino == in.st_ino;
}

void copyContent(const std::string& input, const std::string& target) {
    Descriptor in, out;
    in.fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) throw IOException(failure("Cannot open " + input, errno));
    // A link planted under the target's name is not followed.
    out.fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    // O_TRUNC empties an existing target before writing; the 0644 mode only applies when the file
    // is created.
    if (out.fd < 0) throw IOException(failure("Cannot open " + target, errno));
    char buffer[FileOperation::BUFFER_SIZE];
    while (true) {
        ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            throw IOException(failure("Cannot read " + input, errno));
        }
        if (n == 0) break;
        // write may accept fewer bytes than asked, so the loop resends the rest: 1024 read, 600
        // written, then 424 more.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.fd, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                throw IOException(failure("Cannot write " + target, errno));
            }
            done += w;
        }
    }
    ::close(in.fd);
    // Setting -1 stops the destructor from closing it a second time.
    in.fd = -1;
    int fd = out.fd;
    out.fd = -1;
    // out is closed by hand so that a failing close, which can report a delayed write error,
    // raises instead of being dropped by the destructor.
    if (::close(fd) != 0) throw IOException(failure("Cannot write " + target, errno));
}

// Deletes the entries of the open folder `dir` (named `path` in messages), then the folder `name`
// within `parent`. Every step goes through descriptors, so a folder swapped for a link while we work
// is never followed.
void deleteTree(int parent, const std::string& name, const std::string& path) {
    Descriptor dir;
    // O_NOFOLLOW makes a link in the folder's place fail with ELOOP instead of being entered.
    dir.fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir.fd < 0) {
        if (errno == ENOENT) throw IllegalArgumentException("The directory does not exist: " + path);
        if (errno == ENOTDIR || errno == ELOOP)
            throw IllegalArgumentException("The directory is not an actual directory: " + path);
        // Cannot be listed: treated as empty, so deleting the folder itself reports it.
    } else {
        // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate
        // is handed over and dir.fd stays open for fstatat and unlinkat.
        int listing = ::dup(dir.fd);
        DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
        if (entries == nullptr && listing >= 0) ::close(listing);
        while (entries != nullptr) {
            errno = 0;
            struct dirent* e = ::readdir(entries);
            if (e == nullptr) break;
            std::string entry = e->d_name;
            if (entry == "." || entry == "..") continue;
            std::string entryPath = path + "/" + entry;
            struct stat st {};
            // With AT_SYMLINK_NOFOLLOW a link to a folder counts as a non-folder and is unlinked,
            // leaving its target untouched; an entry whose fstatat fails also goes to unlinkat,
            // which reports it.
            bool isFolder = ::fstatat(dir.fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            if (isFolder) {
                try {
                    deleteTree(dir.fd, entry, entryPath);
                } catch (...) {
                    ::closedir(entries);
                    throw;
                }
            } else if (::unlinkat(dir.fd, entry.c_str(), 0) != 0) {
                ::closedir(entries);
                throw IOException("The file could not be deleted: " + entryPath);
            }
        }
        if (entries != nullptr) ::closedir(entries);
    }
    // Removal goes through the parent's descriptor and only succeeds once the folder is empty.
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0)
        throw IOException("The directory could not be deleted: " + path);
}

}  // namespace

void FileOperation::copyFile(const std::optional<std::string>& input, const std::optional<std::string>& output) {
    NullChecker::check("input", input);
    NullChecker::check("output", output);
    std::string target;
    // The input is already the target: nothing is copied or deleted.
    if (prepareCopy(*input, *output, target)) return;
    copyContent(*input, target);
}

void FileOperation::moveFile(const std::optional<std::string>& input, const std::optional<std::string>& output) {
    NullChecker::check("input", input);
    NullChecker::check("output", output);
    std::string target;
    if (prepareCopy(*input, *output, target)) return;
    copyContent(*input, target);
    // The input is deleted only after the copy closed without error, so a failed copy leaves it in
    // place.
    if (::unlink(input->c_str()) != 0)
        throw IOException("The input file could not be deleted: " + *input);
}

void FileOperation::deleteDirectory(const std::optional<std::string>& directory) {
    NullChecker::check("directory", directory);
    const std::string& path = *directory;
    struct stat st {};
    // lstat does not follow links, so a link to a folder is refused as not a directory.
    if (::lstat(path.c_str(), &st) != 0) throw IllegalArgumentException("The directory does not exist: " + path);
    if (!S_ISDIR(st.st_mode)) throw IllegalArgumentException("The directory is not an actual directory: " + path);
    fs::path p(path);
    // "a/b/" names the folder "b" of "a".
    if (!p.has_filename()) p = p.parent_path();
    // For "a/b/" there is no filename, so p becomes "a/b": the parent is "a" and the name "b". A
    // bare "b" has no parent and uses ".".
    std::string parent = p.has_parent_path() ? p.parent_path().string() : ".";
    Descriptor parentDir;
    parentDir.fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentDir.fd < 0) throw IOException("The directory could not be deleted: " + path);
    deleteTree(parentDir.fd, p.filename().string(), path);
}

}  // namespace vntrinc
