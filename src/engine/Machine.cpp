/*
 * Holds the enumerated picture of the machine. It drives the engine through a full enumeration and
 * sorts what it finds into tested hardware devices and system-information devices; sound and video
 * cards are split into one virtual device per test module. The pages' queries are answered from
 * these cached lists. engineMutex serialises enumeration, closing and direct engine walks;
 * dataMutex guards the lists, the guid set, the module list and the group cache; deviceWalkMutex
 * guards walks inside a device; listenerMutex guards the listener lists. The machine is also the
 * enumeration observer, so engine reports from any thread are logged and passed on to listeners.
 */
#include "Machine.h"

#include <algorithm>
#include <sstream>

#include "Device.h"
#include "DeviceCapability.h"
#include "DeviceProperty.h"
#include "HardwareDeviceGroupEnum.h"
#include "Module.h"
#include "Omrelbind.h"
#include "PropertyCategory.h"
#include "SorvexDevice.h"
#include "SorvexTypeMaps.h"
#include "SorvexVirtualDevice.h"
#include "Test.h"
#include "Value.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

using omrelbind::Device;
using omrelbind::DeviceCapability;
using StringUtil::equalsIgnoreCase;

// The two states are compared by address; machineEnumeratedState always points at one of them.
const MachineEnumerationStateEnum MachineEnumerationStateEnum::ENUMERATED_STATE;
const MachineEnumerationStateEnum MachineEnumerationStateEnum::NOT_ENUMERATED_STATE;

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.Machine")

const std::string SEPARATOR(47, '-');
// The same directory is passed when opening the connection and when stopping the engine.
const char* const ENGINE_DIRECTORY = ".";
// Tests of this module are appended to each virtual device that has tests of its own module.
const char* const PCI_EXPRESS_MODULE = "vntrpciexpress";

// Uses default stream formatting: 1.5 prints as "1.5" and 0.000012 as "1.2e-05".
std::string timeText(double time) {
    std::ostringstream s;
    s << time;
    return s.str();
}

// The engine keeps a walk's position in the device itself, so two threads walking one device would
// take each other's steps: every walk of a device's tests, modules or properties holds this lock.
std::mutex deviceWalkMutex;

// A test without a module gets an empty guid, so it matches neither a module filter nor
// PCI_EXPRESS_MODULE unless they are empty too.
std::string moduleGuidOf(const std::shared_ptr<omrelbind::Test>& test) {
    auto module = test->module();
    return module ? module->guid() : std::string();
}

}  // namespace

// Walks the engine's first/next cursor into a fresh array. Callers must not already hold
// deviceWalkMutex: std::mutex is not recursive.
Machine::TestArray Machine::testsOf(const std::shared_ptr<Device>& device) {
    std::lock_guard lock(deviceWalkMutex);
    TestArray tests;
    for (auto test = device->firstTest(); test; test = device->nextTest()) tests.push_back(test);
    return tests;
}

// The first caller creates the machine and registers it as the engine's observer before publishing
// the pointer; a concurrent caller waits on classLock until both are done.
Machine& Machine::getInstance() {
    static std::mutex classLock;
    // Never destroyed: the machine lives until the process ends, and pages may hold its devices.
    static std::shared_ptr<Machine>* instance = nullptr;
    std::lock_guard lock(classLock);
    if (instance == nullptr) {
        auto machine = std::shared_ptr<Machine>(new Machine());
        EnumerationObserverSingleton::registerEnumerationObserver(machine);
        instance = new std::shared_ptr<Machine>(std::move(machine));
    }
    return **instance;
}

// ---- Enumeration ----

