#pragma once
// One profiling run: reads the machine, writes its profile whole into the profile folder and
// compares it with the baseline profile under the profile filter. Inputs are checked before
// anything is written, and a failure leaves no file behind.

#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Inventory.h"

namespace vntr::pelgra {

// A failed run; the text says what went wrong, for the caller's log.
class ProfilingFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ProfileRequest {
    std::string baseline;       // path of the baseline profile; empty on a first run
    std::string filter;         // profile filter file; empty for none; relative to the installation
    std::string profileFolder;  // where the profile is written
    bool detailed = true;
};

struct ProfileRun {
    std::filesystem::path profile;  // absolute path of the profile written
    std::shared_ptr<const Inventory> current;
    std::shared_ptr<const Inventory> baseline;  // null on a first run
    Comparison comparison;                      // empty on a first run
};

// The marker of a complete baseline, written beside the first profile.
extern const char* const BASELINE_MARKER;

// Raises ProfilingFailure. gaps, when given, receives what the machine source could not read,
// also when the run fails after reading the machine.
ProfileRun profile(const ProfileRequest& request, const std::string& language, std::time_t now,
                   std::vector<std::string>* gaps = nullptr);

// "profile-20240506-070809.xml" (UTC), or with "-2", "-3", ... when that name is taken.
std::filesystem::path profileFileName(const std::filesystem::path& folder, std::time_t now);

}  // namespace vntr::pelgra
