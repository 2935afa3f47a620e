/*
 * Builds a locale with its language lowercased and its country uppercased, formats it as text, and
 * keeps one process-wide default. The default is created from settings on first read and can be
 * replaced later; a mutex guards both steps.
 */
#include "Locale.h"

#include <mutex>
#include <optional>

#include "Settings.h"
#include "StringUtil.h"

namespace vntrinc {

Locale::Locale(std::string lang, std::string ctry, std::string var)
    : language(StringUtil::toLower(lang)), country(StringUtil::toUpper(ctry)), variant(std::move(var)) {}

std::string Locale::toString() const {
    // With no country and no variant only the language is returned. Locale("DE", "de") gives
    // "de_DE", and adding variant "ux" gives "de_DE_ux".
    if (country.empty() && variant.empty()) return language;
    std::string s = language + "_" + country;
    if (!variant.empty()) s += "_" + variant;
    return s;
}

namespace {
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
std::optional<Locale>& current() {
    static std::optional<Locale> l;
    return l;
}
}  // namespace

Locale Locale::getDefault() {
    std::lock_guard lock(mutex());
    // Settings are read only at the first call. A missing user.language falls back to "en".
    if (!current())
        current() = Locale(Settings::get("user.language").value_or("en"), Settings::get("user.country").value_or(""));
    return *current();
}

void Locale::setDefault(const Locale& locale) {
    std::lock_guard lock(mutex());
    current() = locale;
}

}  // namespace vntrinc
