#pragma once
// The registry store: one XML file of keys and their integer and string values (format in
// docs/registry-store.md). Readers parse the file as it stands, since writers replace it whole;
// writers hold an exclusive flock on "<store>.lock" across read, change and rename, so concurrent
// writers lose no update.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vntrinc::syslib {

// Bad input: nothing was done.
struct StoreRejection : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The store could not be used.
struct StoreFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct RegistryValue {
    bool isInteger = false;
    std::int64_t integer = 0;
    std::string text;
};

class RegistryStore {
public:
    // An administrator refuses a store (or its folder) that someone else could have written.
    RegistryStore(std::string file, uid_t effectiveUserId, bool administrator);

    std::optional<RegistryValue> find(const std::string& key, const std::string& valueName) const;
    // The value at `index` of the key in the store's order, with its name as stored.
    std::optional<std::pair<std::string, RegistryValue>> at(const std::string& key, std::size_t index) const;
    // The first `limit` values of the key in the store's order, from one read of the store.
    std::vector<std::pair<std::string, RegistryValue>> values(const std::string& key, std::size_t limit) const;
    void put(const std::string& key, const std::string& valueName, const RegistryValue& value);

private:
    struct Entry {
        std::string name;
        RegistryValue value;
    };
    struct Key {
        std::string path;
        std::vector<Entry> entries;
    };
    struct Snapshot {
        // Shared with the cache of the last store read.
        std::shared_ptr<const std::vector<Key>> keys = std::make_shared<const std::vector<Key>>();
        bool exists = false;
        mode_t mode = 0644;
    };

    Snapshot read() const;
    std::vector<Key> parse(const std::string& text) const;
    static std::string format(const std::vector<Key>& keys);
    void checkFolder() const;
    [[noreturn]] void refuse(const std::string& why) const;
    [[noreturn]] void malformed(const std::string& why) const;

    std::string file;
    std::string folder;
    uid_t euid;
    bool administrator;
};

// "HKEY_LOCAL_MACHINE\SOFTWARE\X" with the root name in its usual case; StoreRejection when the
// text is not a key.
std::string canonicalKey(const std::string& key);

}  // namespace vntrinc::syslib
