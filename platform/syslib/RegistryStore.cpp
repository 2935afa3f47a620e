/*
 * Keeps registry-style keys and their integer or string values in one XML file. Every query first
 * makes the key canonical, then calls read, which opens the file without following links, checks
 * its type and, for an administrator, its owner and folder, and takes the parsed key list from a
 * process-wide cache or from parse. put checks its input, creates the folder, takes an exclusive
 * flock on a companion ".lock" file, reads, changes a copy of the key list and writes the text
 * that format makes as one replacement. Names compare ignoring ASCII case, but the stored spelling
 * is kept.
 */
#include "RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <unordered_set>

#include "base/AtomicWrite.h"
#include "base/StateFolder.h"

namespace vntrinc::syslib {

namespace fs = std::filesystem;

namespace {

// The accepted root names, in the spelling canonicalKey gives back whatever case the caller used.
constexpr const char* ROOT_KEYS[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT", "HKEY_USERS",
                                     "HKEY_CURRENT_CONFIG"};

// Folds only ASCII letters, so bytes of multi-byte UTF-8 characters must match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Key paths and value names compare ignoring case, as in the Windows registry.
// The name as sameName compares it.
std::string foldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = lower(c);
    return folded;
}

// Example: "hkey_users" and "HKEY_USERS" match; names of different byte lengths never do.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Text that an XML 1.0 attribute can carry: valid UTF-8 without the control characters XML forbids.
bool storable(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++i;
            continue;
        }
        // The lead byte gives the number of continuation bytes; 0x80 to 0xC1 and 0xF5 upward
        // cannot start a character, so they give -1.
        int extra = (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xF0 && c <= 0xF4) ? 3 : -1;
        // The last continuation byte sits at i + extra, so it must be below the size; a truncated
        // character at the end fails here.
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) return false;
        // Keeps the payload bits of the lead byte: 0x1F for two-byte forms, 0x0F for three and
        // 0x07 for four.
        char32_t cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            return false;
        // Skips the lead byte and its continuation bytes together.
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

