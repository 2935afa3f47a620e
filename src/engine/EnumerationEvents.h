#pragma once
// The device and test enumeration events and their listeners. Nothing in the program fires them:
// the engine's enumeration reports only reach the log (Machine), but shell code implements the
// listeners. A missing module name or details text raises NullPointerException naming "module" or
// "details"; a negative count becomes 0 and a negative or not-a-number time 0.0, with a warning.

#include <optional>
#include <string>

#include "EngineListeners.h"

namespace vntrinc {

class DeviceEnumerationCompleteEvent {
public:
    DeviceEnumerationCompleteEvent(const std::optional<std::string>& moduleName, int numDevices, double enumTime);
    const std::string& getModuleName() const { return moduleName; }
    double getEnumTime() const { return enumTime; }
    int getNumEnumDevices() const { return numDevices; }

private:
    std::string moduleName;
    double enumTime = 0.0;
    int numDevices = 0;
};

class TestEnumeratedCompleteEvent {
public:
    TestEnumeratedCompleteEvent(const std::optional<std::string>& moduleName, int numTests, double enumTime);
    const std::string& getModuleName() const { return moduleName; }
    double getEnumTime() const { return enumTime; }
    int getNumEnumTests() const { return numTests; }

private:
    std::string moduleName;
    double enumTime = 0.0;
    int numTests = 0;
};

class DeviceEnumerationFailedEvent {
public:
    DeviceEnumerationFailedEvent(const std::optional<std::string>& moduleName, const std::optional<std::string>& details,
                                 double enumTime);
    const std::string& getModuleName() const { return moduleName; }
    double getEnumTime() const { return enumTime; }
    const std::string& getFailedDetailString() const { return details; }

private:
    std::string moduleName;
    double enumTime = 0.0;
    std::string details;
};

class TestEnumerationFailedEvent {
public:
    TestEnumerationFailedEvent(const std::optional<std::string>& moduleName, const std::optional<std::string>& details,
                               double enumTime);
    const std::string& getModuleName() const { return moduleName; }
    double getEnumTime() const { return enumTime; }
    const std::string& getFailedDetailString() const { return details; }

private:
    std::string moduleName;
    double enumTime = 0.0;
    std::string details;
};

class DeviceEnumerationCompleteEventListener : public EventListener {
public:
    virtual void handleEvent(const DeviceEnumerationCompleteEvent& event) = 0;
};

class TestEnumeratedCompleteListener : public EventListener {
public:
    virtual void handleEvent(const TestEnumeratedCompleteEvent& event) = 0;
};

class DeviceEnumerationFailedEventListener : public EventListener {
public:
    virtual void handleEvent(const DeviceEnumerationFailedEvent& event) = 0;
};

class TestEnumerationFailedEventListener : public EventListener {
public:
    virtual void handleEvent(const TestEnumerationFailedEvent& event) = 0;
};

}  // namespace vntrinc
