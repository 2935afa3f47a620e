#pragma once
// The lock files of the program. Its one constant, QEL_LOCK_FILE, takes an exclusive flock on
// "VNTR_QEL.lock" at its first use and keeps it until clearLocks or the end of the process, so a
// second copy of the program, in any mode, cannot take it.
//
// The folder: /run/vantrel for root (a folder only root can write), else the per-user runtime
// folder ($XDG_RUNTIME_DIR), else the temporary folder.

#include <filesystem>
#include <optional>
#include <string>

namespace vntrinc {

// An exclusive flock held through an open descriptor.
class FileLock {
public:
    explicit FileLock(int descriptor) : fd(descriptor) {}
    // IOException when the system refuses.
    void release();

private:
    int fd;
};

class UILockFileEnum {
public:
    static UILockFileEnum& QEL_LOCK_FILE();

    static constexpr const char* ROOT_LOCK_FOLDER = "/run/vantrel";

    // The lock, or none when another copy holds it or it could not be taken.
    const FileLock* getFileLock() const { return uiFileLock ? &*uiFileLock : nullptr; }
    const std::string& getFile() const { return uiFile; }

    // Why the lock could not be checked (its folder and what is wrong), when that was the case
    // rather than another copy holding it.
    struct Failure {
        std::string folder;
        std::string reason;
    };
    const std::optional<Failure>& getFailure() const { return lockFailure; }

    // Deletes the lock file and releases the lock, if this process holds it; logs and ignores
    // failures. A copy that holds no lock leaves the file alone: the running copy's lock depends
    // on it.
    static void clearLocks();

    // A lock named uiType in the given folder; with rootsFolder the folder must be one that only
    // root can write (made when missing), else the copy refuses to start and getFailure says why. The program's own lock is
    // QEL_LOCK_FILE, whose folder is fixed; this form lets the tests check a folder of their own.
    // A file found under the name is locked and emptied only when it is a plain file of this
    // process's user with one name that neither group nor others can write; else it is left as it
    // is and getFailure says why.
    UILockFileEnum(const std::optional<std::string>& uiType, const std::filesystem::path& folder, bool rootsFolder);
    // Closes the descriptor, which releases the lock; the file stays.
    ~UILockFileEnum();

    UILockFileEnum(const UILockFileEnum&) = delete;
    UILockFileEnum& operator=(const UILockFileEnum&) = delete;

private:
    void takeLock();
    void clear();

    std::string uiLockType;
    std::optional<FileLock> uiFileLock;
    std::string uiFile;
    int descriptor = -1;
    std::optional<Failure> lockFailure;
};

}  // namespace vntrinc
