/*
 * Runs the snapshot tool. main loads the engine libraries, checks for administrator rights and a
 * second running copy, parses the single option, and lets the run counter choose between the
 * window and a silent run. Profiling compares the machine against a stored baseline through the
 * engine and records the new profile's path in the registry, as baseline or as current profile. It
 * then gathers the new and missing devices, keeps the summary device and deletes the current
 * profile file. State lives in one process-wide instance made by getInstance; listeners are
 * guarded by a mutex and are called from whichever thread profiles, which is the worker thread in
 * silent mode.
 */
#include "SysInfoSnapShot.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <thread>

#include "SnapshotUi.h"
#include "engine/ConfigurationReader.h"
#include "engine/ProfileMessageEvent.h"
#include "EngineCall.h"
#include "pelgrabind/Pelgrabind.h"
#include "runtime/Exceptions.h"
#include "runtime/Installation.h"
#include "runtime/Msg.h"
#include "runtime/MultipleRunChecker.h"
#include "runtime/NullChecker.h"
#include "runtime/OperatingSystem.h"
#include "runtime/ProcessExit.h"
#include "runtime/ReturnCodeEnums.h"
#include "runtime/Settings.h"
#include "runtime/StringUtil.h"
#include "runtime/UILockFileEnum.h"
#include "runtime/VntStringReference.h"
#include "runtime/VntSystem.h"

