#pragma once
// What the engine reports about an enumeration, module by module, and its progress texts.

#include <memory>
#include <optional>
#include <string>

namespace vntrinc {

class EnumerationObserver {
public:
    virtual ~EnumerationObserver() = default;
    virtual void handleTestEnumerationFailed(const std::string& moduleName, const std::string& details, double time) = 0;
    virtual void handleTestEnumerationCompleted(const std::string& moduleName, int count, double time) = 0;
    virtual void handleEngineMessageEvent(const std::optional<std::string>& message) = 0;
    virtual void handleDeviceEnumerationFailed(const std::string& moduleName, const std::string& details, double time) = 0;
    virtual void handleDeviceEnumerationCompleted(const std::string& moduleName, int count, double time) = 0;
};

// The class whose static handlers the engine calls during enumerations; it passes them on to the
// one registered observer. The engine may call on any thread.
class EnumerationObserverSingleton {
public:
    static EnumerationObserverSingleton& getInstance();

    // Hands the engine this class (every time) and makes observer the one that receives the
    // callbacks, replacing an earlier one.
    static void registerEnumerationObserver(const std::shared_ptr<EnumerationObserver>& observer);
    static void removeTestRunObserver();

    static void handleDeviceEnumerationCompleted(const std::string& moduleName, int count, double time);
    static void handleDeviceEnumerationFailed(const std::string& moduleName, const std::string& details, double time);
    static void handleTestEnumerationCompleted(const std::string& moduleName, int count, double time);
    static void handleTestEnumerationFailed(const std::string& moduleName, const std::string& details, double time);
    // A note of the engine for the log (what the live machine source could not read).
    static void handleEngineMessageEvent(const std::string& message);

private:
    EnumerationObserverSingleton() = default;
    // The observer, copied before each delivery so that a replaced one stays alive while called.
    static std::shared_ptr<EnumerationObserver> observer();
};

}  // namespace vntrinc
