#pragma once
// The module functions that hand the engine the program's script and test-run observer classes.
// From then on the engine calls the classes' static handlers, by their names, on its own threads
// while a script runs. A class is given as its handlers: registerScriptObserver<C>() takes
// C::handleScriptStart and the others. Exceptions that leave a handler are logged, never passed
// back to the engine.

#include <cstdint>
#include <memory>
#include <string>

namespace vntrinc::omrelbind {

class MessageBox;
class TestRun;

struct ScriptObserverClass {
    void (*handleTestProgressMessage)();
    void (*handleScriptStart)();
    void (*handleScriptMaxTimeExceeded)();
    void (*handleScriptFinished)();
    void (*handleScriptFinalSummary)();
    void (*handleScriptEvent)();
    void (*handleScriptAborting)();
    void (*handleScriptAborted)();
    void (*handleMissingItemForTestRun)(const std::string& item);
    void (*handleEngineShutDown)();
};

using RunHandler = void (*)(const std::shared_ptr<TestRun>& testRun);
using BoxHandler = void (*)(const std::shared_ptr<TestRun>& testRun, const std::shared_ptr<MessageBox>& messageBox);

struct TestRunObserverClass {
    RunHandler handleTestingStart;
    RunHandler handleTestingFinished;
    RunHandler handleTestingAborting;
    RunHandler handleTestingAborted;
    RunHandler handleTestProgressMessage;
    RunHandler handleTestPercentComplete;
    RunHandler handleTestEvent;
    BoxHandler handleMessageBoxAbort;
    BoxHandler handleMessageBox;
};

// Each replaces the class registered before.
void registerScriptObserver(const ScriptObserverClass& observerClass);
void registerTestRunObserver(const TestRunObserverClass& observerClass);

template <class C>
void registerScriptObserver() {
    registerScriptObserver(ScriptObserverClass{
        [] { C::handleTestProgressMessage(); }, [] { C::handleScriptStart(); },
        [] { C::handleScriptMaxTimeExceeded(); }, [] { C::handleScriptFinished(); },
        [] { C::handleScriptFinalSummary(); }, [] { C::handleScriptEvent(); }, [] { C::handleScriptAborting(); },
        [] { C::handleScriptAborted(); }, [](const std::string& item) { C::handleMissingItemForTestRun(item); },
        [] { C::handleEngineShutDown(); }});
}

template <class C>
void registerTestRunObserver() {
    using Run = const std::shared_ptr<TestRun>&;
    using Box = const std::shared_ptr<MessageBox>&;
    registerTestRunObserver(TestRunObserverClass{
        [](Run r) { C::handleTestingStart(r); }, [](Run r) { C::handleTestingFinished(r); },
        [](Run r) { C::handleTestingAborting(r); }, [](Run r) { C::handleTestingAborted(r); },
        [](Run r) { C::handleTestProgressMessage(r); }, [](Run r) { C::handleTestPercentComplete(r); },
        [](Run r) { C::handleTestEvent(r); }, [](Run r, Box b) { C::handleMessageBoxAbort(r, b); },
        [](Run r, Box b) { C::handleMessageBox(r, b); }});
}

}  // namespace vntrinc::omrelbind