namespace vntrinc {

namespace fs = std::filesystem;

namespace {

SysInfoSnapShot* instance = nullptr;
// Poll interval of runSilentMode's wait; it is atomic, so setSilentWaitMillis may change it from
// another thread, and the new value applies from the next sleep.
std::atomic<int> silentWaitMillis{3000};

std::string osLineSeparator() { return OperatingSystem::getOSLineSeparator().value_or("\n"); }

// Shows a blocking error dialog with a single OK button through the current interface; the
// headless form only logs and prints it.
void showError(const std::string& titleKey, const std::string& message) {
    SnapshotUi::get().createErrorDialog(Msg::getString(titleKey), message, {Msg::getString("MessageBox.OK")});
}

}  // namespace

const std::vector<std::string>& SysInfoSnapShot::summaryKeys() {
    // The order here is the order of the summary's rows.
    static const std::vector<std::string> keys{"QXModel", "QXProduct", "QXSerial", "QXSWBuild",
                                               "QXHWBOM", "QXSWBOM",   "QXServiceID"};
    return keys;
}

SysInfoSnapShot::SysInfoSnapShot() : mode(&SnapShotModeEnum::QEL_MODE) {
    profileMessageListenerList.reserve(10);
    // Read once here; every profiling run of this instance uses the same filter file.
    profileFilter = ConfigurationReader::getProfileFilter();
    // May throw FileNotFoundException, which main catches through getInstance and turns into
    // INVALID_FILE.
    snapShotChecker = std::make_unique<SnapShotRegistryChecker>();
}

SysInfoSnapShot& SysInfoSnapShot::getInstance() {
    if (instance == nullptr) instance = new SysInfoSnapShot();  // lives to the end of the process
    return *instance;
}

void SysInfoSnapShot::setSilentWaitMillis(int millis) { silentWaitMillis = millis; }

// ---- Libraries ----

void SysInfoSnapShot::loadVNTLibrary() {
    // Each configured library is loaded in turn; a library that cannot be found stops the run
    // inside loadLibrary, so the handler below is registered only after all of them are loaded.
    for (const auto& name : ConfigurationReader::getPelgraLibraries()) loadLibrary(name);
    // What the engine could not read of the machine goes to the log, as the diagnostic engine's
    // messages do.
    try {
        pelgrabind::registerEngineMessageHandler([](const std::string& message) {
            LOG().info("Engine message: " + message);
        });
    } catch (const std::exception& e) {
        LOG().warn(std::string("The engine's messages will not be logged: ") + e.what());
    }
}

void SysInfoSnapShot::loadLibrary(const std::string& name) {
    // Example: "foo" becomes "libfoo.so"; the same file name is tried by full path first, then
    // bare.
    const std::string file = "lib" + name + ".so";
    LOG().info("local library name for " + name + " is " + file);

    // The absolute-path load refuses a relative path, so this attempt never loads anything from
    // the working folder.
    LOG().info("now looking for: ./" + file);
    // failure holds the latest attempt's message, so the error logged at the end names the last
    // search that failed.
    std::string failure = "./" + file + " is not an absolute path";
    bool loaded = false;

    if (!loaded) {
        // The installation folder, never the working folder: the program runs as root.
        LOG().info(name + " library not found. Trying the installation folder.");
        fs::path folder = Installation::folder();
        LOG().info("installation folder: " + folder.string());
        std::string path = (folder / file).string();
        LOG().info("now looking for: " + path);
        // loadEngineLibrary returns an empty text on success and the reason otherwise.
        failure = bindings::loadEngineLibrary(path);
        loaded = failure.empty();
    }
    if (!loaded) {
        LOG().warn(name + " library not found there; the system's library search is tried next.");
        LOG().info("looking for " + name + " library...");
        // A bare file name leaves the search to the system's dynamic loader.
        failure = bindings::loadEngineLibrary(file);
        loaded = failure.empty();
    }
    if (!loaded) {
        LOG().error(name + " library not found.  " + failure);
        showError("Exception.missingLibraryTitle", Msg::getString("Exception.missingLibrary") + ": " + file);
        ProcessExit::exit(ReturnCodeEnums::LINK_ERROR);
    }
    LOG().info(name + " library successfully loaded.");
}

// ---- Listeners ----

void SysInfoSnapShot::addProfileMessageEventListener(const std::shared_ptr<ProfileMessageEventListener>& listener) {
    NullChecker::check("listener", listener);
    std::lock_guard lock(listenerMutex);
    // Duplicates are not checked: a listener added twice receives each event twice.
    profileMessageListenerList.push_back(listener);
}

void SysInfoSnapShot::removeProfileMessageEventListener(const std::shared_ptr<ProfileMessageEventListener>& listener) {
    std::lock_guard lock(listenerMutex);
    // std::erase drops every entry equal to this pointer, so all copies added earlier are removed
    // at once.
    std::erase(profileMessageListenerList, listener);
}

std::vector<std::shared_ptr<ProfileMessageEventListener>> SysInfoSnapShot::getProfileMessageEventListeners() const {
    std::lock_guard lock(listenerMutex);
    return profileMessageListenerList;
}

void SysInfoSnapShot::fireProfileMessageEventListeners(const std::optional<std::string>& profileMsg) {
    NullChecker::check("profileMsg", profileMsg);
    ProfileMessageEvent event(profileMsg);
    // Iterates a copy taken under the lock, so listeners run without the mutex held and may add or
    // remove listeners without deadlocking.
    for (const auto& l : getProfileMessageEventListeners()) l->progressChanged(event);
}

// ---- Profiling ----

bool SysInfoSnapShot::profileSystem() {
    auto progress = [this](const char* key) { fireProfileMessageEventListeners(Msg::getString(key)); };
    // Cleared first so that an error from an earlier run is not reported for this one.
    profilingError.reset();
    SnapShotRegistryChecker& checker = *snapShotChecker;

    // Example: no baseline file gives a first run; a baseline with profileBase.info missing also
    // gives a first run; only both present make it a later run compared against the baseline.
    bool firstRun = true;
    if (!checker.isBaseLineProfilePresent()) {
        // Clears the baseline entries so that the registry no longer refers to a baseline file
        // that is missing, before a new one is written.
        checker.clearBaseLineRegistry();
        LOG().info("First Time Inventory Run.  Saving the inventory information.");
    } else if (!checker.isProfileBaseInfoPresent()) {
        LOG().info("Base.xml file present but the profileBase.info file is missing.  Forcing first time run.");
        checker.clearBaseLineRegistry();
    } else {
        firstRun = false;
    }
    progress(firstRun ? "SysInfoProfiler.originalProfile" : "SysInfoProfiler.currentProfile");
    // A failed profiling ends the run here: nothing registered, no list read, the summary kept.
    if (!collectProfileDifference(firstRun)) return false;
    progress(firstRun ? "SysInfoProfiler.cacheOriginalProfile" : "SysInfoProfiler.cacheCurrentProfile");

    LOG().info("New Devices Found.");
    progress("SysInfoProfiler.cachedNewDevices");
    // Both lists come from the engine's result of the profiling above, read through its first/next
    // cursors.
    profiledNewDeviceArray = getProfileDeviceResult(pelgrabind::DeviceCapability::ALL(), true);

    LOG().info("\n");
    LOG().info("Missng Devices Found.");
    progress("SysInfoProfiler.cachedRemovedDevices");
    profiledRemovedDeviceArray = getProfileDeviceResult(pelgrabind::DeviceCapability::ALL(), false);

    LOG().info("\n");
    LOG().info("Saving System Summary Information.");
    progress("SysInfoProfiler.updatingSystemSummary");
    saveSystemSummaryDeviceInformation();

    // The current profile file is deleted only after every result has been read from the engine.
    deleteCurrentProfile(snapShotChecker.get());
    return true;
}

bool SysInfoSnapShot::collectProfileDifference(bool firstRun) {
    SnapShotRegistryChecker& checker = *snapShotChecker;
    // The engine fills current with the new profile's path and error with its failure text;
    // baseline passes the stored baseline path in.
    auto current = std::make_shared<VntStringReference>("");
    auto error = std::make_shared<VntStringReference>("");
    std::string baselinePath = checker.getBaseLineProfileNameAndPath();
    auto baseline = std::make_shared<VntStringReference>(baselinePath);

    const std::string equals(50, '=');
    LOG().info(equals);
    LOG().info("Original Inventory File : " + baselinePath);
    LOG().info("Current  Inventory File : " + current->toString());
    LOG().info("Profile Filter File     : " + profileFilter);
    LOG().info(equals);

    std::string folder = checker.getProfilePath();
    bool ok = false;
    std::string errorText;
    try {
        // A false result leaves the failure text in error, which is read below; a thrown exception
        // is turned into text by describeException instead.
        ok = pelgrabind::profiling(current, error, baseline, profileFilter, folder, true);
        if (!ok) errorText = error->toString();
    } catch (const ExitRequested&) {
        throw;
    } catch (const std::exception& e) {
        ok = false;
        errorText = describeException(e);
    }
    if (!ok) {
        const std::string stars(52, '*');
        LOG().error(stars);
        LOG().error("Profiling Error!");
        LOG().error(errorText);
        LOG().error(stars);
        // Kept for callers after profileSystem returns false.
        profilingError = errorText;
        return false;
    }

    std::string path = current->toString();
    try {
        // A first run records the new file as the baseline; later runs record it as the current
        // profile, which profileSystem deletes at its end.
        if (firstRun) {
            checker.writeBaseLineProfileFileName(fs::path(path));
            LOG().info("Writing Original File: " + path);
        } else {
            LOG().info("Writing Current Profile: " + path);
            checker.writeCurrentProfile(fs::path(path));
        }
    } catch (const FileNotFoundException& e) {
        LOG().error("Missing File: " + path + osLineSeparator() + e.what());
        // A missing profile file ends the process with code -1.
        ProcessExit::exit(-1);
    }
    return true;
}

std::vector<SysInfoSnapShot::DevicePtr> SysInfoSnapShot::getProfileDeviceResult(
    const std::shared_ptr<pelgrabind::DeviceCapability>& capability, bool added) {
    std::vector<DevicePtr> devices;
    // All devices are collected first; the logging and sorting below then work on the finished
    // list.
    for (DevicePtr d = added ? pelgrabind::firstNewDevice(capability) : pelgrabind::firstMissingDevice(capability); d;
         d = added ? pelgrabind::nextNewDevice() : pelgrabind::nextMissingDevice())
        devices.push_back(d);

    const std::string heading = added ? "New Device Info" : "Missing Device Info";
    const std::string rule(66, '=');
    for (const auto& d : devices) {
        LOG().info("");
        LOG().info(rule);
        LOG().info(heading);
        LOG().info("Name: " + d->name());
        LOG().info("Description: " + d->description());
        LOG().info("Capabilities: " + d->capabilities()->toString());
        LOG().info("DeviceType: " + d->deviceType()->toString());
        if (std::string hw = d->hwLocator(); !hw.empty()) LOG().info("hwLocator: " + hw);
        if (std::string os = d->osLocator(); !os.empty()) LOG().info("osLocator: " + os);
        int count = 1;
        // Modules are numbered from 1, in the order the device's own cursor returns them.
        for (auto m = d->firstModule(); m; m = d->nextModule(), ++count)
            LOG().info("\tModule (" + std::to_string(count) + ") Name: " + m->localizedName() +
                       ", Description: " + m->localizedDescription() + ", GUID: " + m->guid());
        LOG().info(rule);
        LOG().info("");
    }

    // DeviceImageComparator: by image name, stable.
    std::vector<std::pair<std::string, DevicePtr>> keyed;
    keyed.reserve(devices.size());
    // The image name is computed once per device, not at each comparison.
    for (const auto& d : devices) keyed.emplace_back(ConfigurationReader::getImageNameFromDeviceType(d->deviceType()), d);
    // Stable, so devices with equal image names keep the engine's order: image names b, a, b give
    // a, then the first b, then the second b.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return utf16Less(a.first, b.first); });
    for (size_t i = 0; i < keyed.size(); ++i) devices[i] = keyed[i].second;
    return devices;
}

void SysInfoSnapShot::deleteCurrentProfile(SnapShotRegistryChecker* checker) {
    NullChecker::check("checker", checker);
    std::string path = checker->getCurrentProfileFilePath();
    std::error_code ec;
    // symlink_status counts a link, even a broken one, as present, so it reaches
    // deleteInsideProfileFolder, which refuses links; the error_code overload reports trouble
    // instead of throwing.
    if (path.empty() || !fs::exists(fs::symlink_status(path, ec))) return;
    if (checker->deleteInsideProfileFolder(path))
        LOG().info("Deleted current system profile: " + path);
    else
        LOG().error("Failed to delete current system profile: " + path +
                    ", Exception: the file is not a regular file inside the profile folder.");
}

// ---- Properties and filter ----

std::vector<SysInfoSnapShot::PropertyPtr> SysInfoSnapShot::getDeviceProperty(const DevicePtr& device) {
    std::vector<std::pair<std::string, PropertyPtr>> kept;
    // A null device has no properties: the result is empty, not an error.
    if (!device) return {};
    for (auto p = device->firstProperty(pelgrabind::PropertyCategory::SysInfo()); p; p = device->nextProperty()) {
        std::string name = p->localizedName();
        // Properties without a localized name, or with a missing or empty value, are left out.
        if (name.empty()) continue;
        auto v = p->value();
        if (!v || v->toString().empty()) continue;
        kept.emplace_back(std::move(name), p);
    }
    // PropertyNameComparator: by localized name, stable.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return utf16Less(a.first, b.first); });
    std::vector<PropertyPtr> props;
    props.reserve(kept.size());
    for (auto& k : kept) props.push_back(std::move(k.second));
    return props;
}

std::vector<SysInfoSnapShot::PropertyPtr> SysInfoSnapShot::getFilteredProperties(
    const DevicePtr& device, std::vector<DeviceTypePropertyContainer>* entries) {
    NullChecker::check("device", device);
    std::vector<PropertyPtr> props = getDeviceProperty(device);
    // Without entries the filter is off and every displayable property is returned.
    if (entries == nullptr) return props;
    std::string type = device->deviceType()->toString();
    DeviceTypePropertyContainer* entry = nullptr;
    for (auto& e : *entries)
        if (StringUtil::equalsIgnoreCase(e.getCapability(), type)) {
            entry = &e;
            break;
        }
    // A device type with no entry shows nothing, not everything.
    if (entry == nullptr) return {};
    std::vector<PropertyPtr> result;
    // The outer loop over props keeps the name-sorted order; the entry's ordered list only selects
    // which keys are kept, compared ignoring case.
    for (const auto& p : props) {
        std::string key = p->key();
        for (const auto& k : entry->getOrderedProperties())
            if (StringUtil::equalsIgnoreCase(k, key)) result.push_back(p);
    }
    return result;
}

std::string SysInfoSnapShot::getDeviceDisplayName(const DevicePtr& device) {
    NullChecker::check("device", device);
    std::string name = device->name();
    std::string description = device->description();
    // Example: "Disk" and "SATA disk" give "Disk: SATA disk"; if either is empty, or both match
    // ignoring case, the name alone is returned.
    if (!name.empty() && !description.empty() && !StringUtil::equalsIgnoreCase(name, description))
        return name + ": " + description;
    return name;
}

// ---- Summary ----

void SysInfoSnapShot::saveSystemSummaryDeviceInformation() {
    auto other = pelgrabind::DeviceCapability::Other();
    // Every device is walked and the last one of type Other wins; when none is found, the device
    // from an earlier call stays.
    for (auto d = pelgrabind::firstDevice(""); d; d = pelgrabind::nextDevice())
        if (d->deviceType()->operatorEquals(other)) currentOtherQXDevice = d;
}

std::vector<std::pair<std::string, std::string>> SysInfoSnapShot::getSystemSummaryDisplayKeysAndValueMap() const {
    std::vector<std::pair<std::string, std::string>> map;
    // A null summary device yields no properties, and so an empty list.
    std::vector<PropertyPtr> props = getDeviceProperty(currentOtherQXDevice);
    for (const auto& key : summaryKeys()) {
        for (const auto& p : props) {
            // For each summary key, only the first matching property is taken.
            if (!StringUtil::equalsIgnoreCase(p->key(), key)) continue;
            std::string name = p->localizedName();
            std::string value = p->value()->toString();
            // Rows are keyed by localized name: a later key with the same name overwrites the
            // value in the earlier row's position.
            auto it = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == name; });
            if (it != map.end()) it->second = value;
            else map.emplace_back(name, value);
            break;
        }
    }
    return map;
}

