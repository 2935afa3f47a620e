/*
 * Routes the engine's static enumeration callbacks to whichever observer was registered last. The
 * observer lives in a file-local shared_ptr guarded by a mutex. Registering binds the class to the
 * engine and then swaps the pointer; removing resets it. Each handler copies the pointer under the
 * lock and calls the observer after the lock is released, so a callback may itself register or
 * remove an observer. With no observer set, callbacks are dropped.
 */
#include <mutex>

#include "EnumerationObserver.h"
#include "Omrelbind.h"

namespace vntrinc {

namespace {
// Guards currentObserver only; it is never held while an observer method runs.
std::mutex observerMutex;
std::shared_ptr<EnumerationObserver> currentObserver;
}  // namespace

EnumerationObserverSingleton& EnumerationObserverSingleton::getInstance() {
    static EnumerationObserverSingleton instance;
    return instance;
}

void EnumerationObserverSingleton::registerEnumerationObserver(const std::shared_ptr<EnumerationObserver>& newObserver) {
    // The binding runs on every call and before the lock; a null newObserver leaves the class
    // bound but makes every handler a no-op, like removeTestRunObserver.
    omrelbind::registerEnumerationObserverClass<EnumerationObserverSingleton>();
    std::lock_guard lock(observerMutex);
    currentObserver = newObserver;
}

void EnumerationObserverSingleton::removeTestRunObserver() {
    std::lock_guard lock(observerMutex);
    currentObserver.reset();
}

std::shared_ptr<EnumerationObserver> EnumerationObserverSingleton::observer() {
    std::lock_guard lock(observerMutex);
    return currentObserver;
}

void EnumerationObserverSingleton::handleDeviceEnumerationCompleted(const std::string& moduleName, int count, double time) {
    if (auto o = observer()) o->handleDeviceEnumerationCompleted(moduleName, count, time);
}

void EnumerationObserverSingleton::handleDeviceEnumerationFailed(const std::string& moduleName, const std::string& details,
                                                                 double time) {
    if (auto o = observer()) o->handleDeviceEnumerationFailed(moduleName, details, time);
}

void EnumerationObserverSingleton::handleTestEnumerationCompleted(const std::string& moduleName, int count, double time) {
    if (auto o = observer()) o->handleTestEnumerationCompleted(moduleName, count, time);
}

void EnumerationObserverSingleton::handleTestEnumerationFailed(const std::string& moduleName, const std::string& details,
                                                               double time) {
    if (auto o = observer()) o->handleTestEnumerationFailed(moduleName, details, time);
}

// The string is wrapped into an engaged optional here, so an observer never receives an empty
// optional through this path.
void EnumerationObserverSingleton::handleEngineMessageEvent(const std::string& message) {
    if (auto o = observer()) o->handleEngineMessageEvent(message);
}

}  // namespace vntrinc