void Machine::enumerateHardware() {
    // Held for the whole enumeration, so close, getFirstDevice, getModules and a second
    // enumeration wait. Lock order here is engineMutex, then deviceWalkMutex or dataMutex.
    std::lock_guard engineLock(engineMutex);
    // The state leaves ENUMERATED_STATE before the lists are emptied, so that a reader that still
    // sees the state also sees the whole lists.
    bool reenumerating = isEnumerated();
    machineEnumeratedState.store(&MachineEnumerationStateEnum::NOT_ENUMERATED_STATE, std::memory_order_release);
    clearCachedData();
    // Only a repeat call passes true to getEnumerationData; the first call opens the connection
    // before reading the data. After close the state is not enumerated, so the connection is
    // opened again.
    if (reenumerating) {
        LOG().info("Re-enumerating devices....");
        reportProgress("ProgressWindow.reCollecting");
        omrelbind::getEnumerationData(DeviceCapability::ALL(), true, VMArgumentsManager::isCollectingDetailedInformation());
    } else {
        omrelbind::openConnectionAndEnumerate(DeviceCapability::ALL(), VMArgumentsManager::isCollectingDetailedInformation(),
                                              ENGINE_DIRECTORY, false);
        // Progress texts go through handleEngineMessageEvent, so they reach the log and every
        // engine message listener.
        reportProgress("ProgressWindow.openAndEnumerateConection");
        omrelbind::getEnumerationData(DeviceCapability::ALL(), false, VMArgumentsManager::isCollectingDetailedInformation());
    }

    reportProgress("ProgressWindow.cachingDeviceAndTests");
    LOG().debug("looking for devices...");
    // A device with at least one test is hardware; one without tests is kept as system
    // information. A card is never added itself, only its virtual devices, and none if no virtual
    // module has tests on it.
    for (auto device = omrelbind::firstDeviceEx(); device; device = omrelbind::nextDevice()) {
        if (!testsOf(device).empty()) {
            if (isSoundCardOrVideoCardDevice(device)) {
                for (const std::string& moduleName : SorvexTypeMaps::getVirtualModuleNameArray())
                    if (auto virtualDevice = createVirtualDevice(device, moduleName)) addHardwareDevice(virtualDevice);
            } else {
                addHardwareDevice(std::make_shared<SorvexDevice>(device));
            }
            LOG().debug("device found: " + device->name());
        } else {
            addSysInfoDevice(device);
            LOG().info("Software information found: ");
            LOG().info("\tName: " + device->name());
            LOG().info("\tDescription: " + device->description());
            LOG().info("\tDeviceType: " + device->deviceType()->toString());
        }
    }

    // Published only after every device has been added, so a reader that sees ENUMERATED_STATE
    // also sees the full lists.
    machineEnumeratedState.store(&MachineEnumerationStateEnum::ENUMERATED_STATE, std::memory_order_release);
    // Runs while engineMutex is still held, so a concurrent re-enumeration cannot clear the lists
    // in the middle of the log.
    logDeviceInformation(getHardwareDevices());
}

// The guid is read before locking so that the engine call runs outside dataMutex. Virtual devices
// of one card share the card's guid, which the set keeps once.
void Machine::addHardwareDevice(const std::shared_ptr<IDevice>& device) {
    std::string guid = device->getNativeDevice()->guid();
    std::lock_guard lock(dataMutex);
    hardwareDevices.push_back(device);
    enumeratedGuids.insert(std::move(guid));
}

void Machine::addSysInfoDevice(const std::shared_ptr<Device>& device) {
    std::string guid = device->guid();
    std::lock_guard lock(dataMutex);
    sysInfoDeviceList.push_back(device);
    enumeratedGuids.insert(std::move(guid));
}

bool Machine::isEnumerated() const {
    return machineEnumeratedState.load(std::memory_order_acquire) == &MachineEnumerationStateEnum::ENUMERATED_STATE;
}

const MachineEnumerationStateEnum& Machine::getMachineEnumeratedState() const {
    return *machineEnumeratedState.load(std::memory_order_acquire);
}

// Empties every cache under one lock and increments cacheGeneration, so a group list still being
// built from the old lists is not cached. moduleList stays engaged but empty, which getModules
// treats like unset.
void Machine::clearCachedData() {
    LOG().info("Clearing UI cached data....");
    {
        std::lock_guard lock(dataMutex);
        hardwareDevices.clear();
        if (moduleList) moduleList->clear();
        sysInfoDeviceList.clear();
        enumeratedGuids.clear();
        groupToDeviceArrayMap.clear();
        ++cacheGeneration;
    }
}