std::string SysInfoSnapShot::getPropertyDisplayValue(const std::optional<std::string>& valueStr) {
    NullChecker::check("valueStr", valueStr);
    // Example: "a, b, c" becomes a, b and c on separate lines.
    return StringUtil::replaceAll(*valueStr, ", ", osLineSeparator());
}

std::string SysInfoSnapShot::getPageTitle() const { return Msg::getString("SysInfoProfiler.pageTitle"); }
std::string SysInfoSnapShot::getPageDescription() const { return Msg::getString("SysInfoProfiler.pageDescription"); }

// ---- Entry ----

void SysInfoSnapShot::main(const std::vector<std::string>& args) {
    try {
        // The engine libraries load before anything else; a failure exits with LINK_ERROR.
        loadVNTLibrary();
        checkAdmin();
        checkMultipleRuns();
        // Builds the instance, and with it the registry checker, inside the try, so a missing
        // Profiler.properties or profile folder ends with INVALID_FILE.
        getInstance();
        SnapshotCommandLineParser parser = getSnapshotOptions(args);
        const SnapshotRegistryMode& mode = getRegistryMode(&parser, &getInstance().getRegistryChecker());
        // getRegistryMode hands back only the normal or the silent mode; the no-op mode exits
        // inside runFromRegistry.
        if (mode == SnapshotRegistryMode::RUN_NORMAL_MODE) {
            runGUIMode();
        } else if (!runSilentMode()) {
            // The run lock is released before the failure exit, as on the normal path below.
            MultipleRunChecker::clearLock();
            ProcessExit::exit(ReturnCodeEnums::ENGINE_FAILED);
        }
    } catch (const FileNotFoundException& e) {
        LOG().error(e.what());
        ProcessExit::exit(ReturnCodeEnums::INVALID_FILE);
    }
    MultipleRunChecker::clearLock();
    ProcessExit::exit(ReturnCodeEnums::NORMAL_EXIT);
}

