#pragma once
// Loading of the engines' configuration bundles ("Configuration/sorvex", "Configuration/pelgra"),
// once, for the default locale.

#include <memory>
#include <string>

#include "runtime/Logger.h"
#include "runtime/ResourceBundle.h"

namespace vntrinc {

// The bundle, or null after logging why it could not be loaded.
std::shared_ptr<const ResourceBundle> loadConfigurationBundle(const std::string& path, Logger& log);

}  // namespace vntrinc