void Machine::close() {
    std::lock_guard engineLock(engineMutex);
    // Queries made after close throw IllegalStateException instead of reaching devices of a
    // stopped engine.
    machineEnumeratedState.store(&MachineEnumerationStateEnum::NOT_ENUMERATED_STATE, std::memory_order_release);
    clearCachedData();
    LOG().debug(std::string("Stopping the engine, directory: ") + ENGINE_DIRECTORY);
    omrelbind::stopEngine(ENGINE_DIRECTORY);
}

// ---- Virtual devices ----

std::shared_ptr<IDevice> Machine::createVirtualDevice(const std::shared_ptr<Device>& device, const std::string& moduleName) const {
    // Returns null when the card has no test of this module; enumerateHardware then adds nothing
    // for it.
    NullChecker::check("device", device);
    TestArray tests = getFilteredTests(testsOf(device), moduleName);
    if (tests.empty()) return nullptr;

    // The two main modules show the card's own name; other modules show the localised text under
    // moduleName + "_displayCaption".
    std::string caption = equalsIgnoreCase(moduleName, "vntrsound") || equalsIgnoreCase(moduleName, "vntr2d3dvideo")
                              ? device->name()
                              : Msg::getString(moduleName + "_displayCaption");

    // Stays null when card type and module name form none of the pairs below, for example
    // "vntravi" on a sound card, and then becomes NIL.
    std::shared_ptr<DeviceCapability> type;
    auto cardType = device->deviceType();
    if (cardType->operatorEquals(DeviceCapability::SoundCard())) {
        if (equalsIgnoreCase(moduleName, "vntrsound") || equalsIgnoreCase(moduleName, "vntrwav"))
            type = DeviceCapability::SoundCard();
        else if (equalsIgnoreCase(moduleName, "vntrmicrophone"))
            type = DeviceCapability::Microphone();
    } else if (cardType->operatorEquals(DeviceCapability::VideoCard())) {
        if (equalsIgnoreCase(moduleName, "vntr2d3dvideo"))
            type = DeviceCapability::VideoCard();
        else if (equalsIgnoreCase(moduleName, "vntravi"))
            type = DeviceCapability::AVI();
    } else {
        // Reached only by a device that is neither card; enumerateHardware passes cards only.
        LOG().warn("The device devicetype is not a video card or sound card. Device: " + device->name() +
                   ", DeviceType: " + cardType->toString());
        type = DeviceCapability::NIL();
    }
    if (!type) {
        type = DeviceCapability::NIL();
        LOG().warn("The module: " + moduleName + " has no device type set.  Setting to " + type->toString());
    }
    return std::make_shared<SorvexVirtualDevice>(device, type, caption, tests);
}

// Keeps the tests of moduleNameFilter, compared case-insensitively, then appends the PCI Express
// tests once per guid. Example: [sound A, pci P, pci P2 sharing P's guid, wav B] with filter
// "vntrsound" gives [A, P]. A filter matching no test gives an empty result, so PCI Express tests
// alone never make a virtual device.
Machine::TestArray Machine::getFilteredTests(const TestArray& tests, const std::string& moduleNameFilter) {
    TestArray result;
    TestArray pciExpress;
    for (const auto& test : tests) {
        std::string module = moduleGuidOf(test);
        if (equalsIgnoreCase(module, moduleNameFilter)) result.push_back(test);
        if (equalsIgnoreCase(module, PCI_EXPRESS_MODULE)) {
            std::string guid = test->guid();
            bool known = std::any_of(pciExpress.begin(), pciExpress.end(),
                                     [&](const auto& t) { return equalsIgnoreCase(t->guid(), guid); });
            if (!known) pciExpress.push_back(test);
        }
    }
    if (!result.empty()) result.insert(result.end(), pciExpress.begin(), pciExpress.end());
    return result;
}

// ---- Devices and groups ----

void Machine::checkEnumeration() const {
    if (!isEnumerated()) throw IllegalStateException("You must call enumerateHardware() before calling this method.");
}

// The state is checked under dataMutex, and clearing empties the lists under the same lock after
// the state has left ENUMERATED_STATE, so the copy is never taken from half-emptied lists.
IDeviceArray Machine::getHardwareDevices() const {
    std::lock_guard lock(dataMutex);
    checkEnumeration();
    return hardwareDevices;
}

