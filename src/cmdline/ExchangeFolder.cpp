#include "ExchangeFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/FolderFile.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/VntrCategory.h"

namespace vntrinc::ExchangeFolder {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.mc.ExchangeFolder")

using vntr::base::Descriptor;

// The folder's path for messages, and its descriptor, shared with the operations under way so that
// a test setting another folder never closes one in use.
struct Held {
    std::mutex mutex;
    std::filesystem::path path;
    std::shared_ptr<const Descriptor> descriptor;
    // Why the folder could not be held; with it, no descriptor.
    std::string failure;
    bool opened = false;
    bool set = false;  // the path was given rather than the working folder
};

Held& held() {
    static Held h;
    return h;
}

std::filesystem::path workingFolder() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : cwd;
}

// The working folder as the process has it: "." names the folder itself, whatever its path names.
Descriptor openWorkingFolder(std::string& failure) {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder the process may not list is still one it may work in.
    if (fd < 0 && errno == EACCES) fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) failure = std::strerror(errno);
    return Descriptor(fd);
}

void openLocked(Held& h) {
    h.failure.clear();
    Descriptor d;
    if (!h.set) {
        h.path = workingFolder();
        d = openWorkingFolder(h.failure);
    } else {
        d = vntr::base::openFolder(h.path, h.failure);
    }
    h.descriptor = d ? std::make_shared<const Descriptor>(std::move(d)) : nullptr;
    h.opened = true;
}

// The held folder, held now when it was not yet; none with why when it cannot be held.
std::shared_ptr<const Descriptor> descriptor(std::string& why) {
    Held& h = held();
    std::lock_guard lock(h.mutex);
    if (!h.opened) openLocked(h);
    if (!h.descriptor) why = "its folder " + h.path.string() + " cannot be opened: " + h.failure;
    return h.descriptor;
}

}  // namespace

std::filesystem::path folder() {
    Held& h = held();
    std::lock_guard lock(h.mutex);
    if (h.path.empty()) h.path = workingFolder();
    return h.path;
}

std::filesystem::path resolve(std::string_view fileName) { return folder() / std::filesystem::path(fileName); }

void hold() {
    std::string why;
    descriptor(why);
}

void setFolder(const std::filesystem::path& f) {
    Held& h = held();
    std::lock_guard lock(h.mutex);
    h.path = std::filesystem::absolute(f).lexically_normal();
    h.set = true;
    openLocked(h);
}

void writeWhole(std::string_view name, std::string_view content, Durable durable, unsigned mode) {
    std::string why;
    auto d = descriptor(why);
    if (!d || !vntr::base::writeFolderFileWhole(d->get(), name, content, mode, durable == Durable::Yes, why))
        throw IOException("Cannot write " + resolve(name).string() + ": " + why);
    if (durable == Durable::Yes) LOG().info("Synced " + resolve(name).string() + " to the disk.");
}

bool remove(std::string_view name, std::string& error) {
    auto d = descriptor(error);
    if (!d) return false;
    const std::string file(name);
    if (::unlinkat(d->get(), file.c_str(), 0) == 0) return true;
    // An empty folder of that name goes too; one with anything in it stays.
    if (errno == EISDIR && ::unlinkat(d->get(), file.c_str(), AT_REMOVEDIR) == 0) return true;
    if (errno != ENOENT) error = std::strerror(errno);
    return false;
}

FrontEndFile::Content look(std::string_view name) {
    std::string why;
    auto d = descriptor(why);
    if (!d) return {FrontEndFile::Content::Kind::Refused, "cannot be examined: " + why};
    return FrontEndFile::look(d->get(), name);
}

FrontEndFile::Content read(std::string_view name, size_t limit) {
    std::string why;
    auto d = descriptor(why);
    if (!d) return {FrontEndFile::Content::Kind::Refused, "cannot be examined: " + why};
    return FrontEndFile::read(d->get(), name, limit);
}

}  // namespace vntrinc::ExchangeFolder
