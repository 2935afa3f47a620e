#include "ExchangeFolder.h"

#include "runtime/FolderSetting.h"

namespace vntrinc::ExchangeFolder {

namespace {
FolderSetting& exchange() {
    static FolderSetting f([] {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        return ec ? std::filesystem::path(".") : cwd;
    });
    return f;
}
}  // namespace

std::filesystem::path folder() { return exchange().folder(); }
std::filesystem::path resolve(std::string_view fileName) { return exchange().resolve(fileName); }
void setFolder(const std::filesystem::path& f) { exchange().set(f); }

}  // namespace vntrinc::ExchangeFolder