// A cache hit skips the state check; clearCachedData empties the map whenever the lists are
// dropped. Each result is immutable and shared by all callers.
std::shared_ptr<const IDeviceArray> Machine::getHardwareDevices(const HardwareDeviceGroupEnum& group) {
    uint64_t generation;
    {
        std::lock_guard lock(dataMutex);
        auto cached = groupToDeviceArrayMap.find(&group);
        if (cached != groupToDeviceArrayMap.end()) return cached->second;
        // Remembered so the insert below can tell whether a clearing happened while the list was
        // built without the lock.
        generation = cacheGeneration;
    }
    checkEnumeration();
    IDeviceArray members;
    // Built without dataMutex, since getHardwareDevices and the group lookup take locks of their
    // own.
    for (const auto& device : getHardwareDevices())
        if (&getHardwareDeviceGroup(device) == &group) members.push_back(device);
    auto result = std::make_shared<const IDeviceArray>(std::move(members));

    std::lock_guard lock(dataMutex);
    // Another thread may have cached the group meanwhile: hand out its list, so that every caller
    // sees one list per enumeration. A clearing meanwhile makes this list stale: keep it uncached.
    if (generation != cacheGeneration) return result;
    // emplace keeps an entry already present, so a thread that lost the race gets the first list
    // back.
    return groupToDeviceArrayMap.emplace(&group, result).first->second;
}

IDeviceArray Machine::getHardwareDevices(const std::shared_ptr<DeviceCapability>& capability) const {
    NullChecker::check("capability", capability);
    IDeviceArray capable;
    for (const auto& device : getHardwareDevices())
        if (device->getNativeDevice()->capabilities()->isCapable(capability)) capable.push_back(device);
    return capable;
}

const HardwareDeviceGroupEnum& Machine::getHardwareDeviceGroup(const std::shared_ptr<IDevice>& device) const {
    NullChecker::check("device", device);
    // getHardwareTests also throws when the native device's guid is not in the enumerated set. A
    // device with no tests goes to UNKNOWN_GROUP.
    if (getHardwareTests(device).empty()) {
        LOG().warn("No tests returned for device: " + device->getDisplayCaption() + ".  Setting group to " +
                   HardwareDeviceGroupEnum::UNKNOWN_GROUP.toString());
        return HardwareDeviceGroupEnum::UNKNOWN_GROUP;
    }
    return SorvexTypeMaps::getDeviceGroup(device);
}

Machine::TestArray Machine::getHardwareTests(const std::shared_ptr<IDevice>& device) const {
    NullChecker::check("device", device);
    auto nativeDevice = device->getNativeDevice();
    checkEnumeratedDevice(nativeDevice);
    // For a virtual device this walks the card, giving every test of the card, not the filtered
    // list of getTests.
    return testsOf(nativeDevice);
}

Machine::DeviceList Machine::getSysInfoDevices() const {
    std::lock_guard lock(dataMutex);
    checkEnumeration();
    return sysInfoDeviceList;
}

// Skips the cached lists and the enumeration check and asks the engine directly; it only waits for
// a running enumeration.
std::shared_ptr<Device> Machine::getFirstDevice(const std::shared_ptr<DeviceCapability>& capability) {
    NullChecker::check("capability", capability);
    std::lock_guard engineLock(engineMutex);
    return omrelbind::firstDevice(capability);
}

// Served from moduleList once it holds modules. An empty engine result or a cleared list is
// fetched again on the next call; concurrent first callers walk in turn and the last list is kept.
Machine::ModuleArray Machine::getModules() {
    {
        std::lock_guard lock(dataMutex);
        if (moduleList && !moduleList->empty()) return *moduleList;
    }
    std::lock_guard engineLock(engineMutex);
    ModuleArray modules;
    for (auto module = omrelbind::firstModule(); module; module = omrelbind::nextModule()) modules.push_back(module);
    std::lock_guard lock(dataMutex);
    moduleList = modules;
    return modules;
}

