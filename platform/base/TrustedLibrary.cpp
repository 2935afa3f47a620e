/*
 * Opens a shared library with dlopen. As root, a path containing a slash must first pass
 * checkIfRoot and is loaded by its resolved name. A bare name goes to the loader unchanged.
 */
#include "base/TrustedLibrary.h"

#include <dlfcn.h>

#include "base/TrustedPath.h"

namespace vntr::base {

void* openTrustedLibrary(const std::string& path, int flags, std::string& why) {
    std::string name = path;
    if (path.find('/') != std::string::npos) {
        const TrustVerdict v = checkIfRoot(path);
        if (!v.trusted) {
            why = v.reason;
            return nullptr;
        }
        name = v.resolved;
    }
    void* handle = ::dlopen(name.c_str(), flags);
    if (handle == nullptr) {
        const char* err = ::dlerror();
        why = err != nullptr ? err : "the loader failed without a reason";
    }
    return handle;
}

}  // namespace vntr::base