void SysInfoSnapShot::checkAdmin() {
    if (VntSystem::userIsAdministrator()) return;
    LOG().error("User does not have administrative privileges.");
    ProcessExit::exit(ReturnCodeEnums::NOT_ADMINISTRATOR);
}

void SysInfoSnapShot::checkMultipleRuns() {
    if (!MultipleRunChecker::isMultipleRuns()) return;
    showError("SysInfoProfiler.title", MultipleRunChecker::refusalText());
    UILockFileEnum::clearLocks();
    ProcessExit::exit(ReturnCodeEnums::ALREADY_RUNNING);
}

SnapshotCommandLineParser SysInfoSnapShot::getSnapshotOptions(const std::vector<std::string>& args) {
    try {
        return SnapshotCommandLineParser(args);
    } catch (const UnsupportedOperationException& e) {
        LOG().error("Snapshot command line error parsing: " + e.toString());
        // The dialog shows the whole command as typed, such as "snapshot -x ".
        showError("ProfilerCommandLineParser.unknownOptionException", SnapshotCommandLineParser::getSnapshotCommand(args));
        ProcessExit::exit(ReturnCodeEnums::BAD_ARGS);
    }
}

const SnapshotRegistryMode& SysInfoSnapShot::getRegistryMode(const SnapshotCommandLineParser* parser,
                                                             SnapShotRegistryChecker* checker) {
    NullChecker::check("parser", parser);
    NullChecker::check("checker", checker);
    const SnapshotRegistryMode* mode = nullptr;
    // Options compare by address and getCommandOption returns the singletons, so only "-r", in any
    // case, consults the registry; "-h" and no option force the registry's run settings and the
    // window.
    if (parser->getCommandOption() == CommandLineOptionsEnum::RUN_ONCE())
        mode = &runFromRegistry(checker);
    else
        mode = &runSnapshotIgnoreRegistry();
    LOG().info("Registry Mode: " + ReflectionHelper::getFieldName(*mode));
    return *mode;
}

