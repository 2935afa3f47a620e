/*
 * Loads a bundle for the default locale; a missing resource or any other std::exception becomes an
 * error line on the given log and a null result.
 */
#include "ConfigurationBundle.h"

#include "runtime/Locale.h"

namespace vntrinc {

std::shared_ptr<const ResourceBundle> loadConfigurationBundle(const std::string& path, Logger& log) {
    try {
        return ResourceBundle::getBundle(path, Locale::getDefault());
    } catch (const MissingResourceException& e) {
        log.error(std::string("Couldn't load the configuration file: ") + e.what());
    } catch (const std::exception& e) {
        log.error(e.what());
    }
    return nullptr;
}

}  // namespace vntrinc