// Unlike the one-argument overload, this one does not check that the device was enumerated.
Machine::PropertyArray Machine::getHardwareDeviceProperty(const std::shared_ptr<Device>& device,
                                                          const std::shared_ptr<omrelbind::PropertyCategory>& category) const {
    NullChecker::check("device", device);
    NullChecker::check("category", category);
    LOG().debug("Properties of the device: " + device->name());
    LOG().debug("\tDeviceType: " + device->deviceType()->toString());
    LOG().debug("\tCapabilities: " + device->capabilities()->toString());
    LOG().debug("\tCategory: " + category->toString());
    PropertyArray properties;
    std::lock_guard lock(deviceWalkMutex);
    for (auto property = device->firstProperty(category); property; property = device->nextProperty()) {
        LOG().debug("\tName: " + property->localizedName() + ", Value: " + property->value()->toString() +
                    ", Description: " + property->localizedDescription());
        properties.push_back(property);
    }
    return properties;
}

// Throws for a device outside the enumerated set before any property is read.
Machine::PropertyArray Machine::getHardwareDeviceProperty(const std::shared_ptr<Device>& device) const {
    checkEnumeratedDevice(device);
    LOG().debug("System information properties of the device: " + device->name());
    LOG().debug("\tDeviceType: " + device->deviceType()->toString());
    LOG().debug("\tCapabilities: " + device->capabilities()->toString());
    PropertyArray properties;
    auto sysInfo = omrelbind::PropertyCategory::SysInfo();
    std::lock_guard lock(deviceWalkMutex);
    for (auto property = device->firstProperty(sysInfo); property; property = device->nextProperty()) {
        LOG().debug("\tKey: " + property->key() + ", Value: " + property->value()->toString() +
                    ", Description: " + property->localizedDescription());
        properties.push_back(property);
    }
    return properties;
}

// The guid is read unlocked to keep the engine call out of dataMutex; the state is checked again
// under the lock because a clearing in between empties enumeratedGuids, and the second check then
// reports the missing enumeration.
void Machine::checkEnumeratedDevice(const std::shared_ptr<Device>& enumeratedDevice) const {
    NullChecker::check("enumeratedDevice", enumeratedDevice);
    checkEnumeration();
    std::string guid = enumeratedDevice->guid();
    {
        std::lock_guard lock(dataMutex);
        checkEnumeration();
        if (enumeratedGuids.count(guid) != 0) return;
    }
    throw IllegalStateException("The device, " + guid + " has not been marked as enumerated.");
}

// Compares guids exactly, case included, against a fresh walk of the device's tests; the
// enumeration state is not checked.
void Machine::checkEnumeratedTest(const std::shared_ptr<Device>& device, const std::shared_ptr<omrelbind::Test>& test) const {
    NullChecker::check("device", device);
    NullChecker::check("test", test);
    std::string guid = test->guid();
    for (const auto& known : testsOf(device))
        if (known->guid() == guid) return;
    throw IllegalStateException("The test, " + guid + " has not been marked as enumerated.");
}

bool Machine::isSoundCardOrVideoCardDevice(const std::shared_ptr<Device>& device) const {
    // A null device gives false instead of an exception.
    if (!device) return false;
    auto type = device->deviceType();
    return type->operatorEquals(DeviceCapability::SoundCard()) || type->operatorEquals(DeviceCapability::VideoCard());
}

// Example: name "Foo" with description "Bar" gives "Foo (Bar)"; description "Foo" or empty gives
// "Foo"; an empty name gives the localised unknown text whatever the description.
std::string Machine::getDeviceDisplayName(const std::shared_ptr<Device>& device) {
    NullChecker::check("device", device);
    std::string name = device->name();
    if (name.empty()) return Msg::getString("TestResultsPage.unknownDevice");
    std::string description = device->description();
    if (description.empty() || description == name) return name;
    return name + " (" + description + ")";
}

// ---- Listeners and engine reports ----

template <class L>
void Machine::addListener(std::vector<std::shared_ptr<L>>& list, const std::shared_ptr<L>& listener) {
    // Callers hold listenerMutex. A pointer already in the list is not added again, so one
    // listener gets each event once.
    NullChecker::check("listener", listener);
    if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
}

