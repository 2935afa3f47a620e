#include "ExchangeFolder.h"

#include <mutex>

namespace vntrinc::ExchangeFolder {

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
        current() = std::filesystem::current_path(ec);
        if (ec) current() = ".";
    }
    return current();
}

std::filesystem::path resolve(std::string_view fileName) { return folder() / std::filesystem::path(fileName); }

void setFolder(const std::filesystem::path& f) {
    std::lock_guard lock(mutex());
    current() = std::filesystem::absolute(f).lexically_normal();
}

}  // namespace vntrinc::ExchangeFolder