const SnapshotRegistryMode& SysInfoSnapShot::runFromRegistry(SnapShotRegistryChecker* snapshotRegistryChecker) {
    NullChecker::check("snapshotRegistryChecker", snapshotRegistryChecker);
    // The start at boot stands for the start-up entry: once the entry has been emptied past the
    // maximum, it ends here, before the registry is read or written.
    if (StringUtil::equalsIgnoreCase(Settings::get(STARTUP_SETTING).value_or(""), "true") &&
        snapshotRegistryChecker->getStartupEntry().empty()) {
        LOG().info("The start-up entry is empty: nothing to do at start-up.");
        MultipleRunChecker::clearLock();
        ProcessExit::exit(ReturnCodeEnums::NORMAL_EXIT);
    }
    // Without the OOBE flag the tool refuses to run and exits with UNAUTHORIZED.
    if (!snapshotRegistryChecker->isOOBESet()) {
        LOG().warn("OOBE not set!  Exiting program.");
        ProcessExit::exit(ReturnCodeEnums::UNAUTHORIZED);
    }
    // The mode is read before updateRunCount is called, so the decision uses the state as it was
    // before this run's update.
    const SnapshotRegistryMode& mode = snapshotRegistryChecker->getRegistryMode();
    snapshotRegistryChecker->updateRunCount();
    LOG().info("The run mode from the registry is " + mode.toString());
    if (mode == SnapshotRegistryMode::NO_OP_MODE) {
        MultipleRunChecker::clearLock();
        ProcessExit::exit(ReturnCodeEnums::NORMAL_EXIT);
    }
    if (mode == SnapshotRegistryMode::RUN_SILIENT_MODE || mode == SnapshotRegistryMode::RUN_NORMAL_MODE) return mode;
    LOG().error("Unhandled Registry mode: " + mode.toString());
    ProcessExit::exit(ReturnCodeEnums::BAD_ARGS);
}