void Machine::addDeviceEnumerationCompletedListeners(const std::shared_ptr<DeviceEnumerationCompleteEventListener>& listener) {
    std::lock_guard lock(listenerMutex);
    addListener(deviceCompletedEnumerationListeners, listener);
}

void Machine::addDeviceEnumerationFailedListeners(const std::shared_ptr<DeviceEnumerationFailedEventListener>& listener) {
    std::lock_guard lock(listenerMutex);
    addListener(deviceFailedEnumerationListeners, listener);
}

void Machine::addTestEnumerationCompletedListeners(const std::shared_ptr<TestEnumeratedCompleteListener>& listener) {
    std::lock_guard lock(listenerMutex);
    addListener(testEnumerationCompleteListeners, listener);
}

void Machine::addTestEnumerationFailedEventListener(const std::shared_ptr<TestEnumerationFailedEventListener>& listener) {
    std::lock_guard lock(listenerMutex);
    addListener(testEnumerationFailedListeners, listener);
}

void Machine::addEngineMsgEventListener(const std::shared_ptr<EngineMsgEventListener>& listener) {
    std::lock_guard lock(listenerMutex);
    addListener(engineMessageListeners, listener);
}

template <class L>
void Machine::removeListener(std::vector<std::shared_ptr<L>>& list, const std::shared_ptr<L>& listener) {
    // Unlike addListener, this takes listenerMutex itself; removing an absent listener does
    // nothing.
    std::lock_guard lock(listenerMutex);
    std::erase(list, listener);
}

void Machine::removeDeviceEnumerationCompletedListener(const std::shared_ptr<DeviceEnumerationCompleteEventListener>& listener) {
    removeListener(deviceCompletedEnumerationListeners, listener);
}

void Machine::removeDeviceEnumerationFailedListener(const std::shared_ptr<DeviceEnumerationFailedEventListener>& listener) {
    removeListener(deviceFailedEnumerationListeners, listener);
}

void Machine::removeTestEnumerationCompletedListener(const std::shared_ptr<TestEnumeratedCompleteListener>& listener) {
    removeListener(testEnumerationCompleteListeners, listener);
}

void Machine::removeTestEnumerationFailedEventListener(const std::shared_ptr<TestEnumerationFailedEventListener>& listener) {
    removeListener(testEnumerationFailedListeners, listener);
}

void Machine::removeEngineMsgEventListener(const std::shared_ptr<EngineMsgEventListener>& listener) {
    removeListener(engineMessageListeners, listener);
}

template <class L, class E>
void Machine::deliver(const std::vector<std::shared_ptr<L>>& list, const E& event) const {
    // The list is copied under listenerMutex and called outside it, so a listener may add or
    // remove listeners during delivery; changes apply from the next event.
    std::vector<std::shared_ptr<L>> listeners;
    {
        std::lock_guard lock(listenerMutex);
        listeners = list;
    }
    for (const auto& listener : listeners) {
        try {
            listener->handleEvent(event);
        } catch (const std::exception& e) {
            // A std::exception from one listener is logged and the others still run; any other
            // exception type propagates.
            LOG().error("An enumeration listener failed: " + describeException(e));
        }
    }
}

std::vector<std::shared_ptr<EngineMsgEventListener>> Machine::getEngineMsgEventListeners() const {
    std::lock_guard lock(listenerMutex);
    return engineMessageListeners;
}

void Machine::fireListeners(const EngineMsgEvent& event) {
    // Unlike deliver, an exception from a listener stops the remaining ones and propagates, for
    // example out of enumerateHardware through reportProgress.
    for (const auto& listener : getEngineMsgEventListeners()) listener->handleEvent(event);
}

void Machine::reportProgress(const std::string& key) { handleEngineMessageEvent(Msg::getString(key)); }

// An empty optional is logged as "null" and still passed to listeners.
void Machine::handleEngineMessageEvent(const std::optional<std::string>& message) {
    LOG().info(SEPARATOR);
    LOG().info("Engine message: " + message.value_or("null"));
    LOG().info(SEPARATOR);
    fireListeners(EngineMsgEvent(message));
}

