/*
 * Ends the process through one path. exit takes the registered files and the hook under the lock,
 * removes the files and ignores errors, then either passes the code to the hook or shuts down the
 * log, flushes every stdio stream and calls _Exit. deleteOnExit and setHook only change the shared
 * state, under the same lock.
 */
#include "ProcessExit.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "VntrCategory.h"

namespace vntrinc {

namespace {
struct ExitState {
    std::mutex mutex;
    std::vector<std::filesystem::path> files;
    ProcessExit::Hook hook;
};
ExitState& exitState() {
    static ExitState s;
    return s;
}
}  // namespace

void ProcessExit::exit(const ReturnCodeEnums& code) { exit(code.getValue()); }

void ProcessExit::exit(int code) {
    ExitState& s = exitState();
    std::vector<std::filesystem::path> files;
    Hook hook;
    {
        std::lock_guard lock(s.mutex);
        // Swapping empties the shared list, so a later exit, such as one called from a hook, does
        // not try to remove these files again.
        files.swap(s.files);
        hook = s.hook;
    }
    for (const auto& f : files) {
        std::error_code ec;
        std::filesystem::remove(f, ec);
    }
    if (hook) {
        hook(code);
        std::abort();  // a hook must not return
    }
    VntrCategory::shutdown();
    std::fflush(nullptr);
    // Other threads may still run: end without running static destructors under their feet.
    std::_Exit(code);
}

void ProcessExit::deleteOnExit(const std::filesystem::path& file) {
    std::lock_guard lock(exitState().mutex);
    exitState().files.push_back(file);
}

void ProcessExit::setHook(Hook hook) {
    std::lock_guard lock(exitState().mutex);
    exitState().hook = std::move(hook);
}

void ProcessExit::throwOnExit() {
    setHook([](int code) { throw ExitRequested{code}; });
}

}  // namespace vntrinc
