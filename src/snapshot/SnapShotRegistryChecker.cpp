/*
 * Tracks a tool's run count, startup entry and profile files in the Windows registry. Registry
 * value names are looked up through getRegistryPropertyValue in a properties bundle that the
 * constructor loads from the installation, so the constructor must succeed before any other call.
 * The constructor also makes sure the profile folder named in the registry exists.
 * getRegistryMode, updateRunCount and forceRegistryRunSettings compare the stored counter with the
 * stored maximum, and once the counter passes it the startup value under RUN_REG_PATH is emptied.
 * The baseline and current-profile methods read, repair and clear registry values and delete
 * profile files, refusing any file not directly inside the profile folder.
 */
#include "SnapShotRegistryChecker.h"

#include <system_error>

#include "base/StateFolder.h"
#include "runtime/Exceptions.h"
#include "runtime/Installation.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/ProcessExit.h"
#include "runtime/StringUtil.h"
#include "runtime/WindowsRegistry.h"

namespace vntrinc {

namespace fs = std::filesystem;

namespace {

bool pathExists(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as existing; any error
    // gives false.
    return fs::exists(fs::symlink_status(p, ec));
}

std::string absoluteText(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    // Falls back to the path as given when it cannot be made absolute.
    return (ec ? p : a).string();
}

// A name that stays inside the folder it is joined to.
bool isPlainFileName(const std::string& name) {
    // Any "..", even inside a name such as "a..b", and any slash or backslash reject the name.
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

}  // namespace

SnapShotRegistryChecker::SnapShotRegistryChecker() : snapShotRegistryFile(Installation::resolve(REGISTRY_FILE)) {
    if (!pathExists(snapShotRegistryFile)) {
        std::string pattern = Msg::getString("SnapshotRegistryChecker.missingRegistryFile");
        throw FileNotFoundException(StringUtil::replaceAll(pattern, "{0}", absoluteText(snapShotRegistryFile)));
    }
    registryBundle = PropertiesFile::load(snapShotRegistryFile);
    LOG().info("Loaded registry bundle file: " + absoluteText(snapShotRegistryFile));

    std::string key = toolKey();
    std::string value = getRegistryPropertyValue("p_profilePath");
    // With no profile path value in the registry, nothing is checked or created.
    if (!WindowsRegistry::stringValueExists(key, value)) return;
    std::string path = WindowsRegistry::getStringValue(key, value).value_or("");
    // In the state folder the state folder is checked also when the profile folder exists already.
    if (pathExists(path) && !vntr::base::insideStateFolder(path, vntr::base::stateFolder())) return;
    // One level, unless the folder lies in the state folder: that is made with its parents.
    std::string why = path.empty() ? "no folder is named" : vntr::base::makeFolder(path);
    // makeFolder returns an empty text on success and a reason otherwise; an empty path always
    // takes the failure branch and throws.
    if (!why.empty()) {
        LOG().error(why);
        LOG().error("Couldn't create the profile path directory: " + path + ".  Results may be unpredictable!!!!");
        throw FileNotFoundException("Missing profile path: " + Msg::getString("Exception.fileMissing") + " " + path);
    }
}

std::string SnapShotRegistryChecker::getRegistryPropertyValue(const std::optional<std::string>& key) {
    NullChecker::check("key", key);
    if (registryBundle) {
        // A name missing from the bundle, or no bundle at all, yields a placeholder such as
        // <key="p_run"> that callers go on to use as a registry value name.
        if (auto v = registryBundle->get(*key)) return *v;
    }
    LOG().error("Couldn't find key: " + *key + " in properties file: " + absoluteText(snapShotRegistryFile));
    return "<key=\"" + *key + "\">";
}

std::int64_t SnapShotRegistryChecker::getCurrentRunCount() {
    // The value is read without an existence check.
    return WindowsRegistry::getIntegerValue(toolKey(), getRegistryPropertyValue("p_runCount"));
}

std::int32_t SnapShotRegistryChecker::GetMaxRunCountFromRegistry() {
    std::string key = toolKey();
    std::string name = getRegistryPropertyValue("p_maxRun");
    if (WindowsRegistry::integerValueExists(key, name)) {
        // Only the low 32 bits count, taken as a signed number.
        auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(WindowsRegistry::getIntegerValue(key, name)));
        return static_cast<std::int32_t>(low);
    }
    LOG().warn("The maxRun registry value couldn't be found.  Setting max run to default of 3.");
    return 3;
}

void SnapShotRegistryChecker::setMissingCounter() {
    std::string key = toolKey();
    std::string name = getRegistryPropertyValue("p_runCount");
    LOG().error("The registry key: " + key + "\\" + name + ", has not been set.  Setting " + name + " to 0");
    WindowsRegistry::setIntegerValue(key, name, 0);
}

const SnapshotRegistryMode& SnapShotRegistryChecker::getRegistryMode() {
    // A missing counter is created at 0, and that call reports NO_OP_MODE.
    if (!WindowsRegistry::integerValueExists(toolKey(), getRegistryPropertyValue("p_runCount"))) {
        setMissingCounter();
        return SnapshotRegistryMode::NO_OP_MODE;
    }
    std::int64_t c = getCurrentRunCount();
    // With a maximum of 3, counts 0 to 2 give NO_OP_MODE, 3 gives RUN_SILIENT_MODE, and 4 or more
    // give RUN_NORMAL_MODE; the maximum is read again for each comparison.
    if (c == static_cast<std::int64_t>(GetMaxRunCountFromRegistry())) return SnapshotRegistryMode::RUN_SILIENT_MODE;
    if (c < static_cast<std::int64_t>(GetMaxRunCountFromRegistry())) return SnapshotRegistryMode::NO_OP_MODE;
    return SnapshotRegistryMode::RUN_NORMAL_MODE;
}

void SnapShotRegistryChecker::updateRunCount() {
    if (!WindowsRegistry::integerValueExists(toolKey(), getRegistryPropertyValue("p_runCount"))) {
        setMissingCounter();
        return;
    }
    std::int64_t c = getCurrentRunCount();
    // Advances only while the counter is at most the maximum, so it stops at maximum + 1; e.g.
    // with maximum 3 a count of 3 becomes 4, and updateRunRegistryKey then empties the startup
    // value.
    if (c <= static_cast<std::int64_t>(GetMaxRunCountFromRegistry())) {
        WindowsRegistry::setIntegerValue(toolKey(), getRegistryPropertyValue("p_runCount"), c + 1);
        updateRunRegistryKey();
    }
}

void SnapShotRegistryChecker::updateRunRegistryKey() {
    std::int64_t c = getCurrentRunCount();
    // Does nothing until the counter exceeds the maximum; the startup value is then written as an
    // empty string, not deleted.
    if (c <= static_cast<std::int64_t>(GetMaxRunCountFromRegistry())) return;
    std::string name = getRegistryPropertyValue("p_run");
    const std::string stars(57, '*');
    LOG().info(stars);
    LOG().info(std::string("Going to set the registry ") + RUN_REG_PATH + "\\" + name + " to \"\"");
    LOG().info(stars);
    WindowsRegistry::setStringValue(RUN_REG_PATH, name, "");
}

void SnapShotRegistryChecker::forceRegistryRunSettings() {
    // A registry that refuses the writes would keep the mode at NO_OP_MODE for ever: the loop
    // stops after maximum + 1 rounds, or at the first write that did not take.
    std::int64_t bound = static_cast<std::int64_t>(std::max<std::int32_t>(GetMaxRunCountFromRegistry(), 0)) + 1;
    // Gives nullopt when the counter value is missing, so two missing reads compare equal and end
    // the loop.
    auto counter = [this]() -> std::optional<std::int64_t> {
        if (!WindowsRegistry::integerValueExists(toolKey(), getRegistryPropertyValue("p_runCount"))) return std::nullopt;
        return getCurrentRunCount();
    };
    // E.g. maximum 3 and counter 0: three rounds take it to 3, the mode becomes RUN_SILIENT_MODE
    // and the loop ends; a missing counter is first set to 0 by getRegistryMode itself.
    for (std::int64_t round = 0; getRegistryMode() == SnapshotRegistryMode::NO_OP_MODE; ++round) {
        if (round >= bound) {
            LOG().error("The run counter did not pass the maximum after " + std::to_string(bound) +
                        " rounds; the registry settings were not forced.");
            break;
        }
        auto before = counter();
        updateRunCount();
        if (counter() == before) {
            LOG().error("The run counter could not be advanced in the registry; the registry settings were not forced.");
            break;
        }
    }
    // These run even after a break. A counter equal to the maximum is pushed to maximum + 1 and
    // the startup value emptied; a counter already above it only gets the startup value written.
    updateRunCount();
    updateRunRegistryKey();
}

bool SnapShotRegistryChecker::isOOBESet() {
    std::string p32 = getRegistryPropertyValue("p_oobeRegPath32");
    std::string p64 = getRegistryPropertyValue("p_oobeRegPath64");
    std::string flag = getRegistryPropertyValue("p_oobeOption");
    // The 32-bit path is consulted first and, when its value exists, decides alone; only the exact
    // value 1 counts as set.
    if (WindowsRegistry::integerValueExists(p32, flag)) {
        std::int64_t v = WindowsRegistry::getIntegerValue(p32, flag);
        if (v == 1) return true;
        LOG().warn("The OOBE32 registry is not set to 1, its set to: " + std::to_string(v));
        return false;
    }
    if (WindowsRegistry::integerValueExists(p64, flag)) {
        std::int64_t v = WindowsRegistry::getIntegerValue(p64, flag);
        if (v == 1) return true;
        LOG().warn("The OOBE64 registry is not set to 1, its set to: " + std::to_string(v));
        return false;
    }
    LOG().warn("The OOBE registry key couldn't be found.  OOBE_REGISTRY_PATH32: " + p32 + ", OOBEKEY: " + flag);
    LOG().warn("The OOBE registry key couldn't be found.  OOBE_REGISTRY_PATH64: " + p64 + ", OOBEKEY: " + flag);
    return false;
}

fs::path SnapShotRegistryChecker::inProfileFolder(const std::string& folder, const std::string& name) const {
    // Joins by text with a forward slash, without resolving or checking the name; an empty folder
    // gives "/" followed by the name.
    return fs::path(folder + "/" + name);
}

std::string SnapShotRegistryChecker::getStartupEntry() {
    std::string name = getRegistryPropertyValue("p_run");
    // An absent startup value and an empty one both give "".
    if (!WindowsRegistry::stringValueExists(RUN_REG_PATH, name)) return "";
    return WindowsRegistry::getStringValue(RUN_REG_PATH, name).value_or("");
}

std::string SnapShotRegistryChecker::getProfilePath() {
    std::string key = toolKey();
    std::string name = getRegistryPropertyValue("p_profilePath");
    if (WindowsRegistry::stringValueExists(key, name)) return WindowsRegistry::getStringValue(key, name).value_or("");
    LOG().warn("!!!!The profile path not set in the registry!!!!");
    return "";
}

bool SnapShotRegistryChecker::isProfileBaseInfoPresent() {
    std::string key = toolKey();
    std::string name = getRegistryPropertyValue("p_profilePath");
    if (!WindowsRegistry::stringValueExists(key, name)) return false;
    return pathExists(inProfileFolder(WindowsRegistry::getStringValue(key, name).value_or(""), PROFILE_BASE_INFO));
}

bool SnapShotRegistryChecker::isBaseLineProfilePresent() {
    std::string key = toolKey();
    std::string baseName = getRegistryPropertyValue("p_baseLine");
    std::string dirName = getRegistryPropertyValue("p_profilePath");
    if (!WindowsRegistry::stringValueExists(key, baseName) || !WindowsRegistry::stringValueExists(key, dirName))
        return false;
    std::string base = WindowsRegistry::getStringValue(key, baseName).value_or("");
    std::string dir = WindowsRegistry::getStringValue(key, dirName).value_or("");
    // With both values non-empty the baseline counts as present without checking the file.
    // Otherwise BASE_PROFILE_NAME and the PROFILE_BASE_INFO marker must both exist in the profile
    // folder, and the baseline name is then written back.
    if (!base.empty() && !dir.empty()) return true;
    if (!pathExists(inProfileFolder(dir, BASE_PROFILE_NAME))) return false;
    if (!isProfileBaseInfoPresent()) return false;
    WindowsRegistry::setStringValue(key, baseName, BASE_PROFILE_NAME);
    return true;
}

std::string SnapShotRegistryChecker::getBaseLineProfileNameAndPath() {
    // Called first because it may write the baseline name that is read back below.
    if (!isBaseLineProfilePresent()) return "";
    std::string key = toolKey();
    std::string dir = WindowsRegistry::getStringValue(key, getRegistryPropertyValue("p_profilePath")).value_or("");
    std::string base = WindowsRegistry::getStringValue(key, getRegistryPropertyValue("p_baseLine")).value_or("");
    return inProfileFolder(dir, base).string();
}

std::string SnapShotRegistryChecker::getCurrentProfileFilePath() {
    std::string key = toolKey();
    // REGISTRY_CURRENT_PROFILE_KEY is the value name itself, not looked up in the bundle.
    if (!WindowsRegistry::stringValueExists(key, REGISTRY_CURRENT_PROFILE_KEY)) return "";
    return WindowsRegistry::getStringValue(key, REGISTRY_CURRENT_PROFILE_KEY).value_or("");
}

bool SnapShotRegistryChecker::isFirstTimeCollectingOriginalProfile() {
    return !getBaseLineProfileNameAndPath().empty() && getCurrentProfileFilePath().empty();
}

void SnapShotRegistryChecker::writeBaseLineProfileFileName(const std::optional<fs::path>& baseProfileFile) {
    NullChecker::check("baseProfileFile", baseProfileFile);
    if (baseProfileFile->empty() || !pathExists(*baseProfileFile))
        throw FileNotFoundException(Msg::getString("Exception.fileMissing") + absoluteText(*baseProfileFile));
    // Only the file name is stored, to be joined later with the profile folder, whereas
    // writeCurrentProfile stores an absolute path.
    WindowsRegistry::setStringValue(toolKey(), getRegistryPropertyValue("p_baseLine"),
                                    baseProfileFile->filename().string());
}

void SnapShotRegistryChecker::writeCurrentProfile(const std::optional<fs::path>& currentProfileFile) {
    NullChecker::check("currentProfileFile", currentProfileFile);
    if (currentProfileFile->empty() || !pathExists(*currentProfileFile))
        throw FileNotFoundException(Msg::getString("Exception.fileMissing") + absoluteText(*currentProfileFile));
    WindowsRegistry::setStringValue(toolKey(), REGISTRY_CURRENT_PROFILE_KEY, absoluteText(*currentProfileFile));
}

bool SnapShotRegistryChecker::deleteInsideProfileFolder(const fs::path& file) {
    std::error_code ec;
    std::string folder = getProfilePath();
    // Because links are not followed, a link is refused even when it points at a regular file.
    fs::file_status st = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(st)) {
        LOG().error("Not deleted: " + absoluteText(file) + " is not a regular file.");
        return false;
    }
    fs::path root = folder.empty() ? fs::path() : fs::canonical(folder, ec);
    if (folder.empty() || ec) {
        LOG().error("Not deleted: " + absoluteText(file) + " (the profile folder cannot be resolved).");
        return false;
    }
    fs::path resolved = fs::canonical(file, ec);
    // Both sides are canonical and only a direct child of the profile folder passes; e.g. with
    // folder C:\p, C:\p\a.xml is deleted but C:\p\sub\a.xml is refused.
    if (ec || resolved.parent_path() != root) {
        LOG().error("Not deleted: " + absoluteText(file) + " lies outside the profile folder " + root.string() + ".");
        return false;
    }
    // An error from remove is ignored; the file is also handed to ProcessExit::deleteOnExit, and
    // true is returned either way.
    fs::remove(resolved, ec);
    ProcessExit::deleteOnExit(resolved);
    return true;
}

