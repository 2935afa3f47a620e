#pragma once
// The process-wide settings store: named string values, seeded from the platform at first use,
// filled by start-up definitions and the configuration file.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vntrinc {

class Settings {
public:
    Settings() = delete;

    // Absent (none) is distinct from the empty value.
    static std::optional<std::string> get(std::string_view name);
    static void set(std::string_view name, std::string value);
    static void remove(std::string_view name);
    // All settings, ordered by name.
    static std::vector<std::pair<std::string, std::string>> entries();

    // Takes the leading "-Dname=value" arguments off the list and sets them; returns the rest.
    // A "-D" argument without "=" sets the name to the empty value.
    static std::vector<std::string> applyStartupDefinitions(const std::vector<std::string>& args);
    // The value a start-up definition gave the name, whatever has been set since; none when no
    // start-up definition named it.
    static std::optional<std::string> startupDefinition(std::string_view name);

    // Empties the store and seeds it again from the platform (tests only).
    static void resetForTesting();
};

// Values the platform seeds: locale from LC_ALL, LC_MESSAGES or LANG.
struct PlatformLocale {
    std::string language;
    std::string country;
};
PlatformLocale platformLocaleFromEnvironment();
PlatformLocale parsePosixLocale(std::string_view value);

}  // namespace vntrinc
