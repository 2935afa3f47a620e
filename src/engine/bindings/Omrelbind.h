#pragma once
// The module-level functions of the diagnostic-engine binding: connection and enumeration, the
// engine's device and module walks, the engine's locale, and the enumeration observer class.
// Each forwards to the engine entry of the same name.

#include <cstdint>
#include <memory>
#include <string>

#include "OpaqueHandles.h"
#include "runtime/Locale.h"
#include "runtime/VntStringReference.h"

namespace vntrinc::omrelbind {

class Device;
class DeviceCapability;
class Language;
class Module;
class Test;
class TestRun;
class TestState;

void openConnectionAndEnumerate(const std::shared_ptr<DeviceCapability>& capabilities, bool detailed,
                                const std::string& directory, bool flag);
bool getEnumerationData(const std::shared_ptr<DeviceCapability>& capabilities, bool flag, bool detailed);
void stopEngine(const std::string& directory);
void enableLogging(bool on, const std::string& directory);

// Opens the connection and enumerates every device (detailed with the flag).
void openConnection(const std::string& directory, bool flag);
// Reads the current enumeration again; false when there is none.
bool getEnumerationDataEx();
// Closes the connection as stopEngine does, without the shutdown notice: every kept object's
// proxy then holds a stale handle.
void closeConnection(bool flag);
// Asks a running script to abort; returns at once.
void stop();
bool areTestsRunning();
// True while stopEngine runs, its shutdown notice included.
bool engineShuttingDown();
// The folder of the engine library.
std::string homeDir();
// Reads the machine again and drops from the engine's device walk the devices it no longer has;
// their proxies stay readable until the engine stops.
void removeInvalidDevices();
// The root of the enumerated device tree; none before an enumeration.
std::shared_ptr<Device> rootDevice();
// The enumeration's tests with a key or guid ("" for all); nextTest continues.
std::shared_ptr<Test> firstTest(const std::string& key);
std::shared_ptr<Test> nextTest();
// The script's runs in a state (TestState::ALL, or none, for all); nextTestRun continues.
bool getTestRuns(const std::shared_ptr<TestState>& state);
std::shared_ptr<TestRun> firstTestRun(const std::shared_ptr<TestState>& state);
std::shared_ptr<TestRun> nextTestRun();
// Stops each run of the array that executes, as user-aborted; the script goes on with its next run.
void stopTestRuns(const std::shared_ptr<Handle_vnt__ArrayTomrel5__TestRun_const_p_t>& runs);
// The customer last given to setLocaleAndCustomer.
std::string customer();
// Owned languages: the user's default (set here, else the environment's locale, else the
// system's) and the system's (its locale file, else English).
std::shared_ptr<Language> getUserDefaultLang();
std::shared_ptr<Language> getSystemDefaultLang();
void setUserDefaultLang(const std::shared_ptr<Language>& language);

// The engine's diagnostic logger: on, settings (the DIAG_LOGGER_ constants' bits), level, file,
// maximum size; or an output stream with on, settings and level. The engine keeps the settings
// and reports them; it writes no log of its own.
void configDiagLogger(bool on, int32_t settings, int32_t level, const std::string& file, int32_t maxSize);
void configDiagLogger(const std::shared_ptr<Handle_vnt__OutStream>& stream, bool on, int32_t settings, int32_t level);
// Fill a text holder (absent: handle 0, an engine failure): the logger's settings (detail 0 on
// one line, more one per line); the engine program's name and file.
void infoFromDiagLogger(const std::shared_ptr<VntStringReference>& holder, int32_t detail);
void progInfoFromDiagLogger(const std::shared_ptr<VntStringReference>& holder);

// The engine's device walk (one per engine: nextDevice continues the last first operation).
std::shared_ptr<Device> firstDevice(const std::shared_ptr<DeviceCapability>& capabilities);
std::shared_ptr<Device> firstDeviceEx();
std::shared_ptr<Device> nextDevice();
// The engine's module walk.
std::shared_ptr<Module> firstModule();
std::shared_ptr<Module> nextModule();

// Sets the engine's language and customer from a locale: "zh" with country TW or TWN becomes the
// engine language "zh-tw", with CN or CHN "zh-cn"; other countries are not passed on.
void setLocaleAndCustomer(const Locale& locale, const std::string& customer);
// The engine's current locale; the engine language "zt" reads as zh_TW.
Locale locale();

// An observer object of the engine (made by native code) that gets the enumeration callbacks
// besides the observer class, until unregistered or the engine stops.
void registerEnumerationObserver(const std::shared_ptr<Handle_omrel5__EnumerationObserver>& observer);
void unregisterEnumerationObserver(const std::shared_ptr<Handle_omrel5__EnumerationObserver>& observer);

// The static handlers of an enumeration observer class, as the engine calls them.
struct EnumerationObserverClass {
    void (*handleDeviceEnumerationCompleted)(const std::string& moduleName, int32_t count, double time);
    void (*handleDeviceEnumerationFailed)(const std::string& moduleName, const std::string& details, double time);
    void (*handleTestEnumerationCompleted)(const std::string& moduleName, int32_t count, double time);
    void (*handleTestEnumerationFailed)(const std::string& moduleName, const std::string& details, double time);
    // A note of the engine for the program's log; may be left out.
    void (*handleEngineMessageEvent)(const std::string& message) = nullptr;
};
// Hands the engine an observer class; from then on the engine calls its handlers during
// enumerations, on whichever thread enumerates. Replaces an earlier class.
void registerEnumerationObserverClass(const EnumerationObserverClass& observerClass);
template <class T>
void registerEnumerationObserverClass() {
    EnumerationObserverClass c{&T::handleDeviceEnumerationCompleted, &T::handleDeviceEnumerationFailed,
                               &T::handleTestEnumerationCompleted, &T::handleTestEnumerationFailed};
    if constexpr (requires { &T::handleEngineMessageEvent; }) c.handleEngineMessageEvent = &T::handleEngineMessageEvent;
    registerEnumerationObserverClass(c);
}

}  // namespace vntrinc::omrelbind
