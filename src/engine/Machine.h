#pragma once
// The process-wide model of the enumerated machine: its tested devices (IDevice records, with
// virtual devices for the test modules of sound and video cards), its system-information devices
// (devices without tests), their groups, properties and modules. It is also the engine's
// enumeration observer.
//
// Threads: enumerateHardware and close run on worker threads while pages read the lists, so the
// lists are guarded and the state is published after them (release/acquire): a reader that sees
// ENUMERATED_STATE sees the whole enumeration. Enumerations, close and the engine's module walk
// are serialised, since the engine has one device and one module cursor; so are the walks of one
// device's tests, modules and properties, whose position the engine keeps in the device. Listener
// lists are copied under their lock and the listeners are called without it.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "EngineListeners.h"
#include "EnumerationEvents.h"
#include "EnumerationObserver.h"
#include "IDevice.h"

namespace vntrinc {

namespace omrelbind {
class DeviceProperty;
class Module;
class PropertyCategory;
}  // namespace omrelbind

class HardwareDeviceGroupEnum;

class MachineEnumerationStateEnum {
public:
    static const MachineEnumerationStateEnum ENUMERATED_STATE;
    static const MachineEnumerationStateEnum NOT_ENUMERATED_STATE;

    bool operator==(const MachineEnumerationStateEnum& o) const { return this == &o; }
    MachineEnumerationStateEnum(const MachineEnumerationStateEnum&) = delete;
    MachineEnumerationStateEnum& operator=(const MachineEnumerationStateEnum&) = delete;

private:
    constexpr MachineEnumerationStateEnum() = default;
};

class Machine : public EnumerationObserver {
public:
    using TestArray = std::vector<std::shared_ptr<omrelbind::Test>>;
    using DeviceList = std::vector<std::shared_ptr<omrelbind::Device>>;
    using PropertyArray = std::vector<std::shared_ptr<omrelbind::DeviceProperty>>;
    using ModuleArray = std::vector<std::shared_ptr<omrelbind::Module>>;

    // The machine, made and registered as the enumeration observer at the first call (the engine
    // library must be loaded by then). It lives until the process ends.
    static Machine& getInstance();

    // Enumerates on the calling thread: the first time (or after close, or after a failed
    // enumeration) it opens the engine connection, otherwise it re-reads the data. Engine failures
    // pass out unchanged and leave the state NOT_ENUMERATED_STATE.
    void enumerateHardware();
    const MachineEnumerationStateEnum& getMachineEnumeratedState() const;

    // The operations below that need an enumeration raise IllegalStateException
    // "You must call enumerateHardware() before calling this method." without one.

    // A copy of the tested devices, in the engine's order.
    IDeviceArray getHardwareDevices() const;
    // The devices of one group, computed once per enumeration: the same immutable list is
    // answered until the next clearing.
    std::shared_ptr<const IDeviceArray> getHardwareDevices(const HardwareDeviceGroupEnum& group);
    // The devices whose native device is capable of the capability.
    IDeviceArray getHardwareDevices(const std::shared_ptr<omrelbind::DeviceCapability>& capability) const;
    // UNKNOWN_GROUP for a device without tests, else the configured group of its type.
    const HardwareDeviceGroupEnum& getHardwareDeviceGroup(const std::shared_ptr<IDevice>& device) const;
    // Every test of the device's native device (for a virtual device: all tests of the card).
    TestArray getHardwareTests(const std::shared_ptr<IDevice>& device) const;
    DeviceList getSysInfoDevices() const;
    // The first device of the engine's tree (parent before children) that has the capability, or
    // none. The engine has one device cursor, so the walk waits for enumerations and other walks.
    std::shared_ptr<omrelbind::Device> getFirstDevice(const std::shared_ptr<omrelbind::DeviceCapability>& capability);
    // The engine's modules, cached after the first non-empty read; no enumeration needed.
    ModuleArray getModules();
    // The device's properties of a category; no enumeration check.
    PropertyArray getHardwareDeviceProperty(const std::shared_ptr<omrelbind::Device>& device,
                                            const std::shared_ptr<omrelbind::PropertyCategory>& category) const;
    // The system-information properties of an enumerated device.
    PropertyArray getHardwareDeviceProperty(const std::shared_ptr<omrelbind::Device>& device) const;

    void checkEnumeration() const;
    // IllegalStateException unless a tested or system-information device of the last enumeration
    // has the device's guid (exact text).
    void checkEnumeratedDevice(const std::shared_ptr<omrelbind::Device>& enumeratedDevice) const;
    // IllegalStateException unless the test's guid is that of one of the device's tests.
    void checkEnumeratedTest(const std::shared_ptr<omrelbind::Device>& device,
                             const std::shared_ptr<omrelbind::Test>& test) const;
    bool isSoundCardOrVideoCardDevice(const std::shared_ptr<omrelbind::Device>& device) const;
    // "name (description)", the name alone when the description is empty or the same, the
    // localised unknown-device text for a device without a name.
    static std::string getDeviceDisplayName(const std::shared_ptr<omrelbind::Device>& device);

