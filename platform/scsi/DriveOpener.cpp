#include "DriveOpener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "base/StateFolder.h"
#include "base/TrustedPath.h"

namespace vntr::scsi {

std::optional<ScsiAddress> parseScsiAddress(const std::string& text) {
    unsigned v[4];
    int used = 0;
    if (std::sscanf(text.c_str(), "%3u:%3u:%3u:%3u%n", &v[0], &v[1], &v[2], &v[3], &used) != 4 ||
        used != static_cast<int>(text.size()) || text.find_first_of("+- ") != std::string::npos)
        return std::nullopt;
    for (unsigned x : v)
        if (x > 255) return std::nullopt;
    return ScsiAddress{static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                       static_cast<uint8_t>(v[3])};
}

std::string defaultDriveStateFolder() {
    std::filesystem::path state = vntr::base::stateFolder();
    return state.empty() ? std::string() : (state / "drives").string();
}

OpenedDrive openDrive(const std::string& deviceNode, const std::string& moduleFolder, const std::string& stateFolder) {
    namespace fs = std::filesystem;
    OpenedDrive out;
    if (deviceNode.empty()) {
        out.error = "no DeviceNode";
        return out;
    }
    fs::path path(deviceNode);
    if (path.is_relative()) path = fs::path(moduleFolder) / path;
    const fs::path named = path;
    struct stat st {};
    // Run as root, the node a machine names is opened for writing: it must be one that root alone
    // can change along its whole path (a link to it, such as /dev/cdrom, included). A description,
    // which decides where root writes, is checked as it is read: by its own name, never a link.
    if (::geteuid() == 0 && ::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        vntr::base::TrustVerdict trust = vntr::base::checkDeviceNode(path.string());
        if (!trust.trusted) {
            out.error = "The drive \"" + path.string() + "\" is refused: " + trust.reason;
            return out;
        }
        path = trust.resolved;
    }
    if (::stat(path.c_str(), &st) != 0) {
        out.errnoValue = errno;
        out.error = path.string() + ": " + std::strerror(errno);
        return out;
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        int error = 0;
        std::shared_ptr<Transport> sg = SgioTransport::openReadWrite(path.string(), error);
        if (!sg) {
            out.errnoValue = error;
            out.error = path.string() + ": " + std::strerror(error);
            return out;
        }
        out.transport = std::make_shared<WriteGuardTransport>(sg);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.error = path.string() + ": neither a device node nor a drive description";
        return out;
    }
    try {
        EmulatedDriveSetup setup = loadDriveDescription(path.string());
        // The image is named after the description and its full path, so two descriptions of one
        // name never share a disc.
        std::string full = fs::absolute(named).lexically_normal().string();
        uint32_t h = 2166136261u;
        for (unsigned char c : full) h = (h ^ c) * 16777619u;
        char tag[16];
        std::snprintf(tag, sizeof tag, "-%08x", h);
        fs::path folder = stateFolder.empty() ? fs::path(defaultDriveStateFolder()) : fs::path(stateFolder);
        if (folder.empty()) throw std::runtime_error("no state folder for the image of " + path.string());
        std::string base = (folder / (named.stem().string() + tag)).string();
        out.emulated = std::make_shared<EmulatedDrive>(setup, base + ".img", base + ".state");
        out.transport = out.emulated;
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

}  // namespace vntr::scsi
