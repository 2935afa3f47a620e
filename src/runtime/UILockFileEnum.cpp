#include "UILockFileEnum.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Exceptions.h"
#include "base/TrustedPath.h"
#include "Logger.h"
#include "NullChecker.h"
#include "VMArgumentsManager.h"
#include "VntSystem.h"
#include "VntrCategory.h"

namespace vntrinc {

namespace fs = std::filesystem;

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.common.utility.UILockFileEnum")

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

fs::path lockFolder() {
    if (VntSystem::userIsAdministrator()) return UILockFileEnum::ROOT_LOCK_FOLDER;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return runtime;
    return VMArgumentsManager::getTempDir();
}

// Anyone who can write the lock folder can plant a link there or hold the lock to keep the program
// from starting, so root keeps its lock only in a folder that nobody else can write. Why the folder
// cannot be used, or "".
std::string rootFolderFault(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return failure("it cannot be made");
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return failure("it cannot be examined");
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != 0) return "it is not root's";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "users other than root can write it";
    // And the folders above it: whoever could change one could put another folder in its place.
    if (vntr::base::TrustVerdict above = vntr::base::checkRootOnly(folder.string()); !above.trusted) return above.reason;
    return {};
}

// Why a lock file found under the name may not be locked and emptied, or "": only a plain file of
// this process's user with one name that nobody else can write. A hard link planted under the name
// would have its target emptied.
std::string lockFileFault(const std::string& file, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "The lock file " + file + " is not a regular file";
    if (st.st_uid != ::geteuid())
        return "The lock file " + file + " is owned by user " + std::to_string(st.st_uid) + ", not by this program's user";
    if (st.st_nlink != 1) return "The lock file " + file + " has other names (hard links)";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "The lock file " + file + " is writable by group or others";
    return {};
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void FileLock::release() {
    if (::flock(fd, LOCK_UN) != 0) throw IOException(failure("Cannot release the file lock"));
}

UILockFileEnum& UILockFileEnum::QEL_LOCK_FILE() {
    static const fs::path folder = lockFolder();
    static UILockFileEnum instance(std::string("VNTR_QEL.lock"), folder, folder == ROOT_LOCK_FOLDER);
    return instance;
}

UILockFileEnum::UILockFileEnum(const std::optional<std::string>& uiType, const fs::path& folder, bool rootsFolder) {
    NullChecker::check("uiType", uiType);
    uiLockType = *uiType;
    uiFile = (folder / uiLockType).string();
    // Two copies driving hardware tests is worse than one that does not start: a lock that cannot
    // be checked keeps this copy from starting, and says why.
    if (rootsFolder) {
        if (std::string fault = rootFolderFault(folder); !fault.empty()) {
            lockFailure = Failure{folder.string(), fault};
            LOG().error("The lock folder " + folder.string() + " cannot be used, so this copy will not start: " + fault);
            return;
        }
    }
    try {
        takeLock();
    } catch (const IOException& e) {
        std::string reason = e.what();
        // A clause of the text that names the folder.
        if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
        lockFailure = Failure{folder.string(), reason};
        LOG().error("The lock file " + uiFile + " could not be checked, so this copy will not start: " + e.toString());
    }
}

UILockFileEnum::~UILockFileEnum() {
    if (descriptor >= 0) ::close(descriptor);
}

void UILockFileEnum::takeLock() {
    // A copy that is ending deletes the file while it holds the lock; if that happened between our
    // open and our lock, we hold a lock on a file that no longer has this name: try once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // No O_TRUNC: the file is emptied only once we hold the lock.
        int fd = ::open(uiFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
        if (fd < 0) {
            if (errno == ELOOP) throw IOException("The lock file " + uiFile + " is a symbolic link");
            throw IOException(failure("Cannot open the lock file " + uiFile));
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            std::string why = failure("Cannot examine the lock file " + uiFile);
            ::close(fd);
            throw IOException(why);
        }
        if (std::string fault = lockFileFault(uiFile, opened); !fault.empty()) {
            ::close(fd);
            throw IOException(fault);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) return;  // another copy holds it
            errno = err;
            throw IOException(failure("Cannot lock the lock file " + uiFile));
        }
        struct stat named {};
        if (::lstat(uiFile.c_str(), &named) == 0 && sameFile(named, opened)) {
            if (::ftruncate(fd, 0) != 0) {
                std::string why = failure("Cannot empty the lock file " + uiFile);
                ::close(fd);
                throw IOException(why);
            }
            descriptor = fd;
            uiFileLock.emplace(fd);
            return;
        }
        ::close(fd);
    }
    throw IOException("The lock file " + uiFile + " was replaced while it was being locked");
}

void UILockFileEnum::clearLocks() {
    LOG().info("Clearing Lock Files...");
    QEL_LOCK_FILE().clear();
}

void UILockFileEnum::clear() {
    if (uiFileLock) {
        // Delete while still holding the lock, so no other copy can have locked the file it names.
        try {
            struct stat named {}, held {};
            if (::fstat(descriptor, &held) != 0) throw IOException(failure("Cannot examine the lock file " + uiFile));
            if (::lstat(uiFile.c_str(), &named) == 0 && sameFile(named, held) && ::unlink(uiFile.c_str()) != 0)
                throw IOException(failure("Cannot delete the lock file " + uiFile));
        } catch (const std::exception& e) {
            LOG().error("Ignoring Excpetion: " + describeException(e));
        }
        try {
            uiFileLock->release();
        } catch (const IOException& e) {
            LOG().error(e.toString());
        } catch (const std::exception& e) {
            LOG().error("Ignoring Excpetion: " + describeException(e));
        }
        uiFileLock.reset();
    }
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

}  // namespace vntrinc