    // Empties the device lists and the module and group caches; the state and the listeners stay
    // (an enumeration clears first, so listeners added for it must outlive the clearing).
    void clearCachedData();
    // Clears the machine and stops the engine; the next enumeration opens the connection again.
    void close();

    // Each adds a listener once (by identity); NullPointerException naming "listener" for none.
    void addDeviceEnumerationCompletedListeners(const std::shared_ptr<DeviceEnumerationCompleteEventListener>& listener);
    void addDeviceEnumerationFailedListeners(const std::shared_ptr<DeviceEnumerationFailedEventListener>& listener);
    void addTestEnumerationCompletedListeners(const std::shared_ptr<TestEnumeratedCompleteListener>& listener);
    void addTestEnumerationFailedEventListener(const std::shared_ptr<TestEnumerationFailedEventListener>& listener);
    void addEngineMsgEventListener(const std::shared_ptr<EngineMsgEventListener>& listener);
    // Listeners outlive clearCachedData, so their owners remove them when done.
    void removeDeviceEnumerationCompletedListener(const std::shared_ptr<DeviceEnumerationCompleteEventListener>& listener);
    void removeDeviceEnumerationFailedListener(const std::shared_ptr<DeviceEnumerationFailedEventListener>& listener);
    void removeTestEnumerationCompletedListener(const std::shared_ptr<TestEnumeratedCompleteListener>& listener);
    void removeTestEnumerationFailedEventListener(const std::shared_ptr<TestEnumerationFailedEventListener>& listener);
    void removeEngineMsgEventListener(const std::shared_ptr<EngineMsgEventListener>& listener);

    // The engine's per-module reports: logged, then handed to the listeners of their kind (on the
    // engine's thread; a failing listener is logged and the others still hear it).
    void handleTestEnumerationFailed(const std::string& moduleName, const std::string& details, double time) override;
    void handleTestEnumerationCompleted(const std::string& moduleName, int count, double time) override;
    // Logs the text and hands it to the engine-message listeners.
    void handleEngineMessageEvent(const std::optional<std::string>& message) override;
    void handleDeviceEnumerationFailed(const std::string& moduleName, const std::string& details, double time) override;
    void handleDeviceEnumerationCompleted(const std::string& moduleName, int count, double time) override;

    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

private:
    friend class SorvexDevice;
    Machine() = default;

    // The device's tests in engine order.
    static TestArray testsOf(const std::shared_ptr<omrelbind::Device>& device);

    template <class L>
    static void addListener(std::vector<std::shared_ptr<L>>& list, const std::shared_ptr<L>& listener);
    template <class L>
    void removeListener(std::vector<std::shared_ptr<L>>& list, const std::shared_ptr<L>& listener);
    template <class L, class E>
    void deliver(const std::vector<std::shared_ptr<L>>& list, const E& event) const;

    void reportProgress(const std::string& key);
    void fireListeners(const EngineMsgEvent& event);
    std::vector<std::shared_ptr<EngineMsgEventListener>> getEngineMsgEventListeners() const;
    void logDeviceInformation(const IDeviceArray& devices) const;
    void addHardwareDevice(const std::shared_ptr<IDevice>& device);
    void addSysInfoDevice(const std::shared_ptr<omrelbind::Device>& device);
    bool isEnumerated() const;

    // The virtual device of one module for one card, or none when the card has no test of it.
    std::shared_ptr<IDevice> createVirtualDevice(const std::shared_ptr<omrelbind::Device>& device,
                                                 const std::string& moduleName) const;
    // The tests of one module followed by the card's distinct PCI Express tests; nothing when the
    // card has no test of the module.
    static TestArray getFilteredTests(const TestArray& tests, const std::string& moduleNameFilter);

    std::atomic<const MachineEnumerationStateEnum*> machineEnumeratedState{&MachineEnumerationStateEnum::NOT_ENUMERATED_STATE};

    // Enumerations, close and the engine's module walk; recursive, since listeners called during
    // an enumeration may ask for the modules.
    std::recursive_mutex engineMutex;

    mutable std::mutex dataMutex;  // the lists and caches below
    IDeviceArray hardwareDevices;
    DeviceList sysInfoDeviceList;
    std::unordered_set<std::string> enumeratedGuids;  // of the devices in both lists
    std::optional<ModuleArray> moduleList;
    std::map<const HardwareDeviceGroupEnum*, std::shared_ptr<const IDeviceArray>> groupToDeviceArrayMap;
    // Raised by every clearing, so that a group list computed across a clearing is not cached.
    uint64_t cacheGeneration = 0;

    mutable std::mutex listenerMutex;  // the listener lists
    std::vector<std::shared_ptr<DeviceEnumerationCompleteEventListener>> deviceCompletedEnumerationListeners;
    std::vector<std::shared_ptr<DeviceEnumerationFailedEventListener>> deviceFailedEnumerationListeners;
    std::vector<std::shared_ptr<TestEnumeratedCompleteListener>> testEnumerationCompleteListeners;
    std::vector<std::shared_ptr<TestEnumerationFailedEventListener>> testEnumerationFailedListeners;
    std::vector<std::shared_ptr<EngineMsgEventListener>> engineMessageListeners;
};

}  // namespace vntrinc
