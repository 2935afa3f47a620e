/*
 * Collects error lines from any thread and shows them in a desktop dialog. noteError appends under
 * a mutex, and takeErrors hands the lines over and empties the list. showErrors does nothing when
 * there are no lines or no usable display, checks the dialog library beside the launcher's
 * executable, and loads and calls it only in a forked child. The parent turns the child's exit
 * code and pipe text into a log warning.
 */
#include "ErrorDialog.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "base/TrustedPath.h"
#include "runtime/VntrCategory.h"

namespace vntrinc::snaplaunch {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.snaplaunch.SnapLaunch")

// The dialog child's code when the display cannot be opened (the library's own).
constexpr int NO_DISPLAY = 2;

struct Kept {
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Initialised on the first call; the language guarantees this happens once even with concurrent
// callers.
Kept& kept() {
    static Kept k;
    return k;
}

std::string value(const std::map<std::string, std::string>& env, const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
}

std::string ownFolder() {
    std::error_code ec;
    // The running program's path through /proc; empty when the link cannot be read.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

}  // namespace

void noteError(const std::string& line) {
    std::lock_guard lock(kept().mutex);
    kept().lines.push_back(line);
}

std::vector<std::string> takeErrors() {
    std::lock_guard lock(kept().mutex);
    std::vector<std::string> lines;
    // Swapping hands the lines out and leaves the kept list empty in one locked step.
    lines.swap(kept().lines);
    return lines;
}

bool displayAvailable(const std::map<std::string, std::string>& env) {
    std::string platform = value(env, "QT_QPA_PLATFORM");
    // Only the part before a colon names the platform, so "xcb:option" counts as xcb.
    platform = platform.substr(0, platform.find(':'));
    if (platform == "wayland") return !value(env, "WAYLAND_DISPLAY").empty();
    if (platform == "xcb") return !value(env, "DISPLAY").empty();
    if (!platform.empty()) return false;  // offscreen, minimal and the like show nobody anything
    return !value(env, "DISPLAY").empty() || !value(env, "WAYLAND_DISPLAY").empty();
}

bool displayAvailable() {
    std::map<std::string, std::string> env;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name)) env[name] = v;
    return displayAvailable(env);
}

// Returns the checked path, or an empty string with the reason in why when the file is absent or
// fails the caller check.
std::string dialogLibrary(const std::string& folder, std::string& why) {
    const std::string path = folder + "/" + DIALOG_LIBRARY;
    if (::access(path.c_str(), F_OK) != 0) {
        why = "\"" + path + "\" is missing";
        return {};
    }
    // Its code runs with the launcher's rights.
    vntr::base::TrustVerdict verdict = vntr::base::checkForCaller(path);
    if (!verdict.trusted) {
        why = verdict.reason;
        return {};
    }
    return verdict.resolved;
}

void showErrors(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    if (!displayAvailable()) return;
    std::string why;
    const std::string library = dialogLibrary(ownFolder(), why);
    if (library.empty()) {
        LOG().warn("The error dialog cannot be shown: " + why);
        return;
    }
    // Lines are joined by newlines, and each loses a leading "Error: " of seven characters, so
    // "Error: no engine" shows as "no engine".
    std::string text;
    // The caption says it is an error already.
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + (line.rfind("Error: ", 0) == 0 ? line.substr(7) : line);
    // The child says through the pipe why the display cannot be opened.
    int reason[2];
    if (::pipe2(reason, O_CLOEXEC) != 0) return;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(reason[0]);
        ::close(reason[1]);
        return;
    }
    if (child == 0) {
        ::close(reason[0]);
        // The library is loaded only in the child, so a crash inside it ends only the child, and
        // the launcher sees just an exit status.
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        using Problem = int (*)(char*, size_t, int);
        using Show = int (*)(const char*, const char*);
        auto problem = handle ? reinterpret_cast<Problem>(::dlsym(handle, "vntr_launcher_display_problem")) : nullptr;
        auto show = handle ? reinterpret_cast<Show>(::dlsym(handle, "vntr_launcher_show_error")) : nullptr;
        char problemText[512] = "";
        // A non-zero answer means the display cannot be opened; the reason goes to the parent
        // through the pipe, and the child exits with NO_DISPLAY.
        if (problem != nullptr && problem(problemText, sizeof problemText, reason[1]) != 0) {
            [[maybe_unused]] ssize_t written = ::write(reason[1], problemText, std::strlen(problemText));
            ::_exit(NO_DISPLAY);
        }
        ::_exit(show != nullptr && show("Error", text.c_str()) == 0 ? 0 : 1);
    }
    ::close(reason[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The parent closed its write end above, so after the child exits the read loop ends at end of
    // file.
    std::string problem;
    char buffer[512];
    for (ssize_t n; (n = ::read(reason[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        problem.append(buffer, static_cast<size_t>(n));
    }
    ::close(reason[0]);
    // NO_DISPLAY logs the child's reason or a default one; any other failure or abnormal end logs
    // a general warning, and success logs nothing.
    if (WIFEXITED(status) && WEXITSTATUS(status) == NO_DISPLAY)
        LOG().warn("The error dialog cannot be shown: " +
                   (problem.empty() ? std::string("Qt's platform cannot open the display") : problem) + ".");
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        LOG().warn("The error dialog could not be shown.");
}

}  // namespace vntrinc::snaplaunch
