/*
 * Carries out one profiling run in a fixed order. The profile folder, the filter and the baseline
 * are checked first. Then the machine is read, its inventory is put in the form a profile carries
 * and compared with the baseline, and only after that is anything written. The profile text must
 * read back through readProfileText before writeAtomically stores it under a fresh dated name. A
 * first run also writes the baseline marker, and removes the profile again when the marker cannot
 * be written.
 */
#include "Profiler.h"

#include <sys/stat.h>

#include <system_error>

#include "MachineSource.h"
#include "ProfileFile.h"
#include "ProfileFilter.h"
#include "base/AtomicWrite.h"
#include "base/TrustedPath.h"

namespace vntr::pelgra {

namespace fs = std::filesystem;

const char* const BASELINE_MARKER = "profileBase.info";

namespace {
// Profiles carry serial numbers that the kernel shows to root alone.
constexpr unsigned PROFILE_MODE = 0640;
}  // namespace

namespace {

// Formats t in UTC whatever the local zone: 2024-05-06 07:08:09 UTC with "%Y%m%d-%H%M%S" gives
// "20240506-070809".
std::string formatted(std::time_t t, const char* format) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &utc);
    return buffer;
}

// symlink_status does not follow links, so a dangling link also makes the name taken. An error
// reads as not taken.
bool taken(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

fs::path checkedFolder(const std::string& folder) {
    if (folder.empty()) throw ProfilingFailure("No profile folder was given.");
    std::error_code ec;
    fs::path dir = fs::absolute(folder, ec);
    if (ec) throw ProfilingFailure("The profile folder " + folder + " cannot be used: " + ec.message());
    if (!fs::exists(dir, ec)) throw ProfilingFailure("The profile folder " + dir.string() + " does not exist.");
    if (!fs::is_directory(dir, ec)) throw ProfilingFailure("The profile folder " + dir.string() + " is not a folder.");
    // Profiles hold the machine's serial numbers and become the next run's baseline: the folder must
    // be one that no other user can change, along its whole path and after its links.
    vntr::base::TrustVerdict verdict = vntr::base::checkForCaller(dir.string());
    struct stat st {};
    // Beyond the path check, the resolved folder itself is refused when group or others may write
    // to it. A failed stat leaves the verdict as it was.
    if (verdict.trusted && ::stat(verdict.resolved.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        verdict = {false, "\"" + verdict.resolved + "\" is writable by group or others", ""};
    if (!verdict.trusted) throw ProfilingFailure("The profile folder " + dir.string() + " is refused: " + verdict.reason + ".");
    return dir;
}

}  // namespace

fs::path profileFileName(const fs::path& folder, std::time_t now) {
    std::string stem = "profile-" + formatted(now, "%Y%m%d-%H%M%S");
    fs::path name = stem + ".xml";
    // The bare name is tried first, so the counter begins at 2: with profile-20240506-070809.xml
    // taken, the next try is profile-20240506-070809-2.xml.
    for (int n = 2; taken(folder / name); ++n) name = stem + "-" + std::to_string(n) + ".xml";
    return name;
}

ProfileRun profile(const ProfileRequest& request, const std::string& language, std::time_t now,
                   std::vector<std::string>* gaps) {
    fs::path folder = checkedFolder(request.profileFolder);

    // Null means no filter; compareInventories then receives a null pointer through types.get().
    std::unique_ptr<std::set<std::string>> types;
    if (!request.filter.empty()) {
        fs::path file = request.filter;
        // A relative filter path is resolved against the library folder, not the working
        // directory.
        if (file.is_relative()) file = machine::libraryFolder() / file;
        try {
            types = std::make_unique<std::set<std::string>>(filteredTypes(readProfileFilter(file)));
        } catch (const ProfileError& e) {
            throw ProfilingFailure("The profile filter " + file.string() + " cannot be used: " + e.what() + ".");
        }
    }

    ProfileRun run;
    if (!request.baseline.empty()) {
        try {
            run.baseline = std::make_shared<const Inventory>(readProfile(request.baseline));
        } catch (const ProfileError& e) {
            throw ProfilingFailure("The baseline profile " + request.baseline + " cannot be used: " + e.what() + ".");
        }
    }

    std::shared_ptr<const machine::MachineDescription> machine;
    try {
        auto source = machine::configuredSource(machine::libraryFolder());
        machine = source->enumerate(request.detailed);
        if (gaps) *gaps = source->gaps();
    } catch (const std::exception& e) {
        throw ProfilingFailure(std::string("The machine cannot be read: ") + e.what());
    }
    // As the profile will carry it: the next run's baseline then compares equal.
    run.current = std::make_shared<const Inventory>(
        asCarried(takeInventory(*machine, language, formatted(now, "%Y-%m-%dT%H:%M:%SZ"))));
    // Without a baseline the comparison stays default-constructed.
    if (run.baseline) run.comparison = compareInventories(*run.baseline, *run.current, types.get());

    // The name is chosen just before writing, against what the folder holds at that moment.
    run.profile = folder / profileFileName(folder, now);
    const std::string text = profileText(*run.current);
    // A profile its own reader refuses would break every later comparison.
    try {
        readProfileText(text);
    } catch (const ProfileError& e) {
        throw ProfilingFailure(std::string("The profile would not read back: ") + e.what() + ".");
    }
    try {
        vntr::base::writeAtomically(run.profile, text, PROFILE_MODE);
    } catch (const vntr::base::WriteFailure& e) {
        throw ProfilingFailure(std::string("The profile cannot be written: ") + e.what());
    }
    // A first profile becomes the baseline: the marker says it is complete.
    if (!run.baseline) {
        try {
            // The marker names the profile by file name only, without its folder, and repeats its
            // creation time, one key=value per line.
            vntr::base::writeAtomically(folder / BASELINE_MARKER, "baseline=" + run.profile.filename().string() +
                                                                     "\ncreated=" + run.current->created + "\n",
                                        PROFILE_MODE);
        } catch (const vntr::base::WriteFailure& e) {
            // The profile is removed without raising, so the caller sees the marker failure, and
            // no first profile is left without its marker.
            std::error_code ec;
            fs::remove(run.profile, ec);
            throw ProfilingFailure(std::string("The baseline marker cannot be written: ") + e.what());
        }
    }
    return run;
}

}  // namespace vntr::pelgra