void SnapShotRegistryChecker::clearBaseLineRegistry() {
    std::string key = toolKey();
    std::string dirName = getRegistryPropertyValue("p_profilePath");
    std::string baseName = getRegistryPropertyValue("p_baseLine");

    // Three independent steps follow: the marker file, then the baseline value and its file, then
    // the current-profile value and its file.
    if (WindowsRegistry::stringValueExists(key, dirName)) {
        fs::path marker = inProfileFolder(WindowsRegistry::getStringValue(key, dirName).value_or(""), PROFILE_BASE_INFO);
        if (pathExists(marker)) {
            LOG().info("Clearing base line registry!");
            LOG().info("Deleteing file: " + absoluteText(marker));
            deleteInsideProfileFolder(marker);
        }
    }

    if (WindowsRegistry::stringValueExists(key, baseName) && WindowsRegistry::stringValueExists(key, dirName)) {
        std::string dir = WindowsRegistry::getStringValue(key, dirName).value_or("");
        std::string base = WindowsRegistry::getStringValue(key, baseName).value_or("");
        // The value is emptied before any deletion, so it stays cleared even when the file is
        // refused.
        WindowsRegistry::setStringValue(key, baseName, "");
        fs::path file = inProfileFolder(dir, base);
        std::error_code ec;
        if (pathExists(file) && !fs::is_directory(file, ec)) {
            LOG().info("Clearing base profile from registry!");
            LOG().info("Deleting file: " + absoluteText(file));
            // Only a plain file name keeps the deletion inside the profile folder.
            if (isPlainFileName(base)) deleteInsideProfileFolder(file);
            else LOG().error("Not deleted: the baseline name \"" + base + "\" is not a plain file name.");
        }
    }

    if (WindowsRegistry::stringValueExists(key, REGISTRY_CURRENT_PROFILE_KEY)) {
        std::string path = WindowsRegistry::getStringValue(key, REGISTRY_CURRENT_PROFILE_KEY).value_or("");
        WindowsRegistry::setStringValue(key, REGISTRY_CURRENT_PROFILE_KEY, "");
        // The stored path is absolute, so no plain-name check applies here;
        // deleteInsideProfileFolder still refuses files outside the profile folder.
        if (!path.empty() && pathExists(path)) {
            deleteInsideProfileFolder(path);
            LOG().info("Clearing current Profile Value.");
        }
    }
}

std::string SnapShotRegistryChecker::getVersionNumber() {
    std::string name = getRegistryPropertyValue("p_version");
    std::string key = toolKey();
    // An absent value falls back to the notApplicable message; name is empty only when the bundle
    // maps p_version to an empty text.
    if (name.empty() || !WindowsRegistry::stringValueExists(key, name)) return Msg::getString("notApplicable");
    return WindowsRegistry::getStringValue(key, name).value_or("");
}

}  // namespace vntrinc
