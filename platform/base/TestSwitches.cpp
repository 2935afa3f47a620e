#include "base/TestSwitches.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/TrustedPath.h"

namespace vntr::base {

namespace fs = std::filesystem;

bool testSwitchesHonouredFor(bool root, const fs::path& executableFolder) {
    if (!root) return true;
    if (executableFolder.empty() || !executableFolder.is_absolute()) return false;
    for (fs::path folder = executableFolder.lexically_normal();; folder = folder.parent_path()) {
        const fs::path marker = folder / TEST_BUILD_MARKER;
        struct stat st {};
        if (::lstat(marker.c_str(), &st) == 0) {
            // A marker that root alone cannot change says nothing: the first one found decides.
            return S_ISREG(st.st_mode) && checkRootOnly(marker.string()).trusted;
        }
        if (folder == folder.root_path() || folder.parent_path() == folder) return false;
    }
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

}  // namespace vntr::base