// Closes a descriptor (and so drops a flock held through it) when the scope ends.
struct Descriptor {
    // -1 means nothing is open, so the destructor closes nothing.
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::string canonicalKey(const std::string& key) {
    // Declared to return a string only so that each "return reject(...)" compiles; it always
    // throws.
    auto reject = [&](const std::string& why) -> std::string {
        throw StoreRejection("The registry key " + inQuotes(key) + " is malformed: " + why);
    };
    if (!storable(key)) return reject("it holds characters the store cannot keep");
    // Without a backslash the whole key is the root, and substr takes it all.
    size_t cut = key.find('\\');
    std::string root = key.substr(0, cut);
    const char* canonicalRoot = nullptr;
    for (const char* r : ROOT_KEYS)
        if (sameName(root, r)) canonicalRoot = r;
    if (canonicalRoot == nullptr) return reject("it does not start with a root key such as HKEY_LOCAL_MACHINE");
    if (cut == std::string::npos) return canonicalRoot;
    std::string rest = key.substr(cut + 1);
    size_t start = 0;
    while (true) {
        size_t next = rest.find('\\', start);
        // next == start catches a doubled backslash ("A\\B"), and start == rest.size() catches a
        // trailing one or an empty rest.
        if (next == start || start == rest.size()) return reject("it has an empty part");
        if (next == std::string::npos) break;
        start = next + 1;
    }
    return std::string(canonicalRoot) + "\\" + rest;
}

RegistryStore::RegistryStore(std::string f, uid_t effectiveUserId, bool admin)
    : file(std::move(f)), euid(effectiveUserId), administrator(admin) {
    // Without a path there is no folder to check and no file to read or replace.
    if (file.empty()) throw StoreFailure("No location is set for the registry store");
    folder = fs::path(file).parent_path().string();
    // A bare file name has an empty parent, so the current folder is checked and created instead.
    if (folder.empty()) folder = ".";
}

void RegistryStore::refuse(const std::string& why) const {
    throw StoreFailure("The registry store " + file + " is refused: " + why);
}

void RegistryStore::malformed(const std::string& why) const {
    throw StoreFailure("The registry store " + file + " is malformed: " + why);
}

// Values from the store become file paths and a start-up command, so an administrator uses only a
// store that no other user could have written or replaced.
void RegistryStore::checkFolder() const {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        throw StoreFailure("Cannot examine the folder of the registry store " + file + ": " + std::strerror(errno));
    // Root may own the folder as well, since only the effective user or root could then change it.
    if (st.st_uid != euid && st.st_uid != 0) refuse("its folder is owned by user " + std::to_string(st.st_uid));
    // A sticky folder such as one like /tmp may be writable by all, since others cannot remove or
    // rename entries they do not own.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        refuse("its folder is writable by group or others");
}

RegistryStore::Snapshot RegistryStore::read() const {
    Snapshot snapshot;
    Descriptor d;
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO, which the S_ISREG check then
    // refuses.
    d.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (d.fd < 0) {
        // A missing store is empty: exists stays false and mode keeps its default.
        if (errno == ENOENT) return snapshot;
        if (errno == ELOOP) refuse("it is a symbolic link");
        throw StoreFailure("Cannot read the registry store " + file + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(d.fd, &st) != 0)
        throw StoreFailure("Cannot read the registry store " + file + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) refuse("it is not a regular file");
    if (administrator) {
        checkFolder();
        // The file must belong to the effective user exactly; unlike the folder, ownership by root
        // is refused.
        if (st.st_uid != euid) refuse("it is owned by user " + std::to_string(st.st_uid));
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) refuse("it is writable by group or others");
    }
    snapshot.exists = true;
    // Only the permission bits are kept, so put can write the replacement with the same mode.
    snapshot.mode = st.st_mode & 0777;
    std::string text;
    char buffer[8192];
    while (true) {
        ssize_t n = ::read(d.fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            throw StoreFailure("Cannot read the registry store " + file + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    // The value enumeration reads the store once per index: the same text as at the last read is
    // not parsed again. Only the text itself counts, since a file rewritten in place may keep its
    // size and times.
    struct Parsed {
        std::string file;
        std::string text;
        std::shared_ptr<const std::vector<Key>> keys;
    };
    static std::mutex cacheMutex;
    // Shared by every RegistryStore in the process, since the system library makes a new store
    // object for each call.
    static Parsed cache;
    {
        std::lock_guard lock(cacheMutex);
        // keys is null until the first parse, so an empty cache never matches.
        if (cache.keys && cache.file == file && cache.text == text) {
            snapshot.keys = cache.keys;
            return snapshot;
        }
    }
    // Parsing happens outside the lock, so two threads may parse the same text; either result is
    // correct, and the later one stays cached.
    snapshot.keys = std::make_shared<const std::vector<Key>>(parse(text));
    std::lock_guard lock(cacheMutex);
    cache = Parsed{file, std::move(text), snapshot.keys};
    return snapshot;
}

std::vector<RegistryStore::Key> RegistryStore::parse(const std::string& text) const {
    std::vector<Key> keys;
    // An empty file (made with touch) is an empty store.
    if (text.empty()) return keys;
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    // A parse error becomes StoreFailure, so a broken file reports Failed and never Rejected.
    if (!parsed) malformed(std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));
    pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "registry") malformed("its root element is not <registry>");
    if (std::string_view(root.attribute("version").value()) != "1") malformed("it is not of version 1");
    auto notWhitespace = [](pugi::xml_node n) {
        return (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) &&
               std::string_view(n.value()).find_first_not_of(" \t\r\n") != std::string_view::npos;
    };
    // Seen names, folded: a store of many keys is read in linear time.
    std::unordered_set<std::string> seenKeys;
    for (pugi::xml_node k : root.children()) {
        // Only text that is whitespace, such as indentation, may sit between keys; comments and
        // other non-element nodes are skipped.
        if (notWhitespace(k)) malformed("it holds text outside the keys");
        if (k.type() != pugi::node_element) continue;
        if (std::string_view(k.name()) != "key") malformed(std::string("unexpected element <") + k.name() + ">");
        pugi::xml_attribute path = k.attribute("path");
        if (!path) malformed("a key has no path");
        Key key;
        try {
            key.path = canonicalKey(path.value());
        } catch (const StoreRejection& e) {
            // A bad key path inside the file is a broken store, so the rejection becomes
            // StoreFailure.
            malformed(e.what());
        }
        // Folded names make "Software" and "SOFTWARE" under one root count as the same key.
        if (!seenKeys.insert(foldedName(key.path)).second) malformed("the key " + inQuotes(key.path) + " appears twice");
        std::unordered_set<std::string> seenValues;
        for (pugi::xml_node v : k.children()) {
            if (notWhitespace(v)) malformed("the key " + inQuotes(key.path) + " holds text outside its values");
            if (v.type() != pugi::node_element) continue;
            std::string_view kind = v.name();
            pugi::xml_attribute name = v.attribute("name");
            pugi::xml_attribute value = v.attribute("value");
            if ((kind != "integer" && kind != "string") || !name || !value)
                malformed("the key " + inQuotes(key.path) + " holds an element that is not a value");
            Entry entry{name.value(), {}};
            if (!seenValues.insert(foldedName(entry.name)).second)
                malformed("the value " + inQuotes(entry.name) + " of " + inQuotes(key.path) + " appears twice");
            if (kind == "integer") {
                std::string_view digits = value.value();
                // from_chars takes an optional minus sign and decimal digits only: "-5" passes,
                // but "+5", " 5", "12x" and values beyond 64 bits fail.
                auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), entry.value.integer);
                if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
                    malformed("the value " + inQuotes(entry.name) + " of " + inQuotes(key.path) +
                              " is not a 64-bit integer");
                entry.value.isInteger = true;
            } else {
                entry.value.text = value.value();
            }
            key.entries.push_back(std::move(entry));
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

// The output is what parse accepts: a version 1 <registry> root, one <key> per key and an
// <integer> or <string> per value, in list order.
std::string RegistryStore::format(const std::vector<Key>& keys) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("registry");
    root.append_attribute("version") = "1";
    for (const Key& key : keys) {
        pugi::xml_node k = root.append_child("key");
        k.append_attribute("path") = key.path.c_str();
        for (const Entry& e : key.entries) {
            pugi::xml_node v = k.append_child(e.value.isInteger ? "integer" : "string");
            v.append_attribute("name") = e.name.c_str();
            if (e.value.isInteger)
                v.append_attribute("value") = std::to_string(e.value.integer).c_str();
            else
                v.append_attribute("value") = e.value.text.c_str();
        }
    }
    std::ostringstream out;
    // pugixml escapes the attribute text; storable has already kept out what XML 1.0 cannot hold.
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

std::optional<RegistryValue> RegistryStore::find(const std::string& key, const std::string& valueName) const {
    // The key is checked before the store is read, so a malformed key is rejected without touching
    // the file.
    std::string path = canonicalKey(key);
    Snapshot snapshot = read();
    for (const Key& k : *snapshot.keys) {
        if (!sameName(k.path, path)) continue;
        for (const Entry& e : k.entries)
            if (sameName(e.name, valueName)) return e.value;
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, RegistryValue>> RegistryStore::at(const std::string& key,
                                                                       std::size_t index) const {
    std::string path = canonicalKey(key);
    Snapshot snapshot = read();
    for (const Key& k : *snapshot.keys) {
        if (!sameName(k.path, path)) continue;
        // An index past the last value gives none even though the key exists.
        if (index >= k.entries.size()) return std::nullopt;
        return std::make_pair(k.entries[index].name, k.entries[index].value);
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, RegistryValue>> RegistryStore::values(const std::string& key,
                                                                         std::size_t limit) const {
    std::string path = canonicalKey(key);
    Snapshot snapshot = read();
    std::vector<std::pair<std::string, RegistryValue>> found;
    for (const Key& k : *snapshot.keys) {
        if (!sameName(k.path, path)) continue;
        for (std::size_t i = 0; i < k.entries.size() && i < limit; ++i)
            found.emplace_back(k.entries[i].name, k.entries[i].value);
        // Key paths are unique after parse, so the search stops at the first match.
        break;
    }
    return found;
}

void RegistryStore::put(const std::string& key, const std::string& valueName, const RegistryValue& value) {
    std::string path = canonicalKey(key);
    // Every check comes before any change on disk, so a StoreRejection means nothing was written.
    if (!storable(valueName))
        throw StoreRejection("The value name " + inQuotes(valueName) + " holds characters the store cannot keep");
    if (!value.isInteger && !storable(value.text))
        throw StoreRejection("The text for " + inQuotes(valueName) + " holds characters the store cannot keep");

    // In the state folder (the default place) that folder is made with its parents and refused when
    // others can change it.
    if (std::string why = vntr::base::makeFolder(folder, true); !why.empty())
        throw StoreFailure("Cannot create the folder of the registry store " + file + ": " + why);
    // The folder is checked before the lock file is created in it.
    if (administrator) checkFolder();

    Descriptor lock;
    // The lock is on a separate file because the store itself is replaced on each write, which
    // would leave a lock held on the store with the old file.
    std::string lockFile = file + ".lock";
    lock.fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (lock.fd < 0) throw StoreFailure("Cannot open the lock file " + lockFile + ": " + std::strerror(errno));
    struct stat st {};
    // O_NOFOLLOW and the regular-file check keep the lock from being taken through a link or on a
    // device or FIFO.
    if (::fstat(lock.fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw StoreFailure("The lock file " + lockFile + " is not a regular file");
    // Blocks until other writers release the lock; signals restart the wait.
    while (::flock(lock.fd, LOCK_EX) != 0) {
        if (errno != EINTR) throw StoreFailure("Cannot lock " + lockFile + ": " + std::strerror(errno));
    }

    // Reading under the lock means any write finished before now is seen, so no update is lost.
    Snapshot snapshot = read();
    // The cached list is shared and const, so changes go to a copy.
    std::vector<Key> keys = *snapshot.keys;
    Key* target = nullptr;
    for (Key& k : keys)
        if (sameName(k.path, path)) target = &k;
    // A new key keeps the canonical spelling; an existing one keeps the spelling it was stored
    // with.
    if (target == nullptr) target = &keys.emplace_back(Key{path, {}});
    Entry* entry = nullptr;
    for (Entry& e : target->entries)
        if (sameName(e.name, valueName)) entry = &e;
    if (entry == nullptr)
        target->entries.push_back(Entry{valueName, value});
    else
        entry->value = value;

    try {
        // The file's current mode, or 0644 for a new store, is kept for the replacement.
        vntr::base::writeAtomically(file, format(keys), snapshot.mode);
    } catch (const std::exception& e) {
        // Any failure of the write becomes StoreFailure, so callers see Failed.
        throw StoreFailure(e.what());
    }
}

}  // namespace vntrinc::syslib
