#pragma once
// Applies the installation's configuration file: every child element of the root is one setting
// (attributes "name" and "value", any case); only the language entry is validated.

#include <optional>
#include <string>

#include "Logger.h"
#include "VntrCategory.h"

namespace vntrinc {

class ConfigFileReader {
public:
    class ConfigFileConstants {
    public:
        static const ConfigFileConstants ELEMENT_ARGUMENT;
        static const ConfigFileConstants ATTRIBUTE_NAME;
        static const ConfigFileConstants ATTRIBUTE_VALUE;
        std::string toString() const { return constantValue; }
        bool operator==(const ConfigFileConstants& o) const { return this == &o; }
        ConfigFileConstants(const ConfigFileConstants&) = delete;
        ConfigFileConstants& operator=(const ConfigFileConstants&) = delete;

    private:
        explicit constexpr ConfigFileConstants(const char* v) : constantValue(v) {}
        const char* constantValue;
    };

    // Reads and applies the file; returns normally in every case but a null path.
    explicit ConfigFileReader(const std::optional<std::string>& filePath);

private:
    VNTR_CLASS_LOGGER("com.vntrinc.common.utility.ConfigFileReader")
    void parseConfigurationFile(const std::optional<std::string>& configFile);
    static bool isValidLanguage(const std::optional<std::string>& language);
    static bool isValidAttribute(const std::optional<std::string>& attribute);
};

}  // namespace vntrinc
