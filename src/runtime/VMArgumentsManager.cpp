/*
 * Reads each setting from the settings store and turns it into a typed answer, writing a
 * normalised value back where the stored one is missing or unusable, so later reads find the
 * settled value. Customer and LogType are fixed constant objects, matched by name through valueOf
 * and compared by address, so getCustomer and getLogger hand back references to those constants.
 * Fallbacks come from the installation folder for the logging files and from the state folder for
 * the registry store.
 */
#include "VMArgumentsManager.h"

#include <cstdlib>
#include <filesystem>

#include "Exceptions.h"
#include "Installation.h"
#include "Msg.h"
#include "NullChecker.h"
#include "Settings.h"
#include "StringUtil.h"
#include "VntSystem.h"
#include "base/StateFolder.h"
#include "base/TestSwitches.h"

namespace vntrinc {

using StringUtil::equalsIgnoreCase;
namespace fs = std::filesystem;

// Constant-initialised, so these objects exist before any dynamic static initialiser can reach
// getCustomer.
constinit const VMArgumentsManager::Customer VMArgumentsManager::Customer::GENERIC{"generic"};
constinit const VMArgumentsManager::Customer VMArgumentsManager::Customer::LINUX{"linux"};
constinit const VMArgumentsManager::Customer VMArgumentsManager::Customer::SERVICE_CENTER{"qz"};
constinit const VMArgumentsManager::Customer VMArgumentsManager::Customer::HALVIK{"halvik"};
constinit const VMArgumentsManager::Customer VMArgumentsManager::Customer::QX{"qx"};
constinit const VMArgumentsManager::Customer VMArgumentsManager::Customer::KVO{"kvo"};
constinit const VMArgumentsManager::Customer VMArgumentsManager::Customer::KVO_RSS{"kvo_rss"};
constinit const VMArgumentsManager::Customer VMArgumentsManager::Customer::NORVANE{"norvane"};

// Unlike customer names, these names are matched exactly by LogType::valueOf.
constinit const VMArgumentsManager::LogType VMArgumentsManager::LogType::LOG4J{"log4j"};
constinit const VMArgumentsManager::LogType VMArgumentsManager::LogType::NONE{"none"};

namespace {

// The error_code form never throws: a missing path or a refused lookup simply gives false.
bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool isFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The logging library is linked in, so it is always usable.
bool loggingLibraryUsable() { return true; }

}  // namespace

// Compares ignoring case, so "Linux" gives LINUX; a name that matches none, "" included, throws
// IllegalArgumentException, which getCustomer turns into GENERIC.
const VMArgumentsManager::Customer& VMArgumentsManager::Customer::valueOf(const std::optional<std::string>& name) {
    NullChecker::check("name", name);
    // The order of the comparisons is the lookup order, not the order of the constants.
    for (const Customer* c : {&GENERIC, &LINUX, &SERVICE_CENTER, &HALVIK, &QX, &KVO, &NORVANE, &KVO_RSS}) {
        if (equalsIgnoreCase(*name, c->customerName)) return *c;
    }
    throw IllegalArgumentException("The name \"" + *name + "\" is not a valid customer.");
}

// True only when getCustomer returned the KVO_RSS object itself; an unknown stored name gives
// GENERIC and so false.
bool VMArgumentsManager::Customer::isCustomerKVORSS() { return &getCustomer() == &KVO_RSS; }

// Case matters here: "Log4j" throws.
const VMArgumentsManager::LogType& VMArgumentsManager::LogType::valueOf(const std::optional<std::string>& name) {
    NullChecker::check("name", name);
    if (*name == LOG4J.getName()) return LOG4J;
    if (*name == NONE.getName()) return NONE;
    throw IllegalArgumentException("The name \"" + *name + "\" is not a valid log type.");
}

// Three cases: "log4j" is kept; "none" is written back unchanged; an absent or other value, such
// as "LOG4J", is replaced by log4j, because the library is always usable.
const VMArgumentsManager::LogType& VMArgumentsManager::getLogger() {
    auto value = Settings::get(LOGGER);
    if (value == LogType::LOG4J.getName()) {
        if (loggingLibraryUsable()) return LogType::LOG4J;
        Settings::set(LOGGER, LogType::NONE.getName());
        return LogType::NONE;
    }
    if (value == LogType::NONE.getName()) {
        Settings::set(LOGGER, LogType::NONE.getName());
        return LogType::NONE;
    }
    // The value is stored and then read back through valueOf, so the reference returned is
    // whatever the store now holds.
    const LogType& kind = loggingLibraryUsable() ? LogType::LOG4J : LogType::NONE;
    Settings::set(LOGGER, kind.getName());
    return LogType::valueOf(Settings::get(LOGGER));
}

// A configured path is kept only while it names an existing regular file; otherwise
// Logging/log4j.properties under the installation folder is stored and returned when it exists.
std::optional<std::string> VMArgumentsManager::getLog4jConfigurationFile() {
    auto value = Settings::get(LOG4J);
    if (value && isRegularFile(*value)) return value;
    std::string fallback = Installation::resolve(LOG4J_DEFAULT).string();
    if (isRegularFile(fallback)) {
        Settings::set(LOG4J, fallback);
        return fallback;
    }
    // Neither file exists: the INVALID marker is stored and the caller gets no file.
    Settings::set(LOG4J, INVALID);
    return std::nullopt;
}

// A stored path that is not an existing folder is replaced by the installation's Logging folder,
// or by "." when that is missing too; the value is then read back, with "." if the store gives
// nothing.
std::string VMArgumentsManager::getLogOutputPath() {
    auto value = Settings::get(LOG_OUTPUT);
    if (!(value && isFolder(*value))) {
        std::string fallback = Installation::resolve(LOG_OUTPUT_DEFAULT).string();
        Settings::set(LOG_OUTPUT, isFolder(fallback) ? fallback : std::string("."));
    }
    return Settings::get(LOG_OUTPUT).value_or(".");
}

// Only the exact texts "true" and "false" count; anything else, "TRUE" or an absent value
// included, is stored as "false".
bool VMArgumentsManager::shouldRedirectStandardError() {
    auto value = Settings::get(REDIRECT);
    if (value == "true") return true;
    if (value == "false") return false;
    Settings::set(REDIRECT, "false");
    return false;
}

// An unknown name stores GENERIC's name back, so the next read matches directly.
const VMArgumentsManager::Customer& VMArgumentsManager::getCustomer() {
    auto value = Settings::get(CUSTOMER);
    try {
        // Absent (no config.xml, or one without the entry) counts as no customer named.
        return Customer::valueOf(value.value_or(""));
    } catch (const IllegalArgumentException&) {
        Settings::set(CUSTOMER, Customer::GENERIC.getName());
        return Customer::GENERIC;
    }
}

// Reads the raw setting rather than getCustomer: only linux or kvo_rss, ignoring case, count, and
// an absent setting gives false.
bool VMArgumentsManager::isCustomerToRunInLinuxEnvironment() {
    auto value = Settings::get(CUSTOMER);
    return value && (equalsIgnoreCase(*value, "linux") || equalsIgnoreCase(*value, "kvo_rss"));
}

std::string VMArgumentsManager::getCustomerVariant() {
    auto value = Settings::get(CUSTOMER_VARIANT);
    return Msg::isEmptyOrNull(value) ? std::string() : *value;
}

std::optional<std::string> VMArgumentsManager::getVntrLanguage() { return Settings::get(VNTRINC_LANGUAGE); }

// Empty or absent gives "en"; "zh" and "zh_tw", ignoring case, become "zh-cn" and "zh-tw"; any
// other value passes unchanged.
std::string VMArgumentsManager::getOmrelLanguage() {
    auto value = Settings::get(VNTRINC_LANGUAGE);
    if (Msg::isEmptyOrNull(value)) return "en";
    if (equalsIgnoreCase(*value, "zh")) return "zh-cn";
    if (equalsIgnoreCase(*value, "zh_tw")) return "zh-tw";
    return *value;
}

std::optional<std::string> VMArgumentsManager::getUserLanguage() { return Settings::get(USER_LANGUAGE); }
std::optional<std::string> VMArgumentsManager::getUserCountry() { return Settings::get(USER_COUNTRY); }
std::optional<std::string> VMArgumentsManager::getVntrLibPath() { return Settings::get(VNTR_LIB_LIBRARY_PATH); }
std::optional<std::string> VMArgumentsManager::getVntrError() { return Settings::get(VNTRINC_ERROR); }
// Neither checked nor written back, unlike the logging paths.
std::string VMArgumentsManager::getTempDir() { return Settings::get(TEMP_DIR).value_or("/tmp"); }
// An empty stored value counts as unset and falls through to the state folder.
std::string VMArgumentsManager::getRegistryStore() {
    auto value = Settings::get(REGISTRY_STORE);
    if (value && !value->empty()) return *value;
    // The folder depends on whether the effective user is root, a test switch, XDG_STATE_HOME and
    // HOME; getenv gives a null pointer for an unset variable, and it is passed on as it is.
    std::filesystem::path state =
        vntr::base::stateFolderFor(VntSystem::userIsAdministrator(), vntr::base::testSwitch(vntr::base::STATE_FOLDER_VARIABLE),
                                   std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    // An empty path means no folder was found, so "" is returned rather than a bare
    // "registry.xml".
    return state.empty() ? std::string() : (state / "registry.xml").string();
}

std::optional<std::string> VMArgumentsManager::getUserDir() { return Settings::get(USER_DIR); }
std::optional<std::string> VMArgumentsManager::getVntrHome() { return Settings::get(VNTRINC_HOME); }
std::optional<std::string> VMArgumentsManager::getVntrScriptPath() { return Settings::get(SCRIPT_PATH); }
// "\n" when the setting is unset.
std::string VMArgumentsManager::getSystemNewLine() { return Settings::get("line.separator").value_or("\n"); }
std::optional<std::string> VMArgumentsManager::getMCScriptsPath() { return Settings::get(MC_SCRIPTS_PATH); }
std::optional<std::string> VMArgumentsManager::getLinuxGraphicLibrary() { return Settings::get(LINUX_GRAPHICS_LIBRARY); }

bool VMArgumentsManager::isUsingMultiplePassCount() {
    auto value = Settings::get(MULTIPLE_PASSCOUNT);
    // Only "true", ignoring case, turns this on; an absent value gives false.
    return value && equalsIgnoreCase(*value, "true");
}

bool VMArgumentsManager::useRefreshDeviceLink() {
    auto value = Settings::get(REFRESH_DEVICE_LINK);
    if (Msg::isEmptyOrNull(value)) return false;
    return equalsIgnoreCase(*value, "true");
}

bool VMArgumentsManager::useOldEventLogFormat() {
    auto value = Settings::get(OLD_EVENT_LOG_FORMAT);
    if (Msg::isEmptyOrNull(value)) return false;
    return equalsIgnoreCase(*value, "true");
}

// Exact match: "TRUE" gives false here, unlike the other switches.
bool VMArgumentsManager::showDeviceInformationLink() { return Settings::get(DEVICE_INFORMATION_LINK) == "true"; }

// On by default: only "false", ignoring case, turns it off, so "no" leaves it on.
bool VMArgumentsManager::isCollectingDetailedInformation() {
    auto value = Settings::get(COLLECT_DETAILED_INFORMATION);
    if (!value) return true;
    return !equalsIgnoreCase(*value, "false");
}

bool VMArgumentsManager::isAdvTestRunningPage() {
    auto value = Settings::get(ADV_TEST_RUNNING_PAGE);
    // Same default, but an empty value also counts as unset.
    if (Msg::isEmptyOrNull(value)) return true;
    return !equalsIgnoreCase(*value, "false");
}

}  // namespace vntrinc