const SnapshotRegistryMode& SysInfoSnapShot::runSnapshotIgnoreRegistry() {
    // Running without "-r" still applies the registry run settings before the window opens.
    getInstance().getRegistryChecker().forceRegistryRunSettings();
    return SnapshotRegistryMode::RUN_NORMAL_MODE;
}

void SysInfoSnapShot::SilentProfileWorker::run() {
    // The result lands in the shared flag that runSilentMode's wait loop polls.
    snapShotSingleton.isFinishedSilentProfile = snapShotSingleton.profileSystem();
}

bool SysInfoSnapShot::runSilentMode() {
    SysInfoSnapShot& snapshot = getInstance();
    // Silent runs count as stand-alone, not as a page of the main window.
    snapshot.setMode(SnapShotModeEnum::STAND_ALONE_MODE);
    // Reset so that a result from an earlier run cannot end the wait early.
    snapshot.isFinishedSilentProfile = false;

    std::atomic<bool> ended{false};
    std::exception_ptr failure;
    // Every exception of the worker is caught and kept, since one escaping a std::thread would end
    // the process; it is rethrown on this thread after join.
    std::thread worker([&] {
        try {
            SilentProfileWorker(snapshot).run();
        } catch (...) {
            failure = std::current_exception();
        }
        ended = true;
    });
    // The wait ends when the worker has stored its result, or when it has ended without one.
    for (;;) {
        // Example: with the default 3000 ms and a profiling run of 7 s, the checks happen at 3, 6
        // and 9 s, and the wait ends at 9 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(silentWaitMillis.load()));
        if (snapshot.isFinishedSilentProfile || ended) break;
    }
    // After join the worker has finished, so failure and the flag hold their final values.
    worker.join();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ExitRequested&) {
            throw;  // the test hook's exit, raised on the worker
        } catch (const std::exception& e) {
            LOG().error("Silent profiling failed: " + describeException(e));
            return false;
        } catch (...) {
            LOG().error("Silent profiling failed.");
            return false;
        }
    }
    LOG().info("Finished profiling in silent mode.");
    // False when profiling reported failure, as stored by the worker.
    return snapshot.isFinishedSilentProfile;
}

// The headless form throws IllegalStateException here, since the window needs a display.
void SysInfoSnapShot::runGUIMode() { SnapshotUi::get().runGUIMode(getInstance()); }

}  // namespace vntrinc
