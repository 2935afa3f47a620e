#include "Installation.h"

#include <unistd.h>

#include <cstdio>

#include "FolderSetting.h"
#include "ProcessExit.h"
#include "base/TrustedPath.h"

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

std::string untrustedReason() {
    if (::geteuid() != 0) return {};
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "the program's own file cannot be found: " + ec.message();
    // The started program runs as root whoever placed it: what it loads code and settings from must
    // be root's alone, as the launcher requires of what it starts.
    vntr::base::TrustVerdict verdict = vntr::base::checkRootOnly(exe.string());
    if (verdict.trusted) verdict = vntr::base::checkTreeOwnedBy(exe.parent_path().string(), 0);
    return verdict.trusted ? std::string() : verdict.reason;
}

void refuseUntrusted() {
    const std::string why = untrustedReason();
    if (why.empty()) return;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Standard error only: the log's configuration belongs to the refused installation.
    std::fprintf(stderr, "The installation folder \"%s\" cannot be used: %s\n", exe.parent_path().c_str(), why.c_str());
    ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR);
}

}  // namespace vntrinc::Installation
