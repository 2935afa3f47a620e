/*
 * Exposes the registry store, a few system queries and numbered text holders as entry points that
 * never throw. Each registry entry builds a RegistryStore for the given path with the identity
 * reported by the current SystemProvider, runs one store call inside guarded, and turns exceptions
 * into an Outcome and message. The provider and the holder table are process-wide objects, each
 * behind its own mutex.
 */
#include "SystemLibrary.h"

#include <unistd.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include "RegistryStore.h"

namespace vntrinc::syslib {

namespace {

// The default provider: only effective user id 0 counts as administrator.
class RealSystem final : public SystemProvider {
public:
    uid_t effectiveUserId() const override { return ::geteuid(); }
    bool userIsAdministrator() const override { return ::geteuid() == 0; }
};

struct ProviderSlot {
    std::mutex mutex;
    // Starts as the real system, so entries work before any provider is set.
    std::shared_ptr<const SystemProvider> provider = std::make_shared<RealSystem>();
};

ProviderSlot& providerSlot() {
    static ProviderSlot slot;
    return slot;
}

// Returns a shared copy, so a provider swapped during a call stays alive until that call ends.
std::shared_ptr<const SystemProvider> provider() {
    ProviderSlot& slot = providerSlot();
    std::lock_guard lock(slot.mutex);
    return slot.provider;
}

// Reads the identity on every call, so a provider set by a test takes effect at the next entry.
RegistryStore storeAt(const std::string& file) {
    auto p = provider();
    return RegistryStore(file, p->effectiveUserId(), p->userIsAdministrator());
}

// Runs an entry's body and turns its failures into the result.
template <class T, class F>
Result<T> guarded(F&& body) noexcept {
    // outcome stays Done unless a catch replaces the whole result.
    Result<T> result;
    try {
        result.value = body();
    } catch (const StoreRejection& e) {
        result = Result<T>{Outcome::Rejected, T{}, e.what()};
    } catch (const std::exception& e) {
        result = Result<T>{Outcome::Failed, T{}, e.what()};
    } catch (...) {
        // Any non-standard exception still becomes Failed, which keeps the noexcept promise.
        result = Result<T>{Outcome::Failed, T{}, "unknown failure"};
    }
    return result;
}

struct Holders {
    std::mutex mutex;
    std::map<std::uint64_t, std::string> texts;
    // The last handle issued; each new holder takes the next one, so handles start at 1 and are
    // never reused.
    std::uint64_t last = 0;
};

Holders& holders() {
    static Holders h;
    return h;
}

std::string noHolder(std::uint64_t handle) { return "No text holder has the handle " + std::to_string(handle); }

}  // namespace

void setSystemProvider(std::shared_ptr<const SystemProvider> p) noexcept {
    // A null provider restores the real system instead of being stored.
    if (!p) p = std::make_shared<RealSystem>();
    ProviderSlot& slot = providerSlot();
    std::lock_guard lock(slot.mutex);
    slot.provider = std::move(p);
}

Result<bool> WindowsRegistry_integerValueExists(const std::string& store, const std::string& key,
                                                const std::string& valueName) noexcept {
    return guarded<bool>([&] {
        auto v = storeAt(store).find(key, valueName);
        // A string of that name counts as absent here, and an integer counts as absent for the
        // string queries.
        return v && v->isInteger;
    });
}

Result<std::optional<std::int64_t>> WindowsRegistry_getIntegerValue(const std::string& store, const std::string& key,
                                                                    const std::string& valueName) noexcept {
    return guarded<std::optional<std::int64_t>>([&]() -> std::optional<std::int64_t> {
        auto v = storeAt(store).find(key, valueName);
        if (v && v->isInteger) return v->integer;
        return std::nullopt;
    });
}

Result<bool> WindowsRegistry_setIntegerValue(const std::string& store, const std::string& key,
                                             const std::string& valueName, std::int64_t value) noexcept {
    return guarded<bool>([&] {
        // put replaces any value of that name, whatever its kind.
        storeAt(store).put(key, valueName, RegistryValue{true, value, {}});
        return true;
    });
}

Result<bool> WindowsRegistry_stringValueExists(const std::string& store, const std::string& key,
                                               const std::string& valueName) noexcept {
    return guarded<bool>([&] {
        auto v = storeAt(store).find(key, valueName);
        return v && !v->isInteger;
    });
}

Result<std::optional<std::string>> WindowsRegistry_getStringValue(const std::string& store, const std::string& key,
                                                                  const std::string& valueName) noexcept {
    return guarded<std::optional<std::string>>([&]() -> std::optional<std::string> {
        auto v = storeAt(store).find(key, valueName);
        if (v && !v->isInteger) return v->text;
        return std::nullopt;
    });
}

Result<bool> WindowsRegistry_setStringValue(const std::string& store, const std::string& key,
                                            const std::string& valueName, const std::string& value) noexcept {
    return guarded<bool>([&] {
        storeAt(store).put(key, valueName, RegistryValue{false, 0, value});
        return true;
    });
}

Result<std::optional<IndexedValue>> WindowsRegistry_getValueAt(const std::string& store, const std::string& key,
                                                               std::size_t index) noexcept {
    return guarded<std::optional<IndexedValue>>([&]() -> std::optional<IndexedValue> {
        auto v = storeAt(store).at(key, index);
        if (!v) return std::nullopt;
        // Copies the stored name with its original case and both data fields; text is empty for
        // integers.
        return IndexedValue{v->first, v->second.isInteger, v->second.integer, v->second.text};
    });
}

Result<std::vector<IndexedValue>> WindowsRegistry_getValues(const std::string& store, const std::string& key,
                                                            std::size_t limit) noexcept {
    return guarded<std::vector<IndexedValue>>([&] {
        std::vector<IndexedValue> values;
        // One read of the store serves every index up to limit.
        for (auto& [name, v] : storeAt(store).values(key, limit))
            values.push_back(IndexedValue{name, v.isInteger, v.integer, v.text});
        return values;
    });
}

bool VntSystem_userIsAdministrator() noexcept { return provider()->userIsAdministrator(); }
bool VntSystem_osIsInSafeMode() noexcept { return false; }
bool WindowsSystem_isThisWow64Process() noexcept { return false; }
std::string WindowsSystem_getWindowsDirectory() noexcept { return {}; }
std::string WindowsSystem_getWindowsSystemDirectory() noexcept { return {}; }

// A holder with no text argument starts with empty text.
std::uint64_t new_VntStringReference() noexcept { return new_VntStringReference(std::string()); }

std::uint64_t new_VntStringReference(const std::string& text) noexcept {
    try {
        Holders& h = holders();
        std::lock_guard lock(h.mutex);
        // The increment happens under the mutex, so two threads never get the same handle.
        std::uint64_t handle = ++h.last;
        h.texts.emplace(handle, text);
        return handle;
    } catch (...) {
        // 0 names no holder, so a failed allocation gives a handle that later calls report as
        // Failed.
        return 0;
    }
}

Result<std::string> VntStringReference_toString(std::uint64_t handle) noexcept {
    return guarded<std::string>([&] {
        Holders& h = holders();
        std::lock_guard lock(h.mutex);
        auto it = h.texts.find(handle);
        // The runtime_error is caught by guarded and reported as Failed with this message.
        if (it == h.texts.end()) throw std::runtime_error(noHolder(handle));
        return it->second;
    });
}

Result<bool> VntStringReference_setString(std::uint64_t handle, const std::string& text) noexcept {
    return guarded<bool>([&] {
        Holders& h = holders();
        std::lock_guard lock(h.mutex);
        auto it = h.texts.find(handle);
        if (it == h.texts.end()) throw std::runtime_error(noHolder(handle));
        it->second = text;
        return true;
    });
}

void delete_VntStringReference(std::uint64_t handle) noexcept {
    Holders& h = holders();
    std::lock_guard lock(h.mutex);
    // Erasing a missing handle, 0 included, leaves the map unchanged.
    h.texts.erase(handle);
}

std::size_t liveVntStringReferences() noexcept {
    Holders& h = holders();
    std::lock_guard lock(h.mutex);
    return h.texts.size();
}

}  // namespace vntrinc::syslib
