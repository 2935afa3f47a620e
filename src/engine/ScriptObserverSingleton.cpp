/*
 * Keeps the one script observer in a process-wide slot guarded by a mutex and forwards each engine
 * callback to it. Registering first hands the engine this class's handlers, then swaps the new
 * observer in; removing swaps in none. Every handler goes through deliver, which copies the
 * observer under the lock and calls it after the lock is gone. Exceptions from an observer are
 * logged and never reach the engine.
 */
#include <mutex>

#include "ScriptObserver.h"
#include "ScriptObservers.h"
#include "runtime/Logger.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.ScriptObserverSingleton")

// Never destroyed: a late engine callback at process end must still find a valid slot.
struct Slot {
    std::mutex mutex;
    std::shared_ptr<ScriptObserver> observer;
};
Slot& slot() {
    static Slot* s = new Slot;
    return *s;
}

// Calls the current observer; a failure is logged here, on the engine's thread.
template <class Call>
void deliver(const char* handler, Call call) {
    // The copy is taken under the lock, but the call runs after it is released. The mutex is not
    // recursive, so an observer that registers or removes an observer from inside its callback
    // would otherwise deadlock.
    auto observer = ScriptObserverSingleton::getObserver();
    if (!observer) return;
    try {
        call(*observer);
    } catch (const std::exception& e) {
        LOG().error(std::string("The script callback ") + handler + " failed.", e);
    } catch (...) {
        LOG().error(std::string("The script callback ") + handler + " failed with an unknown failure.");
    }
}
}  // namespace

void ScriptObserverSingleton::registerScriptObserver(const std::shared_ptr<ScriptObserver>& observer) {
    // Runs on every registration, before the new observer is stored. A callback arriving in
    // between finds the earlier observer, or none, and is delivered to that or dropped.
    omrelbind::registerScriptObserver<ScriptObserverSingleton>();
    std::shared_ptr<ScriptObserver> replaced = observer;  // the earlier one is released outside the lock
    std::lock_guard lock(slot().mutex);
    replaced.swap(slot().observer);
}

void ScriptObserverSingleton::removeScriptObserver() {
    // Declared before the lock, so it is destroyed after the lock guard. The old observer's
    // destructor therefore runs with the mutex already released.
    std::shared_ptr<ScriptObserver> old;
    std::lock_guard lock(slot().mutex);
    old.swap(slot().observer);
}

std::shared_ptr<ScriptObserver> ScriptObserverSingleton::getObserver() {
    std::lock_guard lock(slot().mutex);
    return slot().observer;
}

void ScriptObserverSingleton::handleTestProgressMessage() {
    deliver("handleTestProgressMessage", [](ScriptObserver& o) { o.handleTestProgressMessage(); });
}
void ScriptObserverSingleton::handleScriptStart() {
    deliver("handleScriptStart", [](ScriptObserver& o) { o.handleScriptStart(); });
}
void ScriptObserverSingleton::handleScriptMaxTimeExceeded() {
    deliver("handleScriptMaxTimeExceeded", [](ScriptObserver& o) { o.handleScriptMaxTimeExceeded(); });
}
void ScriptObserverSingleton::handleScriptFinished() {
    deliver("handleScriptFinished", [](ScriptObserver& o) { o.handleScriptFinished(); });
}
void ScriptObserverSingleton::handleScriptFinalSummary() {
    deliver("handleScriptFinalSummary", [](ScriptObserver& o) { o.handleScriptFinalSummary(); });
}
void ScriptObserverSingleton::handleScriptEvent() {
    deliver("handleScriptEvent", [](ScriptObserver& o) { o.handleScriptEvent(); });
}
void ScriptObserverSingleton::handleScriptAborting() {
    deliver("handleScriptAborting", [](ScriptObserver& o) { o.handleScriptAborting(); });
}
void ScriptObserverSingleton::handleScriptAborted() {
    deliver("handleScriptAborted", [](ScriptObserver& o) { o.handleScriptAborted(); });
}
void ScriptObserverSingleton::handleMissingItemForTestRun(const std::string& item) {
    // Capturing item by reference holds because deliver makes the call before it returns.
    deliver("handleMissingItemForTestRun", [&item](ScriptObserver& o) { o.handleMissingItemForTestRun(item); });
}
void ScriptObserverSingleton::handleEngineShutDown() {
    deliver("handleEngineShutDown", [](ScriptObserver& o) { o.handleEngineShutDown(); });
}

}  // namespace vntrinc
