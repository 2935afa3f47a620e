#pragma once
// The localisation service. Its one-time initialisation applies the configuration file, settles the
// program's language and country, and loads the customer, language, default and new bundles.

#include <optional>
#include <string>
#include <string_view>

#include "Locale.h"
#include "Logger.h"
#include "VntrCategory.h"

namespace vntrinc {

class Msg {
public:
    Msg() = delete;

    static std::string getString(const std::optional<std::string>& key);
    static std::string getString(const char* key) { return getString(key ? std::optional<std::string>(key) : std::nullopt); }
    // The localised name of a test result: key "TestResult." + value.
    static std::string getLocalizedTestValue(const std::optional<std::string>& testRsult);
    static Locale getLocale();
    // The settled language and country.
    static std::string getLanguage();
    static std::string getCountry();
    // True for none or "" (no trimming).
    static bool isEmptyOrNull(const std::optional<std::string>& text);
    static bool isEmptyOrNull(const char* text) { return isEmptyOrNull(text ? std::optional<std::string>(text) : std::nullopt); }

    // Runs the initialisation if it has not run; a failed initialisation fails every later use.
    static void initialise();

private:
    VNTR_CLASS_LOGGER("com.vntrinc.common.utility.Msg")
    static void doInitialise();
};

}  // namespace vntrinc
