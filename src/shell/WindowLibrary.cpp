/*
 * Opens the window library once per process and hands out its entries table. load runs open under
 * a once flag and caches the outcome, so later calls return the same table or repeat the same
 * reason without retrying. open builds the path from the installation folder and logs any
 * window-system overrides already removed. It then loads the file through openTrustedLibrary,
 * resolves the entry symbol and checks the table's version.
 */
#include "WindowLibrary.h"

#include <dlfcn.h>

#include <mutex>

#include "base/TrustedLibrary.h"
#include "base/WindowEnvironment.h"
#include "runtime/Installation.h"
#include "runtime/Logger.h"
#include "runtime/VntrCategory.h"

namespace vntrinc::WindowLibrary {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.WindowLibrary")

struct Loaded {
    const Entries* entries = nullptr;
    std::string why;
};

Loaded open() {
    const std::string path = (Installation::folder() / FILE_NAME).string();
    // main() removed them before anything else ran.
    std::string removed;
    // Joins names with a comma and space, so A then B gives "A, B".
    for (const std::string& name : vntr::base::removedWindowSystemOverrides()) removed += (removed.empty() ? "" : ", ") + name;
    if (!removed.empty()) LOG().info("Removed from the environment before the window library loads: " + removed);
    LOG().info("Loading the window library " + path);
    Loaded loaded;
    // Run as root, only a library that root alone can change is loaded, by its resolved name.
    void* handle = vntr::base::openTrustedLibrary(path, RTLD_NOW | RTLD_LOCAL, loaded.why);
    if (handle == nullptr) {
        loaded.why = "the window library " + path + " cannot be loaded: " + loaded.why;
        return loaded;
    }
    auto entry = reinterpret_cast<EntryFunction>(::dlsym(handle, ENTRY_SYMBOL));
    // A missing symbol leaves entries null, which ends in the same refusal as a version mismatch.
    const Entries* entries = entry != nullptr ? entry() : nullptr;
    if (entries == nullptr || entries->version != VERSION) {
        loaded.why = "the window library " + path + " is not this program's";
        return loaded;
    }
    loaded.entries = entries;
    return loaded;
}

}  // namespace

const Entries* load(std::string& why) {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = open(); });
    // why is written only on failure; on success the caller's string is left as it was.
    if (loaded.entries == nullptr) why = loaded.why;
    return loaded.entries;
}

}  // namespace vntrinc::WindowLibrary