// Engine reports arrive through the observer singleton, possibly on another thread, and may come
// while enumerateHardware holds engineMutex; the handlers take only listenerMutex.
void Machine::handleDeviceEnumerationCompleted(const std::string& moduleName, int count, double time) {
    LOG().info(SEPARATOR);
    LOG().info("The Device Enumeration Completed.");
    LOG().info("\tModule: " + moduleName);
    LOG().info("\tDevices Enumerated: " + std::to_string(count));
    LOG().info("\tEnumeration Time: " + timeText(time));
    LOG().info(SEPARATOR);
    deliver(deviceCompletedEnumerationListeners, DeviceEnumerationCompleteEvent(moduleName, count, time));
}

void Machine::handleTestEnumerationCompleted(const std::string& moduleName, int count, double time) {
    LOG().info(SEPARATOR);
    LOG().info("The Test Enumeration Completed.");
    LOG().info("\tModule: " + moduleName);
    LOG().info("\tTest Enumerated: " + std::to_string(count));
    LOG().info("\tEnumeration Time: " + timeText(time));
    LOG().info(SEPARATOR);
    deliver(testEnumerationCompleteListeners, TestEnumeratedCompleteEvent(moduleName, count, time));
}

void Machine::handleDeviceEnumerationFailed(const std::string& moduleName, const std::string& details, double time) {
    LOG().error(SEPARATOR);
    LOG().error("The Device Enumeration Failed.");
    LOG().error("\tModule: " + moduleName);
    LOG().error("\tDetails: " + details);
    LOG().error("\tEnumeration Time: " + timeText(time));
    LOG().error(SEPARATOR);
    deliver(deviceFailedEnumerationListeners, DeviceEnumerationFailedEvent(moduleName, details, time));
}

void Machine::handleTestEnumerationFailed(const std::string& moduleName, const std::string& details, double time) {
    LOG().error(SEPARATOR);
    LOG().error("The Test Enumeration Failed.");
    LOG().error("\tModule: " + moduleName);
    LOG().error("\tDetails: " + details);
    LOG().error("\tEnumeration Time: " + timeText(time));
    LOG().error(SEPARATOR);
    deliver(testEnumerationFailedListeners, TestEnumerationFailedEvent(moduleName, details, time));
}

// Called at the end of enumerateHardware with engineMutex held; the state is already enumerated,
// so getSysInfoDevices below does not throw.
void Machine::logDeviceInformation(const IDeviceArray& devices) const {
    Logger& log = LOG();
    for (const auto& device : devices) {
        auto native = device->getNativeDevice();
        log.info("Device Infos");
        log.info("\tName: " + native->name());
        log.info("\tDescription: " + native->description());
        log.info("\tCapabilities: " + native->capabilities()->toString());
        log.info("\tDeviceType: " + native->deviceType()->toString());
        if (std::string hw = native->hwLocator(); !hw.empty()) log.info("\thwLocator: " + hw);
        if (std::string os = native->osLocator(); !os.empty()) log.info("\tosLocator: " + os);
        std::vector<std::shared_ptr<omrelbind::Module>> modules;
        {
            // Modules are collected first and logged after the lock is released, because testsOf
            // below takes the same lock.
            std::lock_guard lock(deviceWalkMutex);
            for (auto module = native->firstModule(); module; module = native->nextModule()) modules.push_back(module);
        }
        // Numbering starts at 1 and restarts for the tests.
        int number = 0;
        for (const auto& module : modules)
            log.info("\tModule (" + std::to_string(++number) + ") Name: " + module->localizedName() +
                     ", Description: " + module->localizedDescription() + ", GUID: " + module->guid());
        number = 0;
        for (const auto& test : testsOf(native))
            log.info("\tTest (" + std::to_string(++number) + ") name: " + test->localizedName() +
                     ", description: " + test->localizedDescription() + ", Module: " + moduleGuidOf(test));
    }
    for (const auto& device : getSysInfoDevices()) {
        log.info("Software Information");
        log.info("\tName: " + device->name());
        log.info("\tosLocator: " + device->osLocator());
        log.info("\thwLocator: " + device->hwLocator());
        log.info("\tDeviceType: " + device->deviceType()->toString());
    }
}

}  // namespace vntrinc
