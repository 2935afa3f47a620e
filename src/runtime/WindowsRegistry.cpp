/*
 * Each public method asks the system library about the registry store named by
 * VMArgumentsManager::getRegistryStore, then passes the result to one of three helpers that map
 * its outcome. exists turns any outcome other than Done into false plus an error line. written
 * logs any outcome other than Done and raises only on Failed. read raises on Failed, logs and
 * gives none on Rejected, and otherwise passes the value on. describe builds the subject used in
 * every log line and exception path.
 */
#include "WindowsRegistry.h"

#include "Logger.h"
#include "VMArgumentsManager.h"
#include "VntrCategory.h"
#include "syslib/SystemLibrary.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.common.system.WindowsRegistry")

using syslib::Outcome;

// For example, describe("string", "K", "N") gives: string value "N" of K.
std::string describe(const std::string& kind, const std::string& key, const std::string& valueName) {
    return kind + " value \"" + valueName + "\" of " + key;
}

bool exists(const syslib::Result<bool>& r, const std::string& what) {
    // The value counts only when the lookup is Done; any other outcome answers false, so a caller
    // cannot tell "absent" from "could not look".
    if (r.outcome == Outcome::Done) return r.value;
    LOG().error("Could not look for the " + what + ": " + r.message);
    return false;
}

bool written(const syslib::Result<bool>& r, const std::string& what) {
    if (r.outcome == Outcome::Done) return true;
    LOG().error("Could not set the " + what + ": " + r.message);
    // Only Failed raises. Any other outcome that is not Done has already been logged and ends as
    // false.
    if (r.outcome == Outcome::Failed) throw WindowsRegistryException(r.message);
    return false;
}

// A read that failed in the store raises; a malformed key is logged and holds nothing.
template <class T>
std::optional<T> read(const syslib::Result<std::optional<T>>& r, const std::string& what) {
    // Failed is checked first, so a store fault always raises, even if a value came back with it.
    if (r.outcome == Outcome::Failed) throw WindowsRegistryException(r.message);
    if (r.outcome == Outcome::Rejected) {
        LOG().error("Could not read the " + what + ": " + r.message);
        return std::nullopt;
    }
    return r.value;
}

}  // namespace

bool WindowsRegistry::integerValueExists(const std::string& key, const std::string& valueName) {
    return exists(syslib::WindowsRegistry_integerValueExists(VMArgumentsManager::getRegistryStore(), key, valueName),
                  describe("integer", key, valueName));
}

std::int64_t WindowsRegistry::getIntegerValue(const std::string& key, const std::string& valueName) {
    std::string what = describe("integer", key, valueName);
    auto value = read(syslib::WindowsRegistry_getIntegerValue(VMArgumentsManager::getRegistryStore(), key, valueName),
                      what);
    // A Rejected read reaches this point too, with a "Could not read" line already logged, so it
    // gives two error lines and 0. An absent value gives only the "does not exist" line.
    if (value) return *value;
    LOG().error("The " + what + " does not exist; using 0");
    return 0;
}

bool WindowsRegistry::setIntegerValue(const std::string& key, const std::string& valueName, std::int64_t value) {
    return written(
        syslib::WindowsRegistry_setIntegerValue(VMArgumentsManager::getRegistryStore(), key, valueName, value),
        describe("integer", key, valueName));
}

bool WindowsRegistry::stringValueExists(const std::string& key, const std::string& valueName) {
    return exists(syslib::WindowsRegistry_stringValueExists(VMArgumentsManager::getRegistryStore(), key, valueName),
                  describe("string", key, valueName));
}

std::optional<std::string> WindowsRegistry::getStringValue(const std::string& key, const std::string& valueName) {
    return read(syslib::WindowsRegistry_getStringValue(VMArgumentsManager::getRegistryStore(), key, valueName),
                describe("string", key, valueName));
}

bool WindowsRegistry::setStringValue(const std::string& key, const std::string& valueName, const std::string& value) {
    return written(
        syslib::WindowsRegistry_setStringValue(VMArgumentsManager::getRegistryStore(), key, valueName, value),
        describe("string", key, valueName));
}

}  // namespace vntrinc
