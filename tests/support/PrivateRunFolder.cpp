// Every test process gets a /run/vantrel of its own, so the program's single-instance lock that
// tests take (as root) is never one held by another test, another checkout's tests or a copy of
// the program running on the machine. Its state folder (VNTR_STATE_FOLDER, which scripts/test.sh
// sets for a whole build tree) is likewise an empty one of its own: the drive images, profiles and
// registry store the program keeps there are never another case's. So cases that run the program
// can run side by side; cmake/Vntr.cmake lets them where this works, and sets
// VNTR_PRIVATE_RUN=required for them, so that a process that cannot make its folders says so and
// ends instead of racing the others. Without the rights to do so, the machine's folders are shared.
#include "PrivateRunFolder.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool privateMounts = false;

// A fresh tmpfs on the folder, made (one level) when missing.
bool emptyFolderOfOurOwn(const char* folder, const char* options) {
    if (::mkdir(folder, 0755) != 0 && errno != EEXIST) return false;
    return ::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
}

void say(const char* what) {
    const char* text[] = {"The test cannot run apart from the others: ", what, " (", std::strerror(errno), ").\n"};
    for (const char* t : text) {
        if (::write(STDERR_FILENO, t, std::strlen(t)) < 0) return;
    }
}

__attribute__((constructor)) void privateRunFolder() {
    const char* wanted = std::getenv("VNTR_PRIVATE_RUN");
    // A test that starts a copy of itself (a death test) keeps its folders for the copy.
    if (wanted != nullptr && std::strcmp(wanted, "made") == 0) {
        privateMounts = true;
        return;
    }
    if (::geteuid() != 0) return;
    const bool required = wanted != nullptr && std::strcmp(wanted, "required") == 0;
    const char* state = std::getenv("VNTR_STATE_FOLDER");
    const char* failed = nullptr;
    // Before main: no thread of the test exists yet.
    if (::unshare(CLONE_NEWNS) != 0) {
        failed = "no mount namespace of its own";
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        failed = "its mounts stay shared";
    } else {
        privateMounts = true;
        if (!emptyFolderOfOurOwn("/run/vantrel", "mode=0755,size=1m"))
            failed = "no /run/vantrel of its own";
        else if (state != nullptr && state[0] == '/' && !emptyFolderOfOurOwn(state, "mode=0755,size=1g"))
            failed = "no state folder of its own (VNTR_STATE_FOLDER)";
    }
    if (failed == nullptr) {
        ::setenv("VNTR_PRIVATE_RUN", "made", 1);
    } else if (required) {
        say(failed);
        ::_exit(125);
    }
}

}  // namespace

namespace vntrtest {

bool inPrivateMountNamespace() { return privateMounts; }

bool ownCopyOf(const std::filesystem::path& folder) {
    if (!privateMounts) return false;
    // The shipped folder stays reachable through the descriptor once the copy covers it.
    const int shipped = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (shipped < 0) return false;
    bool made = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=64m") == 0;
    if (made) {
        std::error_code ec;
        std::filesystem::copy("/proc/self/fd/" + std::to_string(shipped), folder,
                              std::filesystem::copy_options::recursive, ec);
        if (ec) {
            ::umount2(folder.c_str(), MNT_DETACH);
            made = false;
        }
    }
    ::close(shipped);
    return made;
}

void dropOwnCopyOf(const std::filesystem::path& folder) {
    if (privateMounts) ::umount2(folder.c_str(), MNT_DETACH);
}

}  // namespace vntrtest
