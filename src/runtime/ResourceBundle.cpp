/*
 * Resolves a bundle for a locale by trying the base file, then the language file, then the
 * language_country file below the installation folder. Each file that loads takes the previously
 * loaded one as its parent, and the most specific one is returned. getString walks from that
 * bundle up through its parents until a file has the key.
 */
#include "ResourceBundle.h"

#include <filesystem>
#include <vector>

#include "Installation.h"
#include "Logger.h"
#include "VntrCategory.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.common.utility.ResourceBundle")
}

std::shared_ptr<const ResourceBundle> ResourceBundle::getBundle(const std::string& baseName, const Locale& locale) {
    // Candidates from the least specific up, so each file found becomes the parent of the next.
    std::vector<std::string> suffixes{""};
    if (!locale.language.empty()) suffixes.push_back(locale.language);
    // Example: language "de" and country "DE" give the suffixes "", "de" and "de_DE". An empty
    // language with country "CH" gives "_CH", so the file looked for is "<base>__CH.properties".
    if (!locale.country.empty()) suffixes.push_back(locale.language + "_" + locale.country);

    std::shared_ptr<const ResourceBundle> bundle;
    for (const std::string& suffix : suffixes) {
        std::filesystem::path file =
            Installation::resolve(baseName + (suffix.empty() ? "" : "_" + suffix) + ".properties");
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) continue;
        try {
            bundle = std::shared_ptr<const ResourceBundle>(new ResourceBundle(PropertiesFile::load(file), suffix, bundle));
        } catch (const RuntimeException& e) {
            // One unreadable file must not take the texts of the others with it.
            LOG().error("The bundle file " + file.string() + " could not be read: " + e.what());
        }
    }
    // Thrown when no candidate loaded, whether none existed or each one failed. The failures have
    // already been logged one by one.
    if (!bundle)
        throw MissingResourceException("Can't find bundle for base name " + baseName + ", locale " + locale.toString());
    return bundle;
}

std::string ResourceBundle::whyUnusable(const std::string& baseName) {
    const std::filesystem::path file = Installation::resolve(baseName + ".properties");
    try {
        PropertiesFile::load(file);
    } catch (const std::exception& e) {
        return e.what();
    }
    // Reached only when the base file now loads without error.
    return file.string() + " is not usable";
}

std::optional<std::string> ResourceBundle::getString(std::string_view key) const {
    for (const ResourceBundle* b = this; b != nullptr; b = b->parent.get()) {
        if (auto v = b->properties.get(key)) return v;
    }
    return std::nullopt;
}

}  // namespace vntrinc
