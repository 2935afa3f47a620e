#include "base/StateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/TestSwitches.h"
#include "base/TrustedPath.h"

namespace vntr::base {

namespace fs = std::filesystem;

namespace {

bool absolute(const char* text) { return text != nullptr && text[0] == '/'; }

fs::path normal(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    fs::path n = (ec ? p : a).lexically_normal();
    // "/x/y/" as "/x/y", so that both name the same levels.
    if (!n.has_filename() && n != n.root_path()) n = n.parent_path();
    return n;
}

// Makes `folder` (mode 0755 whatever the file mask) when nothing is there; "" or why not.
std::string makeLevel(const fs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return "\"" + folder.string() + "\" is not a folder";
        return {};
    }
    if (errno != ENOENT) return "\"" + folder.string() + "\" cannot be examined: " + std::strerror(errno);
    if (::mkdir(folder.c_str(), 0755) != 0) {
        if (errno == EEXIST) return makeLevel(folder);
        return "\"" + folder.string() + "\" cannot be made: " + std::strerror(errno);
    }
    if (::chmod(folder.c_str(), 0755) != 0)
        return "\"" + folder.string() + "\" cannot be given mode 0755: " + std::strerror(errno);
    return {};
}

// Makes every missing level of `folder` from `from` (a prefix of it) down.
std::string makeLevels(const fs::path& from, const fs::path& folder) {
    fs::path at = from;
    std::string why = makeLevel(at);
    for (auto it = std::next(folder.begin(), std::distance(from.begin(), from.end())); why.empty() && it != folder.end();
         ++it) {
        if (it->empty()) continue;
        at /= *it;
        why = makeLevel(at);
    }
    return why;
}

}  // namespace

fs::path stateFolderFor(bool root, const char* variable, const char* xdgStateHome, const char* home) {
    if (const char* folder = stateFolderFrom(variable)) {
        fs::path p = fs::path(folder).lexically_normal();
        return p.has_filename() || p == p.root_path() ? p : p.parent_path();
    }
    if (root) return "/var/lib/vantrel";
    if (absolute(xdgStateHome)) return fs::path(xdgStateHome) / "vantrel";
    if (absolute(home)) return fs::path(home) / ".local/state/vantrel";
    return {};
}

fs::path stateFolder() {
    return stateFolderFor(::geteuid() == 0, testSwitch(STATE_FOLDER_VARIABLE), std::getenv("XDG_STATE_HOME"),
                          std::getenv("HOME"));
}

bool insideStateFolder(const fs::path& path, const fs::path& state) {
    if (state.empty() || path.empty()) return false;
    fs::path p = normal(path), s = normal(state);
    auto pi = p.begin();
    for (auto si = s.begin(); si != s.end(); ++si) {
        if (si->empty()) continue;  // a trailing separator
        if (pi == p.end() || *pi != *si) return false;
        ++pi;
    }
    return true;
}

std::string checkClosedFolder(const fs::path& folder) {
    TrustVerdict verdict = checkForCaller(folder.string());
    if (!verdict.trusted) return verdict.reason;
    // The path's own check lets a sticky folder through; a folder things are kept in must be closed.
    struct stat st {};
    if (::stat(verdict.resolved.c_str(), &st) != 0)
        return "\"" + folder.string() + "\" cannot be examined: " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "\"" + folder.string() + "\" is not a folder";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "\"" + verdict.resolved + "\" is writable by group or others";
    return {};
}

namespace {

// Makes the levels of `folder` below `from` (which has passed its check), each one checked as it
// stands before anything is made in it.
std::string makeClosedLevels(const fs::path& from, const fs::path& folder) {
    fs::path at = from;
    for (auto it = std::next(folder.begin(), std::distance(from.begin(), from.end())); it != folder.end(); ++it) {
        if (it->empty()) continue;
        at /= *it;
        if (std::string why = makeLevel(at); !why.empty()) return why;
        if (std::string why = checkClosedFolder(at); !why.empty()) return why;
    }
    return {};
}

}  // namespace

std::string makeFolder(const fs::path& folder, const fs::path& state, bool parents) {
    if (folder.empty()) return "no folder is named";
    const fs::path target = normal(folder);
    if (insideStateFolder(target, state)) {
        const fs::path s = normal(state);
        std::string why = makeLevels(s.root_path(), s);
        if (why.empty()) why = checkClosedFolder(s);
        // Every level below it answers as the state folder does: one that another user could change
        // (a drives/ of theirs) is refused, and nothing is made in it.
        if (why.empty()) why = makeClosedLevels(s, target);
        return why.empty() ? why : "The state folder \"" + s.string() + "\" cannot be used: " + why;
    }
    if (parents) return makeLevels(target.root_path(), target);
    struct stat st {};
    if (::stat(target.parent_path().c_str(), &st) != 0)
        return "\"" + target.parent_path().string() + "\" cannot be examined: " + std::strerror(errno);
    return makeLevel(target);
}

std::string makeClosedFolder(const fs::path& folder, const fs::path& state) {
    if (folder.empty()) return "no folder is named";
    const fs::path target = normal(folder);
    if (insideStateFolder(target, state)) return makeFolder(target, state, true);
    // Nothing is made in a folder that another user could change: the deepest level that exists
    // passes the whole-path check first.
    fs::path existing = target;
    struct stat st {};
    while (::lstat(existing.c_str(), &st) != 0 && errno == ENOENT && existing != existing.root_path())
        existing = existing.parent_path();
    std::string why;
    if (existing == target) {
        why = checkClosedFolder(target);
    } else {
        TrustVerdict verdict = checkForCaller(existing.string());
        why = verdict.trusted ? makeClosedLevels(existing, target) : verdict.reason;
    }
    return why.empty() ? why : "The folder \"" + target.string() + "\" cannot be used: " + why;
}

std::string makeClosedFolder(const fs::path& folder) { return makeClosedFolder(folder, stateFolder()); }

std::string makeFolder(const fs::path& folder, bool parents) { return makeFolder(folder, stateFolder(), parents); }

}  // namespace vntr::base
