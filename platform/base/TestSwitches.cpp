#include "base/TestSwitches.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/FolderFile.h"
#include "base/Utf8Text.h"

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

const char* stateFolderFrom(const char* value) { return value != nullptr && value[0] == '/' ? value : nullptr; }

bool engineDelaysSkippedBy(const char* value) { return value != nullptr && std::string_view(value) == "skip"; }

int displaySecondsFrom(const char* value) {
    if (value == nullptr || *value == '\0' || std::strlen(value) > 4) return 0;
    int seconds = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 0;
        seconds = seconds * 10 + (*c - '0');
    }
    return seconds >= 1 && seconds <= 600 ? seconds : 0;
}

TestSwitchNote testSwitchNote(const char* name) {
    const std::string named = std::string("The switch for tests ") + name;
    const char* value = testSwitch(name);
    if (value == nullptr) {
        if (std::getenv(name) == nullptr) return {};
        return {false, named + " is ignored: run as root, only a build's tree honours it."};
    }
    const std::string set = named + "=\"" + excerpt(value) + "\"";
    const std::string_view switchName = name;
    std::string done;
    bool honoured = false;
    if (switchName == "VNTR_STATE_FOLDER") {
        honoured = stateFolderFrom(value) != nullptr;
        done = honoured ? "it names the state folder" : "it is not an absolute path; the default state folder is used";
    } else if (switchName == "VNTR_ENGINE_DELAYS") {
        honoured = engineDelaysSkippedBy(value);
        done = honoured ? "the engine runs the behaviours on its manual clock, without their delays"
                        : "only \"skip\" has an effect; the behaviours run at their own pace";
    } else if (switchName == "VNTR_DISPLAY_SECONDS") {
        const int seconds = displaySecondsFrom(value);
        honoured = seconds > 0;
        done = honoured ? "the display's opening may take " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds")
                        : "it is not a whole number of seconds from 1 to 600; the display's opening keeps the program's own bound";
    } else {
        return {};
    }
    return {honoured, set + (honoured ? " is honoured: " : " is refused: ") + done + "."};
}

}  // namespace vntr::base
