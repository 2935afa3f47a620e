/*
 * Turns the engine's by-name observer calls into calls on the registered handler tables. Each
 * register function installs a receiver for one observer kind through setObserverReceiver on
 * omrelEngine(). The receiver compares the handler name the engine passes against each known name
 * in turn and calls the matching table entry, with its arguments unpacked from the engine's value
 * array. An unmatched name is only logged at debug level. Handles taken from the arguments become
 * proxies that do not own the engine objects.
 */
#include "ScriptObservers.h"

#include <cstring>

#include "MessageBox.h"
#include "ObserverDispatch.h"
#include "TestRun.h"
#include "runtime/VntrCategory.h"

namespace vntrinc::omrelbind {

using namespace bindings;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.omrelbind.ScriptObservers")

bool is(const char* handler, const char* name) { return handler != nullptr && std::strcmp(handler, name) == 0; }

// Argument 0 of every test-run call is the run's handle. It is wrapped with owns false, so the
// proxy never deletes the engine's run. A zero handle yields a null pointer instead of a proxy.
std::shared_ptr<TestRun> runArg(const vntr_value* args, uint32_t n) {
    uint64_t h = handleArg(args, n, 0);
    return h ? std::make_shared<TestRun>(h, false) : nullptr;
}

// Argument 1 carries the message box, and only the two message-box handlers read it. As with
// runArg, a zero handle yields null and a nonzero one yields a non-owning proxy.
std::shared_ptr<MessageBox> boxArg(const vntr_value* args, uint32_t n) {
    uint64_t h = handleArg(args, n, 1);
    return h ? std::make_shared<MessageBox>(h, false) : nullptr;
}

// A null name is shown as "(none)". The engine gets no error back, so an unknown name is visible
// only in the debug log.
void unknown(const char* handler) {
    LOG().debug(std::string("The engine called the unknown observer handler ") + (handler ? handler : "(none)") + ".");
}
}  // namespace

// The lambda captures the table by value, so the caller's ScriptObserverClass may go out of scope
// once this returns.
void registerScriptObserver(const ScriptObserverClass& c) {
    setObserverReceiver(omrelEngine(), VNTR_OBSERVER_SCRIPT, [c](const char* h, const vntr_value* args, uint32_t n) {
        // is() rejects a null name, so a null name falls through every branch to unknown().
        // handleMissingItemForTestRun is the only script handler given an argument, text argument
        // 0.
        if (is(h, "handleTestProgressMessage")) c.handleTestProgressMessage();
        else if (is(h, "handleScriptStart")) c.handleScriptStart();
        else if (is(h, "handleScriptMaxTimeExceeded")) c.handleScriptMaxTimeExceeded();
        else if (is(h, "handleScriptFinished")) c.handleScriptFinished();
        else if (is(h, "handleScriptFinalSummary")) c.handleScriptFinalSummary();
        else if (is(h, "handleScriptEvent")) c.handleScriptEvent();
        else if (is(h, "handleScriptAborting")) c.handleScriptAborting();
        else if (is(h, "handleScriptAborted")) c.handleScriptAborted();
        else if (is(h, "handleMissingItemForTestRun")) c.handleMissingItemForTestRun(textArg(args, n, 0));
        else if (is(h, "handleEngineShutDown")) c.handleEngineShutDown();
        else unknown(h);
    });
}

// The table is copied into the receiver here too.
void registerTestRunObserver(const TestRunObserverClass& c) {
    // Every run handler gets argument 0 as its run. The two message-box handlers also get argument
    // 1 as the box.
    setObserverReceiver(omrelEngine(), VNTR_OBSERVER_TESTRUN, [c](const char* h, const vntr_value* args, uint32_t n) {
        if (is(h, "handleTestEvent")) c.handleTestEvent(runArg(args, n));
        else if (is(h, "handleTestPercentComplete")) c.handleTestPercentComplete(runArg(args, n));
        else if (is(h, "handleTestProgressMessage")) c.handleTestProgressMessage(runArg(args, n));
        else if (is(h, "handleTestingStart")) c.handleTestingStart(runArg(args, n));
        else if (is(h, "handleTestingFinished")) c.handleTestingFinished(runArg(args, n));
        else if (is(h, "handleTestingAborting")) c.handleTestingAborting(runArg(args, n));
        else if (is(h, "handleTestingAborted")) c.handleTestingAborted(runArg(args, n));
        else if (is(h, "handleMessageBox")) c.handleMessageBox(runArg(args, n), boxArg(args, n));
        else if (is(h, "handleMessageBoxAbort")) c.handleMessageBoxAbort(runArg(args, n), boxArg(args, n));
        else unknown(h);
    });
}

}  // namespace vntrinc::omrelbind
