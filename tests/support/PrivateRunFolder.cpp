// Every test process gets a /run/vantrel of its own, so the program's single-instance lock that
// tests take (as root) is never one held by another test, another checkout's tests or a copy of
// the program running on the machine. Without the rights to do so, the machine's folder is shared.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

__attribute__((constructor)) void privateRunFolder() {
    if (::geteuid() != 0) return;
    if (::mkdir("/run/vantrel", 0755) != 0 && errno != EEXIST) return;
    // Before main: no thread of the test exists yet.
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    ::mount("tmpfs", "/run/vantrel", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=1m");
}

}  // namespace
