#pragma once
// The single-instance test that the start-up code of every mode calls once, early, and the release
// that the shutdown code calls.

#include <string>

namespace vntrinc {

class MultipleRunChecker {
public:
    MultipleRunChecker() = default;

    // True when this copy could not take the lock: another copy holds it, or it could not be
    // checked (lockCannotBeChecked; the reason is in the log).
    static bool isMultipleRuns();
    static bool lockCannotBeChecked();
    // What a refused copy tells the user: that another copy runs, or why the lock could not be
    // checked, naming its folder.
    static std::string refusalText();
    static void clearLock();
};

}  // namespace vntrinc
