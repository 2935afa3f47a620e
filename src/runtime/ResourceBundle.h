#pragma once
// A bundle of texts resolved for a locale from "<name>[_<language>[_<COUNTRY>]].properties" files
// below the installation folder; the less specific files that exist are its parents.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Exceptions.h"
#include "Locale.h"
#include "PropertiesFile.h"

namespace vntrinc {

// No file of the bundle exists, or one could not be read.
VNTR_DECLARE_EXCEPTION(MissingResourceException, RuntimeException)

class ResourceBundle {
public:
    // Why the bundle's base file (without a language) cannot be used: "<file> does not exist" or
    // the reading failure, which names the file and the line.
    static std::string whyUnusable(const std::string& baseName);
    // Raises MissingResourceException naming the bundle and the locale.
    static std::shared_ptr<const ResourceBundle> getBundle(const std::string& baseName, const Locale& locale);

    // The key in this bundle or one of its parents.
    std::optional<std::string> getString(std::string_view key) const;
    // The locale of the file found: "de_DE", "de" or "" for the plain file.
    const std::string& getFoundLocale() const { return foundLocale; }

private:
    ResourceBundle(PropertiesFile p, std::string locale, std::shared_ptr<const ResourceBundle> parentBundle)
        : properties(std::move(p)), foundLocale(std::move(locale)), parent(std::move(parentBundle)) {}
    PropertiesFile properties;
    std::string foundLocale;
    std::shared_ptr<const ResourceBundle> parent;
};

}  // namespace vntrinc
