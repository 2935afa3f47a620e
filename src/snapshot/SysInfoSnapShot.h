#pragma once
// The snapshot tool's one object: it loads the system-information engine, has it profile the
// machine and compare with the baseline, keeps the added and removed devices and the summary
// device, reports progress to listeners, and holds the entry sequence of "-r". The page views of
// the same object are built by the Qt side (SysInfoSnapShotPage) from what it keeps here.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ProfileFilterParser.h"
#include "SnapShotRegistryChecker.h"
#include "SnapshotCommandLineParser.h"
#include "SnapshotRegistryMode.h"
#include "engine/ProfileMessageEventListener.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace pelgrabind {
class Device;
class DeviceProperty;
class DeviceCapability;
}  // namespace pelgrabind

class SysInfoSnapShot {
public:
    using DevicePtr = std::shared_ptr<pelgrabind::Device>;
    using PropertyPtr = std::shared_ptr<pelgrabind::DeviceProperty>;

    static constexpr const char* VERSION_NUMBER = "1.00.000";
    // Set ("true") by the start-up unit: "-r" then does nothing while the start-up entry is empty,
    // as a start-up entry that has been emptied starts nothing.
    static constexpr const char* STARTUP_SETTING = "vntrinc.snapshot.startup";
    // Looked up in this order for the summary.
    static const std::vector<std::string>& summaryKeys();

    // Profiling and comparison.
    static SysInfoSnapShot& getInstance();
    static void loadVNTLibrary();
    static void loadLibrary(const std::string& name);
    // False when the engine's profiling failed (its text in getProfilingError()).
    bool profileSystem();
    void addProfileMessageEventListener(const std::shared_ptr<ProfileMessageEventListener>& listener);
    void removeProfileMessageEventListener(const std::shared_ptr<ProfileMessageEventListener>& listener);
    std::vector<std::shared_ptr<ProfileMessageEventListener>> getProfileMessageEventListeners() const;
    void fireProfileMessageEventListeners(const std::optional<std::string>& profileMsg);
    const SnapShotModeEnum& getMode() const { return *mode; }
    void setMode(const SnapShotModeEnum& m) { mode = &m; }
    SnapShotRegistryChecker& getRegistryChecker() { return *snapShotChecker; }
    const std::string& getProfileFilter() const { return profileFilter; }

    // What the last run left (read after the worker has ended).
    const std::optional<std::vector<DevicePtr>>& getProfiledNewDevices() const { return profiledNewDeviceArray; }
    const std::optional<std::vector<DevicePtr>>& getProfiledRemovedDevices() const { return profiledRemovedDeviceArray; }
    const DevicePtr& getCurrentOtherQXDevice() const { return currentOtherQXDevice; }
    // The engine's text when the last run failed.
    const std::optional<std::string>& getProfilingError() const { return profilingError; }

    // Device properties and the filter.
    static std::vector<PropertyPtr> getDeviceProperty(const DevicePtr& device);
    // No entries: every displayable property.
    static std::vector<PropertyPtr> getFilteredProperties(const DevicePtr& device,
                                                          std::vector<DeviceTypePropertyContainer>* entries);
    static std::string getDeviceDisplayName(const DevicePtr& device);

    // System summary.
    void saveSystemSummaryDeviceInformation();
    // Display name -> value, in the lookup order of summaryKeys().
    std::vector<std::pair<std::string, std::string>> getSystemSummaryDisplayKeysAndValueMap() const;
    static std::string getPropertyDisplayValue(const std::optional<std::string>& valueStr);
    static bool isEmptyOrNullString(const std::optional<std::string>& text) { return !text || text->empty(); }

    // Page texts.
    std::string getPageTitle() const;
    std::string getPageDescription() const;

    // Entry and run modes.
    [[noreturn]] static void main(const std::vector<std::string>& args);
    static void checkAdmin();
    static void checkMultipleRuns();
    static SnapshotCommandLineParser getSnapshotOptions(const std::vector<std::string>& args);
    static const SnapshotRegistryMode& getRegistryMode(const SnapshotCommandLineParser* parser,
                                                       SnapShotRegistryChecker* checker);
    static const SnapshotRegistryMode& runFromRegistry(SnapShotRegistryChecker* snapshotRegistryChecker);
    static const SnapshotRegistryMode& runSnapshotIgnoreRegistry();
    // True when profiling succeeded.
    static bool runSilentMode();
    static void runGUIMode();

    // Runs profileSystem on the calling thread and stores its result.
    class SilentProfileWorker {
    public:
        explicit SilentProfileWorker(SysInfoSnapShot& s) : snapShotSingleton(s) {}
        void run();

    private:
        SysInfoSnapShot& snapShotSingleton;
    };

    // The silent wait's step (3000 ms); tests shorten it.
    static void setSilentWaitMillis(int millis);

private:
    VNTR_CLASS_LOGGER("com.vntrinc.snapshot.SysInfoSnapShot")

    SysInfoSnapShot();
    bool collectProfileDifference(bool firstRun);
    std::vector<DevicePtr> getProfileDeviceResult(const std::shared_ptr<pelgrabind::DeviceCapability>& capability,
                                                  bool added);
    void deleteCurrentProfile(SnapShotRegistryChecker* checker);

    const SnapShotModeEnum* mode;
    mutable std::mutex listenerMutex;
    std::vector<std::shared_ptr<ProfileMessageEventListener>> profileMessageListenerList;
    std::optional<std::vector<DevicePtr>> profiledNewDeviceArray;
    std::optional<std::vector<DevicePtr>> profiledRemovedDeviceArray;
    DevicePtr currentOtherQXDevice;
    std::unique_ptr<SnapShotRegistryChecker> snapShotChecker;
    std::string profileFilter;
    std::atomic<bool> isFinishedSilentProfile{false};
    std::optional<std::string> profilingError;
};

}  // namespace vntrinc
