#include "SnapshotLauncher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "ErrorDialog.h"
#include "base/ProgramStart.h"
#include "base/TrustedPath.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntSystem.h"
#include "runtime/VntrCategory.h"
#include "syslib/SystemLibrary.h"

extern char** environ;

namespace vntrinc::snaplaunch {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.snaplaunch.SnapLaunch")

constexpr const char* ERROR_CAPTION = "Error";
constexpr const char* NO_INSTALL_DIR_TEXT = "Unable to get the Vantrel Snapshot Installation Directory";

// What the user must see goes to standard error and the program log, and into the error dialog
// that main shows before the launcher ends.
void report(const std::string& line) {
    std::cerr << line << std::endl;
    LOG().error(line);
    noteError(line);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Why the folder or its program cannot be started, or "" when they can. Run as root, the launcher
// starts whatever the folder holds with root's rights, so only what root alone can change is run:
// the folder, the link, its target, every folder the target lies in, the libraries beside it and
// every folder the loader searches for it, and for a script each interpreter it starts through.
std::string refusal(const std::string& dir, const std::string& program) {
    if (dir.front() != '/') return "it is not an absolute path";
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return std::string("it cannot be examined: ") + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    struct stat link {};
    if (::lstat(program.c_str(), &link) != 0)
        return std::string("it holds no ") + PROGRAM_NAME + ": " + std::strerror(errno);
    char* resolved = ::realpath(program.c_str(), nullptr);
    if (resolved == nullptr)
        return std::string(PROGRAM_NAME) + " does not resolve to a file: " + std::strerror(errno);
    std::string target = resolved;
    std::free(resolved);
    struct stat file {};
    if (::stat(target.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
        return std::string(PROGRAM_NAME) + " does not resolve to a regular file (" + target + ")";
    if ((file.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 || ::access(target.c_str(), X_OK) != 0)
        return std::string(PROGRAM_NAME) + " is not executable (" + target + ")";
    if (!VntSystem::userIsAdministrator()) return {};
    const vntr::base::TrustVerdict trust = vntr::base::checkRootOnly(program);
    if (!trust.trusted) return trust.reason;
    // The started program takes its installation from /proc/self/exe: the target's folder, whose
    // libraries it loads.
    const std::size_t slash = trust.resolved.rfind('/');
    const vntr::base::TrustVerdict libraries =
        vntr::base::checkLibrariesIn(slash == 0 ? std::string("/") : trust.resolved.substr(0, slash), 0);
    if (!libraries.trusted) return libraries.reason;
    // The loader takes the target's libraries before its own check runs, from subfolders (tls/, ...)
    // before the folder itself: every folder it searches must be root's alone too. A script starts
    // through the program its first line names, with the PATH the started program inherits.
    const char* path = std::getenv("PATH");
    const vntr::base::TrustVerdict start =
        vntr::base::checkProgramStart(trust.resolved, dir, path != nullptr ? path : "/bin:/usr/bin", 0);
    return start.trusted ? std::string() : start.reason;
}

// Closes the spawn's file actions on every way out.
struct FileActions {
    posix_spawn_file_actions_t actions;
    int made;
    FileActions() : made(posix_spawn_file_actions_init(&actions)) {}
    ~FileActions() {
        if (made == 0) posix_spawn_file_actions_destroy(&actions);
    }
};

}  // namespace

int LaunchSnapshot(const std::vector<std::string>& args) {
    std::string dir;
    if (!GetSnapshotInstallDir(dir)) {
        report(std::string(ERROR_CAPTION) + ": " + NO_INSTALL_DIR_TEXT);
        return NO_INSTALL_DIR;
    }
    // An argument vector, never a command line: nothing is joined, split or seen by a shell.
    const std::string program = dir + "/" + PROGRAM_NAME;
    if (std::string why = refusal(dir, program); !why.empty()) {
        report("The snapshot installation folder " + quoted(dir) + " cannot be used: " + why);
        return START_FAILED;
    }
    ResetClassPath();

    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    FileActions fa;
    int rc = fa.made;
    // The working folder exactly as read; no descriptor of the launcher (the log file) is handed on.
    if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(&fa.actions, dir.c_str());
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&fa.actions, STDERR_FILENO + 1);
    pid_t child = 0;
    if (rc == 0) rc = posix_spawn(&child, program.c_str(), &fa.actions, nullptr, argv.data(), environ);
    if (rc != 0) {
        report("Cannot start " + quoted(program) + ": " + std::strerror(rc));
        return START_FAILED;
    }
    LOG().info("Started " + quoted(program) + " as process " + std::to_string(child));

    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        report("Cannot read the exit status of " + quoted(program) + ": " + std::strerror(errno));
        return CHILD_STATUS_UNKNOWN;
    }
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        const char* name = ::sigabbrev_np(sig);
        report(quoted(program) + " was ended by signal " + std::to_string(sig) +
               (name != nullptr ? std::string(" (SIG") + name + ")" : std::string()));
        return CHILD_STATUS_UNKNOWN;
    }
    if (!WIFEXITED(status)) {
        report("The exit status of " + quoted(program) + " cannot be read");
        return CHILD_STATUS_UNKNOWN;
    }
    int code = WEXITSTATUS(status);
    LOG().info(quoted(program) + " ended with " + std::to_string(code));
    return code;
}

bool GetSnapshotInstallDir(std::string& dir) {
    std::string data;
    if (FindRegistryValue(ROOT_KEY, SNAPSHOT_KEY, PROFILER_PATH, data) != 0 || data.empty()) return false;
    dir = data;
    return true;
}

int FindRegistryValue(const std::string& root, const std::string& path, const std::string& name, std::string& data) {
    const std::string store = VMArgumentsManager::getRegistryStore();
    const std::string key = root + "\\" + path;
    data.clear();
    // The key's first MAX_VALUES values in order, read from the store at once rather than once per
    // index (a large store would be read thousands of times).
    auto values = syslib::WindowsRegistry_getValues(store, key, MAX_VALUES);
    if (values.outcome != syslib::Outcome::Done) {
        report(values.message);
        return 1;
    }
    for (const syslib::IndexedValue& value : values.value) {
        if (!StringUtil::equalsIgnoreCase(value.name, name)) continue;
        if (value.isInteger) {
            LOG().error("The registry value " + quoted(name) + " of " + quoted(key) + " is not a text");
            return 1;
        }
        data = value.text;
        return 0;
    }
    return 1;
}

bool ResetClassPath() {
    if (std::getenv("CLASSPATH") == nullptr) return false;
    return ::setenv("CLASSPATH", ".;", 1) == 0;
}

}  // namespace vntrinc::snaplaunch
