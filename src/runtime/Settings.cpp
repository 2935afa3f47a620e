/*
 * Keeps the process-wide settings in one store guarded by a mutex. The first get, set, remove or
 * entries call seeds the platform values, so anything set afterwards overrides a seeded value.
 * applyStartupDefinitions writes each leading -D argument through set and also records it apart,
 * where startupDefinition still finds it after later changes. resetForTesting clears both maps and
 * lets the next call seed again.
 */
#include "Settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/utsname.h>

#include "StringUtil.h"

namespace vntrinc {

namespace {

struct Store {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> values;
    std::map<std::string, std::string, std::less<>> startup;  // the start-up definitions as given
    bool seeded = false;
};

Store& store() {
    static Store s;
    return s;
}

std::string currentFolder() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    // Falls back to "." when the working folder cannot be found.
    return ec ? std::string(".") : p.string();
}

void seed(std::map<std::string, std::string, std::less<>>& v) {
    // Only what the program needs; the environment itself is never copied (it may hold secrets).
    v["user.dir"] = currentFolder();
    PlatformLocale loc = platformLocaleFromEnvironment();
    v["user.language"] = loc.language;
    v["user.country"] = loc.country;
    v["line.separator"] = "\n";
    v["file.separator"] = "/";
    v["path.separator"] = ":";
    const char* tmp = std::getenv("TMPDIR");
    v["java.io.tmpdir"] = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    v["os.name"] = "Linux";
    // Zero-initialised. If uname fails, os.version and os.arch stay unset and get returns none for
    // them.
    struct utsname u {};
    if (uname(&u) == 0) {
        v["os.version"] = u.release;
        v["os.arch"] = u.machine;
    }
}

// Callers must hold the store's mutex. Each caller in this file locks it before calling.
Store& seeded() {
    Store& s = store();
    if (!s.seeded) {
        seed(s.values);
        s.seeded = true;
    }
    return s;
}

}  // namespace

PlatformLocale parsePosixLocale(std::string_view value) {
    std::string_view v = value;
    // Examples: "de_DE.UTF-8" is cut to "de_DE", giving {"de","DE"}. "fr@euro" is cut to "fr",
    // giving {"fr",""}. "C.UTF-8" is cut to "C", giving {"en",""}.
    if (auto at = v.find_first_of(".@"); at != std::string_view::npos) v = v.substr(0, at);
    if (v.empty() || v == "C" || v == "POSIX") return {"en", ""};
    auto us = v.find('_');
    if (us == std::string_view::npos) return {StringUtil::toLower(v), ""};
    return {StringUtil::toLower(v.substr(0, us)), StringUtil::toUpper(v.substr(us + 1))};
}

PlatformLocale platformLocaleFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return parsePosixLocale(value);
    }
    return {"en", ""};
}

std::optional<std::string> Settings::get(std::string_view name) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    seeded();
    auto it = s.values.find(name);
    if (it == s.values.end()) return std::nullopt;
    return it->second;
}

void Settings::set(std::string_view name, std::string value) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    seeded();
    s.values.insert_or_assign(std::string(name), std::move(value));
}

void Settings::remove(std::string_view name) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    seeded();
    if (auto it = s.values.find(name); it != s.values.end()) s.values.erase(it);
}

std::vector<std::pair<std::string, std::string>> Settings::entries() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    seeded();
    return {s.values.begin(), s.values.end()};
}

std::vector<std::string> Settings::applyStartupDefinitions(const std::vector<std::string>& args) {
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Scanning stops at the first argument that is not "-D" followed by at least one
        // character. For example, {"-Da=1","x","-Db"} sets a to "1" and returns {"x","-Db"}.
        if (a.size() < 3 || a.compare(0, 2, "-D") != 0) break;
        auto eq = a.find('=');
        if (eq == 2) break;  // "-D=value" names nothing: treat as an ordinary argument
        // find returns the first '=', so "-Dk=a=b" gives the name "k" and the value "a=b".
        const std::string name = eq == std::string::npos ? a.substr(2) : a.substr(2, eq - 2);
        const std::string value = eq == std::string::npos ? std::string() : a.substr(eq + 1);
        set(name, value);
        // The lock is taken only after set returns, because set locks the same non-recursive mutex
        // itself. In between, a reader can see the value before its start-up record exists.
        Store& s = store();
        std::lock_guard lock(s.mutex);
        s.startup[name] = value;
    }
    return {args.begin() + static_cast<std::ptrdiff_t>(i), args.end()};
}

std::optional<std::string> Settings::startupDefinition(std::string_view name) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (auto it = s.startup.find(name); it != s.startup.end()) return it->second;
    return std::nullopt;
}

void Settings::resetForTesting() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.values.clear();
    s.startup.clear();
    // The next call seeds again, so a test that changed the environment sees its new locale and
    // folder.
    s.seeded = false;
}

}  // namespace vntrinc
