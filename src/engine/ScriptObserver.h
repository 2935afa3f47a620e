#pragma once
// What the engine reports about its script, and the class whose static handlers the engine calls
// for it. The handlers pass each callback on to the one registered observer: the test script
// created last.
//
// Threads: the engine calls the handlers on its own threads while a new script may be registered
// on another. The observer is held as a shared pointer and each delivery copies it first, so an
// observer replaced or dropped meanwhile stays alive until its call returns. A failure never goes
// back into the engine: it is logged.

#include <memory>
#include <string>

namespace vntrinc {

class ScriptObserver {
public:
    virtual ~ScriptObserver() = default;
    virtual void handleTestProgressMessage() = 0;
    virtual void handleScriptStart() = 0;
    virtual void handleScriptMaxTimeExceeded() = 0;
    virtual void handleScriptFinished() = 0;
    virtual void handleScriptFinalSummary() = 0;
    virtual void handleScriptEvent() = 0;
    virtual void handleScriptAborting() = 0;
    virtual void handleScriptAborted() = 0;
    virtual void handleMissingItemForTestRun(const std::string& item) = 0;
    virtual void handleEngineShutDown() = 0;
};

class ScriptObserverSingleton {
public:
    ScriptObserverSingleton() = default;

    // Hands the engine this class's handlers, then makes observer the one observer, replacing
    // an earlier one.
    static void registerScriptObserver(const std::shared_ptr<ScriptObserver>& observer);
    static void removeScriptObserver();
    // The current observer, or none.
    static std::shared_ptr<ScriptObserver> getObserver();

    // Dropped when no observer is registered.
    static void handleTestProgressMessage();
    static void handleScriptStart();
    static void handleScriptMaxTimeExceeded();
    static void handleScriptFinished();
    static void handleScriptFinalSummary();
    static void handleScriptEvent();
    static void handleScriptAborting();
    static void handleScriptAborted();
    static void handleMissingItemForTestRun(const std::string& item);
    static void handleEngineShutDown();
};

}  // namespace vntrinc
