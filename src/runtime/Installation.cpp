#include "Installation.h"

#include "FolderSetting.h"

namespace vntrinc::Installation {

namespace {
FolderSetting& installation() {
    static FolderSetting f([] {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::filesystem::path("/") : exe.parent_path();
    });
    return f;
}
}  // namespace

std::filesystem::path folder() { return installation().folder(); }
std::filesystem::path resolve(std::string_view relative) { return installation().resolve(relative); }
void setFolder(const std::filesystem::path& f) { installation().set(f); }

}  // namespace vntrinc::Installation
