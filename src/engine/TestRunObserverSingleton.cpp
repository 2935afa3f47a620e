/*
 * Keeps the one registered TestRunObserver in a process-wide slot guarded by a mutex and forwards
 * each static engine handler to it. Each handler copies the observer out under the lock and calls
 * it only after the lock is released. A callback can therefore register or remove observers
 * without deadlock, and the observer it runs on stays alive even if it is replaced meanwhile. Any
 * exception is caught and logged.
 */
#include <mutex>

#include "ScriptObservers.h"
#include "TestRunObserver.h"
#include "runtime/Logger.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.TestRunObserverSingleton")

// Never destroyed: a late engine callback at process end must still find a valid slot.
struct Slot {
    std::mutex mutex;
    std::shared_ptr<TestRunObserver> observer;
};
Slot& slot() {
    // Allocated once and never deleted, so the slot outlives the destructors of static objects.
    static Slot* s = new Slot;
    return *s;
}

// Calls the current observer; a failure is logged here, on the engine's thread.
template <class Call>
void deliver(const char* handler, Call call) {
    auto observer = TestRunObserverSingleton::getObserver();
    // With no observer registered, the callback is dropped silently.
    if (!observer) return;
    try {
        // Nothing thrown by the observer leaves this function.
        call(*observer);
    } catch (const std::exception& e) {
        LOG().error(std::string("The test-run callback ") + handler + " failed.", e);
    } catch (...) {
        LOG().error(std::string("The test-run callback ") + handler + " failed with an unknown failure.");
    }
}
}  // namespace

TestRunObserverSingleton& TestRunObserverSingleton::getInstance() {
    static TestRunObserverSingleton instance;
    return instance;
}

void TestRunObserverSingleton::registerTestRunObserver(const std::shared_ptr<TestRunObserver>& observer) {
    // Runs on every registration, before the observer is stored.
    omrelbind::registerTestRunObserver<TestRunObserverSingleton>();
    std::shared_ptr<TestRunObserver> replaced = observer;  // the earlier one is released outside the lock
    std::lock_guard lock(slot().mutex);
    replaced.swap(slot().observer);
}

void TestRunObserverSingleton::removeTestRunObserver() {
    std::shared_ptr<TestRunObserver> old;
    std::lock_guard lock(slot().mutex);
    // As in registration, old is declared before the lock, so the removed observer is destroyed
    // after the mutex has been released.
    old.swap(slot().observer);
}

std::shared_ptr<TestRunObserver> TestRunObserverSingleton::getObserver() {
    std::lock_guard lock(slot().mutex);
    // Returns a copy, which keeps the observer alive for as long as the caller holds it.
    return slot().observer;
}

// Each handler below names itself for the failure log and captures its arguments by reference,
// which is valid because deliver makes the call synchronously.
void TestRunObserverSingleton::handleTestingStart(const Run& r) {
    deliver("handleTestingStart", [&](TestRunObserver& o) { o.handleTestingStart(r); });
}
void TestRunObserverSingleton::handleTestingFinished(const Run& r) {
    deliver("handleTestingFinished", [&](TestRunObserver& o) { o.handleTestingFinished(r); });
}
void TestRunObserverSingleton::handleTestingAborting(const Run& r) {
    deliver("handleTestingAborting", [&](TestRunObserver& o) { o.handleTestingAborting(r); });
}
void TestRunObserverSingleton::handleTestingAborted(const Run& r) {
    deliver("handleTestingAborted", [&](TestRunObserver& o) { o.handleTestingAborted(r); });
}
void TestRunObserverSingleton::handleTestProgressMessage(const Run& r) {
    deliver("handleTestProgressMessage", [&](TestRunObserver& o) { o.handleTestProgressMessage(r); });
}
void TestRunObserverSingleton::handleTestPercentComplete(const Run& r) {
    deliver("handleTestPercentComplete", [&](TestRunObserver& o) { o.handleTestPercentComplete(r); });
}
void TestRunObserverSingleton::handleTestEvent(const Run& r) {
    deliver("handleTestEvent", [&](TestRunObserver& o) { o.handleTestEvent(r); });
}
void TestRunObserverSingleton::handleMessageBoxAbort(const Run& r, const Box& b) {
    deliver("handleMessageBoxAbort", [&](TestRunObserver& o) { o.handleMessageBoxAbort(r, b); });
}
void TestRunObserverSingleton::handleMessageBox(const Run& r, const Box& b) {
    deliver("handleMessageBox", [&](TestRunObserver& o) { o.handleMessageBox(r, b); });
}

}  // namespace vntrinc
