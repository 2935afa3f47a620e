#pragma once
// The snapshot tool's lasting state: the run counter and its maximum, the start-up entry, the
// OOBE flag, the profile folder with its baseline, marker and current profile. The registry names
// come from Configuration/Profiler.properties of the installation, looked up at each use.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "SnapshotRegistryMode.h"
#include "runtime/PropertiesFile.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

class SnapShotRegistryChecker {
public:
    static constexpr const char* REGISTRY_CURRENT_PROFILE_KEY = "currentProflie";
    static constexpr const char* RUN_REG_PATH = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const char* BASE_PROFILE_NAME = "base.xml";
    static constexpr const char* PROFILE_BASE_INFO = "profileBase.info";
    // Relative to the installation folder.
    static constexpr const char* REGISTRY_FILE = "Configuration/Profiler.properties";

    // FileNotFoundException when Profiler.properties is missing or the profile folder cannot be
    // made.
    SnapShotRegistryChecker();

    const SnapshotRegistryMode& getRegistryMode();
    void updateRunCount();
    void forceRegistryRunSettings();
    bool isOOBESet();
    // The start-up entry's text (p_run under RUN_REG_PATH); empty when it is missing.
    std::string getStartupEntry();
    std::string getProfilePath();
    bool isProfileBaseInfoPresent();
    bool isBaseLineProfilePresent();
    std::string getBaseLineProfileNameAndPath();
    std::string getCurrentProfileFilePath();
    bool isFirstTimeCollectingOriginalProfile();
    void writeBaseLineProfileFileName(const std::optional<std::filesystem::path>& baseProfileFile);
    void writeCurrentProfile(const std::optional<std::filesystem::path>& currentProfileFile);
    void clearBaseLineRegistry();
    std::string getVersionNumber();

    // Deletes a file (now and at exit) only when it is a regular file, not a link, inside the
    // resolved profile folder; anything else is logged and left alone. True when deleted.
    bool deleteInsideProfileFolder(const std::filesystem::path& file);

    const std::filesystem::path& getRegistryFile() const { return snapShotRegistryFile; }

private:
    VNTR_CLASS_LOGGER("com.vntrinc.snapshot.utility.SnapShotRegistryChecker")

    std::string getRegistryPropertyValue(const std::optional<std::string>& key);
    std::int64_t getCurrentRunCount();
    std::int32_t GetMaxRunCountFromRegistry();
    void updateRunRegistryKey();
    void setMissingCounter();
    std::string toolKey() { return getRegistryPropertyValue("p_profilerRegPath"); }
    std::filesystem::path inProfileFolder(const std::string& folder, const std::string& name) const;

    std::filesystem::path snapShotRegistryFile;
    std::optional<PropertiesFile> registryBundle;
};

}  // namespace vntrinc
