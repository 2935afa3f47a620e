#include "base/TestSwitches.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/FolderFile.h"

namespace vntr::base {

namespace fs = std::filesystem;

namespace {

// Whether no one but root can change the folder's entries: root's and writable by neither group
// nor others, sticky or not (in a sticky folder others may still add a name).
bool rootAlone(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

}  // namespace

bool testSwitchesHonouredFor(bool root, const fs::path& executableFolder) {
    if (!root) return true;
    if (executableFolder.empty() || !executableFolder.is_absolute()) return false;
    // Every folder from "/" down, each opened in the one above without following a link, so that
    // what is looked at is the path itself; `clean` while every folder so far is root's alone.
    std::vector<std::string> parts;
    for (const fs::path& part : executableFolder.lexically_normal().relative_path()) {
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part.string());
    }
    std::vector<Descriptor> folders;
    std::vector<bool> clean;
    folders.emplace_back(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0;; ++i) {
        if (!folders.back()) return false;
        struct stat st {};
        clean.push_back(::fstat(folders.back().get(), &st) == 0 && rootAlone(st) && (clean.empty() || clean.back()));
        if (i == parts.size()) break;
        folders.emplace_back(::openat(folders.back().get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    // The marker nearest the executable decides: a regular file of root's with one name that only
    // root can write, in a folder whose whole path only root can change.
    for (std::size_t i = folders.size(); i-- > 0;) {
        struct stat st {};
        if (::fstatat(folders[i].get(), TEST_BUILD_MARKER, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return false;
        }
        return clean[i] && S_ISREG(st.st_mode) && st.st_nlink == 1 && rootAlone(st);
    }
    return false;
}

bool testSwitchesHonoured() {
    static const bool honoured = [] {
        const bool root = ::geteuid() == 0;
        if (!root) return true;
        std::error_code ec;
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        return !ec && testSwitchesHonouredFor(true, self.parent_path());
    }();
    return honoured;
}

const char* testSwitch(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !testSwitchesHonoured()) return nullptr;
    return value;
}

bool testSwitchIgnored(const char* name) { return std::getenv(name) != nullptr && !testSwitchesHonoured(); }

}  // namespace vntr::base
