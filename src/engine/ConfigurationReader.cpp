/*
 * Answers configuration lookups from one bundle that is loaded lazily and kept for the whole
 * process. Every lookup goes through valueOf, which treats a missing bundle as a missing key, so
 * each getter only has to pick its default.
 */
#include "ConfigurationReader.h"

#include <optional>

#include "ConfigurationBundle.h"
#include "pelgrabind/DeviceCapability.h"
#include "runtime/Locale.h"
#include "runtime/Logger.h"
#include "runtime/ResourceBundle.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.pelgra.utlity.ConfigurationReader")

const char* const DEFAULT_IMAGE = "workstation-computer.jpg";

// The bundle, loaded at the first use of the class; null when it could not be loaded.
std::shared_ptr<const ResourceBundle> configurationFile() {
    // A function-local static: it is initialised once even when several threads call it, and a
    // failed load stays null, with its error logged only that once.
    static const std::shared_ptr<const ResourceBundle> bundle =
        loadConfigurationBundle(ConfigurationReader::CONFIGURATION_PATH, LOG());
    return bundle;
}

// A missing bundle reads like a bundle without the key.
std::optional<std::string> valueOf(const std::string& key) {
    auto bundle = configurationFile();
    return bundle ? bundle->getString(key) : std::nullopt;
}
}  // namespace

const std::string ConfigurationReader::CONFIGURATION_PATH = "Configuration/pelgra";

std::vector<std::string> ConfigurationReader::getPelgraLibraries() {
    std::vector<std::string> libraries;
    auto value = valueOf("librariesToLoad");
    if (!value) {
        LOG().error("Couldn't Find the libraries to load.  Check Pelgra Configuration file: " + CONFIGURATION_PATH);
        return libraries;
    }
    // Example: "a@@b" gives "a" and "b"; any empty piece is skipped.
    for (auto& name : StringUtil::split(*value, '@'))
        if (!name.empty()) libraries.push_back(std::move(name));
    return libraries;
}

std::string ConfigurationReader::getImageNameFromDeviceType(const std::shared_ptr<pelgrabind::DeviceCapability>& type) {
    // NIL is matched with operatorEquals rather than by pointer, so any type equal to NIL gives
    // "".
    if (!type || type->operatorEquals(pelgrabind::DeviceCapability::NIL())) return "";
    std::string text = type->toString();
    if (text.empty()) return "";
    // The key is the type's text plus "_IMAGE": a type whose text is X reads X_IMAGE.
    return valueOf(text + "_IMAGE").value_or(DEFAULT_IMAGE);
}

std::string ConfigurationReader::getProfileFilter() { return valueOf("SysInfoProfiler.profileFilterName").value_or(""); }

}  // namespace vntrinc
