#pragma once
// A process-wide folder that is settled at its first use (from a default) unless set before, and
// that files are resolved against. Any thread may ask.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

namespace vntrinc {

class FolderSetting {
public:
    explicit FolderSetting(std::function<std::filesystem::path()> defaultFolder) : makeDefault(std::move(defaultFolder)) {}

    std::filesystem::path folder() {
        std::lock_guard lock(mutex);
        if (current.empty()) current = makeDefault();
        return current;
    }
    std::filesystem::path resolve(std::string_view relative) { return folder() / std::filesystem::path(relative); }
    void set(const std::filesystem::path& f) {
        std::lock_guard lock(mutex);
        current = std::filesystem::absolute(f).lexically_normal();
    }

private:
    std::function<std::filesystem::path()> makeDefault;
    std::mutex mutex;
    std::filesystem::path current;
};

}  // namespace vntrinc
