#pragma once
// Entries of the system library: the registry store, the system queries and the native text
// holders. The program reaches them only through its proxy classes (WindowsRegistry, VntSystem,
// WindowsSystem, VntStringReference); the engine libraries fill text holders through the holder
// entries. No exception leaves an entry: failures come back in the result.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#define VNTR_SYSLIB_API __attribute__((visibility("default")))

namespace vntrinc::syslib {

enum class Outcome {
    Done,
    // Bad input (a malformed key, a name or text the store cannot keep): nothing was done.
    Rejected,
    // The store could not be used: an I/O error, a malformed file, or a store refused as unsafe.
    Failed,
};

template <class T>
struct Result {
    Outcome outcome = Outcome::Done;
    T value{};
    // The failure's text when outcome is not Done.
    std::string message;
};

// Who runs the program. Administrator means an effective user id of 0; tests replace the
// provider, nothing else can.
class SystemProvider {
public:
    virtual ~SystemProvider() = default;
    virtual uid_t effectiveUserId() const = 0;
    virtual bool userIsAdministrator() const = 0;
};

// Replaces the provider; null restores the real one.
VNTR_SYSLIB_API void setSystemProvider(std::shared_ptr<const SystemProvider> provider) noexcept;

// Registry. `store` is the path of the store file; keys are "HKEY_LOCAL_MACHINE\SOFTWARE\...",
// compared ignoring case like value names. A missing store or key holds no values.
VNTR_SYSLIB_API Result<bool> WindowsRegistry_integerValueExists(const std::string& store, const std::string& key,
                                                                const std::string& valueName) noexcept;
// An absent value when the key holds no integer of that name.
VNTR_SYSLIB_API Result<std::optional<std::int64_t>> WindowsRegistry_getIntegerValue(
    const std::string& store, const std::string& key, const std::string& valueName) noexcept;
// Writes the value, creating the store, key and value as needed; replaces a string of that name.
VNTR_SYSLIB_API Result<bool> WindowsRegistry_setIntegerValue(const std::string& store, const std::string& key,
                                                             const std::string& valueName,
                                                             std::int64_t value) noexcept;
VNTR_SYSLIB_API Result<bool> WindowsRegistry_stringValueExists(const std::string& store, const std::string& key,
                                                               const std::string& valueName) noexcept;
VNTR_SYSLIB_API Result<std::optional<std::string>> WindowsRegistry_getStringValue(
    const std::string& store, const std::string& key, const std::string& valueName) noexcept;
VNTR_SYSLIB_API Result<bool> WindowsRegistry_setStringValue(const std::string& store, const std::string& key,
                                                            const std::string& valueName,
                                                            const std::string& value) noexcept;
// The value at `index` of a key, in the store's order (the registry's value enumeration): its name as
// stored and its kind and data. None when the key holds no value at that index; a missing store or
// key holds none.
struct IndexedValue {
    std::string name;
    bool isInteger = false;
    std::int64_t integer = 0;
    std::string text;
};
VNTR_SYSLIB_API Result<std::optional<IndexedValue>> WindowsRegistry_getValueAt(const std::string& store,
                                                                               const std::string& key,
                                                                               std::size_t index) noexcept;
// The values at indexes 0 to limit - 1 of a key, as getValueAt gives them one by one, from one read
// of the store.
VNTR_SYSLIB_API Result<std::vector<IndexedValue>> WindowsRegistry_getValues(const std::string& store,
                                                                          const std::string& key,
                                                                          std::size_t limit) noexcept;

// System queries. Linux has no safe mode, no 32-bit emulation and no Windows folders.
VNTR_SYSLIB_API bool VntSystem_userIsAdministrator() noexcept;
VNTR_SYSLIB_API bool VntSystem_osIsInSafeMode() noexcept;
VNTR_SYSLIB_API bool WindowsSystem_isThisWow64Process() noexcept;
VNTR_SYSLIB_API std::string WindowsSystem_getWindowsDirectory() noexcept;
VNTR_SYSLIB_API std::string WindowsSystem_getWindowsSystemDirectory() noexcept;

// Text holders, named by handles that are never reused; 0 names none. A handle that names no
// holder (0, released, or never made) gives Failed.
VNTR_SYSLIB_API std::uint64_t new_VntStringReference() noexcept;
VNTR_SYSLIB_API std::uint64_t new_VntStringReference(const std::string& text) noexcept;
VNTR_SYSLIB_API Result<std::string> VntStringReference_toString(std::uint64_t handle) noexcept;
VNTR_SYSLIB_API Result<bool> VntStringReference_setString(std::uint64_t handle, const std::string& text) noexcept;
// Releasing 0 or an unknown handle does nothing.
VNTR_SYSLIB_API void delete_VntStringReference(std::uint64_t handle) noexcept;
// Holders made and not yet released (tests check releases with it).
VNTR_SYSLIB_API std::size_t liveVntStringReferences() noexcept;

}  // namespace vntrinc::syslib
