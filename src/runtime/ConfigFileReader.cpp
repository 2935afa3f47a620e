/*
 * Loads an XML settings file with pugixml and copies each element's name and value attributes into
 * Settings. The constructor picks the file: the given path when it exists and contains ".xml",
 * otherwise the installation's Configuration/config.xml. Parsing logs and returns on a parse
 * error, so nothing is applied from a broken file. Entries missing a name or value are logged and
 * skipped. The language entry is checked against a fixed list before it is stored; every other
 * entry is stored as it stands.
 */
#include "ConfigFileReader.h"

#include <filesystem>

#include <pugixml.hpp>

#include "Installation.h"
#include "NullChecker.h"
#include "Settings.h"
#include "StringUtil.h"

namespace vntrinc {

using StringUtil::equalsIgnoreCase;
namespace fs = std::filesystem;

// Constant-initialised, so these attribute names are usable even by code that runs during static
// initialisation.
constinit const ConfigFileReader::ConfigFileConstants ConfigFileReader::ConfigFileConstants::ELEMENT_ARGUMENT{"Argument"};
constinit const ConfigFileReader::ConfigFileConstants ConfigFileReader::ConfigFileConstants::ATTRIBUTE_NAME{"name"};
constinit const ConfigFileReader::ConfigFileConstants ConfigFileReader::ConfigFileConstants::ATTRIBUTE_VALUE{"value"};

namespace {
// Reading the configuration is part of the localisation service's start, so its own empty test is
// used here rather than the service's.
bool emptyOrNull(const std::optional<std::string>& s) { return !s || s->empty(); }
constexpr const char* LANGUAGE_SETTING = "vntrinc.language";
constexpr const char* VALID_LANGUAGES[] = {"en", "de", "es", "fr", "it", "ja", "ko",
                                           "nl", "pt", "zh-cn", "zh-tw", "zh-mo", "zh-hk"};
}  // namespace

ConfigFileReader::ConfigFileReader(const std::optional<std::string>& filePath) {
    NullChecker::check("filePath", filePath);
    std::error_code ec;
    // The extension test is a substring check, so a path such as "a.xml.bak" passes it as well.
    if (fs::exists(*filePath, ec) && filePath->find(".xml") != std::string::npos) {
        parseConfigurationFile(filePath);
        return;
    }
    LOG().error("The passed filepath: " + *filePath + " is not a valid xml file.");
    // A missing or non-XML path falls back to the installation folder's file; when that is missing
    // too, no setting is applied and the constructor still returns normally.
    std::string fallback = Installation::resolve("Configuration/config.xml").string();
    if (fs::exists(fallback, ec))
        parseConfigurationFile(fallback);
    else
        LOG().error("No configuration file set.");
}

void ConfigFileReader::parseConfigurationFile(const std::optional<std::string>& configFile) {
    NullChecker::check("configFile", configFile);
    pugi::xml_document document;
    // encoding_auto lets pugixml detect the encoding from a byte order mark or the XML
    // declaration.
    pugi::xml_parse_result parsed = document.load_file(configFile->c_str(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
        LOG().error("Error parsing " + *configFile + ": " + parsed.description() + " at offset " +
                    std::to_string(parsed.offset));
        return;
    }
    std::error_code ec;
    // Only used in messages; if making the path absolute fails, ec is set and the string is empty.
    std::string absolutePath = fs::absolute(*configFile, ec).string();
    // Only direct children of the root are read and their tag names are not checked, so any
    // element name works.
    for (pugi::xml_node entry : document.document_element().children()) {
        // Comments, text and processing instructions among the children are skipped.
        if (entry.type() != pugi::node_element) continue;
        std::string name;
        std::string value;
        // Attribute names match in any case; a repeated name or value attribute overwrites the
        // earlier one, so the last one wins.
        for (pugi::xml_attribute attribute : entry.attributes()) {
            if (equalsIgnoreCase(attribute.name(), ConfigFileConstants::ATTRIBUTE_NAME.toString())) {
                name = attribute.value();
            } else if (equalsIgnoreCase(attribute.name(), ConfigFileConstants::ATTRIBUTE_VALUE.toString())) {
                value = attribute.value();
            } else {
                LOG().debug(std::string("IGNORING Element: ") + entry.name() + ", attribute: " + attribute.name() +
                            ", value: " + attribute.value());
            }
        }
        // The strings convert to present optionals, so this is a pure emptiness test: an entry
        // with value="" is logged and skipped.
        if (emptyOrNull(name) || emptyOrNull(value)) {
            LOG().error("Ignoring VMArgument: -D" + name + ", value = " + value + ".  See file: " + absolutePath);
            continue;
        }
        // The file wins over a start-up definition; a definition that loses says so.
        if (auto given = Settings::startupDefinition(name); given && *given != value)
            LOG().warn("The start-up definition -D" + name + "=" + *given + " is overridden by the value \"" + value +
                       "\" of the configuration file " + absolutePath + ".");
        if (equalsIgnoreCase(name, LANGUAGE_SETTING)) {
            if (isValidLanguage(value)) {
                // Hong Kong and Macau are stored as Traditional Chinese: value="ZH-HK" passes
                // isValidLanguage and is set as "zh-tw". Other valid codes keep their case, so
                // "DE" is stored as "DE"; an unknown "xx" is stored as "en".
                if (equalsIgnoreCase(value, "zh-hk") || equalsIgnoreCase(value, "zh-mo")) value = "zh-tw";
                LOG().debug("Setting VMArgument: -D" + name + "=" + value);
                Settings::set(name, value);
            } else {
                LOG().debug("Setting VMArgument: -D" + name + "=en");
                Settings::set(name, "en");
            }
            continue;
        }
        LOG().debug("Setting VMArgument: -D" + name + "=" + value);
        Settings::set(name, value);
    }
}

bool ConfigFileReader::isValidLanguage(const std::optional<std::string>& language) {
    // An empty code is refused before the list is searched; the comparison ignores case, so
    // "ZH-CN" is valid.
    if (emptyOrNull(language)) return false;
    for (const char* code : VALID_LANGUAGES)
        if (equalsIgnoreCase(*language, code)) return true;
    return false;
}

bool ConfigFileReader::isValidAttribute(const std::optional<std::string>& attribute) {
    return !emptyOrNull(attribute);
}

}  // namespace vntrinc
