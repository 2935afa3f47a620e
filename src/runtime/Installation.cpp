#include "Installation.h"

#include <mutex>

namespace vntrinc::Installation {

namespace {
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
std::filesystem::path& current() {
    static std::filesystem::path p;
    return p;
}
}  // namespace

std::filesystem::path folder() {
    std::lock_guard lock(mutex());
    if (current().empty()) {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        current() = ec ? std::filesystem::path("/") : exe.parent_path();
    }
    return current();
}

std::filesystem::path resolve(std::string_view relative) { return folder() / std::filesystem::path(relative); }

void setFolder(const std::filesystem::path& f) {
    std::lock_guard lock(mutex());
    current() = std::filesystem::absolute(f).lexically_normal();
}

}  // namespace vntrinc::Installation
