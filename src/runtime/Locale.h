#pragma once
// A language, country and variant, and the process's default locale (program state only: the C
// library's locale is never changed, so number and date formatting stay stable).

#include <string>

namespace vntrinc {

struct Locale {
    std::string language;  // lower case, "de"
    std::string country;   // upper case, "DE"
    std::string variant;

    Locale() = default;
    Locale(std::string lang, std::string ctry = {}, std::string var = {});

    // "de_DE", "de", "_DE", "de_DE_ux"; "" when all parts are empty.
    std::string toString() const;
    bool operator==(const Locale&) const = default;

    // The default starts as the platform's ("user.language", "user.country" at first use) and is
    // changed by the localisation service once it has settled the program's language.
    static Locale getDefault();
    static void setDefault(const Locale& locale);
};

}  // namespace vntrinc
