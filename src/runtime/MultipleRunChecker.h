#pragma once
// The single-instance test that the start-up code of every mode calls once, early, and the release
// that the shutdown code calls.

namespace vntrinc {

class MultipleRunChecker {
public:
    MultipleRunChecker() = default;

    // True when this copy could not take the lock: another copy holds it, or it could not be
    // checked.
    static bool isMultipleRuns();
    static void clearLock();
};

}  // namespace vntrinc
