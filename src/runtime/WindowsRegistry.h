#pragma once
// Values in the registry, kept by the system library in the registry store named by the setting
// "vntrinc.registry.store" (VMArgumentsManager::getRegistryStore). Keys are written
// "HKEY_LOCAL_MACHINE\SOFTWARE\...".

#include <cstdint>
#include <optional>
#include <string>

#include "WindowsRegistryException.h"

namespace vntrinc {

class WindowsRegistry {
public:
    WindowsRegistry() = delete;

    // The existence checks never raise: a store that cannot be read is logged and holds nothing.
    static bool integerValueExists(const std::string& key, const std::string& valueName);
    // A missing value gives 0 and an error line. WindowsRegistryException when the store cannot be
    // read.
    static std::int64_t getIntegerValue(const std::string& key, const std::string& valueName);
    // Creates the key and the value as needed. A malformed key, name or text gives false; a store
    // that cannot be written raises WindowsRegistryException. Either failure is logged, since
    // callers ignore the result.
    static bool setIntegerValue(const std::string& key, const std::string& valueName, std::int64_t value);
    static bool stringValueExists(const std::string& key, const std::string& valueName);
    // None when the value is missing.
    static std::optional<std::string> getStringValue(const std::string& key, const std::string& valueName);
    static bool setStringValue(const std::string& key, const std::string& valueName, const std::string& value);
};

}  // namespace vntrinc
