/*
 * Drives an engine test script through one proxy, and every call passes this proxy's handle to the
 * engine entry of the matching name, so the engine holds all the script's state. Editing calls add
 * or remove tests, test sets and match parameters, and the first/next pairs step through the
 * script's contents. run and the abort calls control execution, while getters and setters forward
 * limits and timings. Results come back as new proxies, all non-owning for runs, sets, parameters,
 * state and result.
 */
#include "Script.h"

#include "Device.h"
#include "Test.h"
#include "TestResult.h"
#include "TestRun.h"
#include "ProxyResults.h"
#include "TestMatchParameter.h"
#include "TestSet.h"
#include "TestState.h"

namespace vntrinc::omrelbind {

using namespace bindings;

namespace {
// Runs belong to the script, so each one is wrapped without ownership. A handle of 0 gives null
// rather than a proxy.
std::shared_ptr<TestRun> keptRun(uint64_t h) { return h ? std::make_shared<TestRun>(h, false) : nullptr; }
}  // namespace

Script::~Script() { release(); }

// Only this handle goes to releaseOnce with the ownership flag. Proxies made by getInstance and
// run carry false.
void Script::release() { releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_Script")); }

// Each call makes a new non-owning proxy around the handle the engine returns, so two calls give
// distinct proxies.
std::shared_ptr<Script> Script::getInstance() {
    return std::make_shared<Script>(invoke(VNTR_OMREL_ENTRY("Script_getInstance")).handle(), false);
}

// The path is sent as text, and the engine reads the file. loadFromString passes the script text
// itself instead.
void Script::load(const std::string& path) { invoke(VNTR_OMREL_ENTRY("Script_load"), {H(cPtr), S(path)}); }

void Script::loadFromString(const std::string& text) {
    invoke(VNTR_OMREL_ENTRY("Script_loadFromString"), {H(cPtr), S(text)});
}
void Script::save(const std::string& path) const { invoke(VNTR_OMREL_ENTRY("Script_save"), {H(cPtr), S(path)}); }

void Script::clear() { invoke(VNTR_OMREL_ENTRY("Script_clear"), {H(cPtr)}); }

// Adds the test for one device at a position within a group and returns the run the engine
// reports. The result is null when the engine returns handle 0, and a null test or device is sent
// as handle 0.
std::shared_ptr<TestRun> Script::add(const std::shared_ptr<Test>& test, const std::shared_ptr<Device>& device,
                                     int64_t position, int64_t group) {
    return keptRun(invoke(VNTR_OMREL_ENTRY("Script_add"),
                          {H(cPtr), H(Test::getCPtr(test)), H(Device::getCPtr(device)), I(position), I(group)})
                       .handle());
}

// This overload takes no device and uses a separate engine entry, and it gives the caller no run
// back.
void Script::add(const std::shared_ptr<Test>& test, int64_t position, int64_t group) {
    invoke(VNTR_OMREL_ENTRY("Script_addTest"), {H(cPtr), H(Test::getCPtr(test)), I(position), I(group)});
}
void Script::addTestSet(const std::shared_ptr<TestSet>& set, int64_t position) {
    invoke(VNTR_OMREL_ENTRY("Script_addTestSet"), {H(cPtr), H(TestSet::getCPtr(set)), I(position)});
}
void Script::removeTestSet(const std::shared_ptr<TestSet>& set) {
    invoke(VNTR_OMREL_ENTRY("Script_removeTestSet"), {H(cPtr), H(TestSet::getCPtr(set))});
}
// Removal is keyed by a guid string rather than a proxy handle.
void Script::remove(const std::string& guid) { invoke(VNTR_OMREL_ENTRY("Script_remove"), {H(cPtr), S(guid)}); }
void Script::addTestMatchParameter(const std::shared_ptr<TestMatchParameter>& p) {
    invoke(VNTR_OMREL_ENTRY("Script_addTestMatchParameter"), {H(cPtr), H(TestMatchParameter::getCPtr(p))});
}
void Script::removeTestMatchParameter(const std::shared_ptr<TestMatchParameter>& p) {
    invoke(VNTR_OMREL_ENTRY("Script_removeTestMatchParameter"), {H(cPtr), H(TestMatchParameter::getCPtr(p))});
}
// The proxy holds no cursor, so the engine keeps the walk's position: first restarts it and next
// continues it. Handle 0 comes back as null.
std::shared_ptr<TestMatchParameter> Script::firstTestMatchParameter() {
    return pointerResult<TestMatchParameter>(invoke(VNTR_OMREL_ENTRY("Script_firstTestMatchParameter"), {H(cPtr)}).handle());
}
std::shared_ptr<TestMatchParameter> Script::nextTestMatchParameter() {
    return pointerResult<TestMatchParameter>(invoke(VNTR_OMREL_ENTRY("Script_nextTestMatchParameter"), {H(cPtr)}).handle());
}
// Test sets follow the same first/next pattern, with null for handle 0.
std::shared_ptr<TestSet> Script::firstTestSet() {
    return pointerResult<TestSet>(invoke(VNTR_OMREL_ENTRY("Script_firstTestSet"), {H(cPtr)}).handle());
}
std::shared_ptr<TestSet> Script::nextTestSet() {
    return pointerResult<TestSet>(invoke(VNTR_OMREL_ENTRY("Script_nextTestSet"), {H(cPtr)}).handle());
}

// Runs are walked the same way, but through keptRun, which gives non-owning proxies or null.
std::shared_ptr<TestRun> Script::firstTestRun() { return keptRun(invoke(VNTR_OMREL_ENTRY("Script_firstTestRun"), {H(cPtr)}).handle()); }
std::shared_ptr<TestRun> Script::nextTestRun() { return keptRun(invoke(VNTR_OMREL_ENTRY("Script_nextTestRun"), {H(cPtr)}).handle()); }
// Returns the run the engine reports as executing, or null when it gives handle 0.
std::shared_ptr<TestRun> Script::currentRunningTestRun() const {
    return keptRun(invoke(VNTR_OMREL_ENTRY("Script_currentRunningTestRun"), {H(cPtr)}).handle());
}

// Returns the finished run the engine reports, wrapped like the other runs, so null stands for
// handle 0.
std::shared_ptr<TestRun> Script::finishedTest() const {
    return keptRun(invoke(VNTR_OMREL_ENTRY("Script_finishedTest"), {H(cPtr)}).handle());
}

// The returned handle is wrapped as a new non-owning Script proxy, distinct from this proxy even
// when it names the same engine object.
std::shared_ptr<Script> Script::run() {
    return std::make_shared<Script>(invoke(VNTR_OMREL_ENTRY("Script_run"), {H(cPtr)}).handle(), false);
}

// Each of these three forwards only this handle, and the engine decides how the script's state
// changes.
void Script::abort() { invoke(VNTR_OMREL_ENTRY("Script_abort"), {H(cPtr)}); }
void Script::aborted() { invoke(VNTR_OMREL_ENTRY("Script_aborted"), {H(cPtr)}); }
void Script::maxTimeReachs() { invoke(VNTR_OMREL_ENTRY("Script_maxTimeReachs"), {H(cPtr)}); }

std::string Script::description() const { return invoke(VNTR_OMREL_ENTRY("Script_description"), {H(cPtr)}).str(); }
void Script::setDescription(const std::string& text) {
    invoke(VNTR_OMREL_ENTRY("Script_setDescription"), {H(cPtr), S(text)});
}
// Counts and limits travel as 64-bit integers in both directions, unchanged.
int64_t Script::errorCount() const { return invoke(VNTR_OMREL_ENTRY("Script_errorCount"), {H(cPtr)}).integer(); }
int64_t Script::errorLimit() const { return invoke(VNTR_OMREL_ENTRY("Script_errorLimit"), {H(cPtr)}).integer(); }
void Script::setErrorLimit(int64_t limit) { invoke(VNTR_OMREL_ENTRY("Script_setErrorLimit"), {H(cPtr), I(limit)}); }
// currentPass is forwarded as a boolean, and the engine chooses the span it measures.
int64_t Script::elapsedTimeInMilliseconds(bool currentPass) const {
    return invoke(VNTR_OMREL_ENTRY("Script_elapsedTimeInMilliseconds"), {H(cPtr), B(currentPass)}).integer();
}
bool Script::msgBoxSupported() const { return invoke(VNTR_OMREL_ENTRY("Script_msgBoxSupported"), {H(cPtr)}).boolean(); }
void Script::setMsgBoxSupported(bool supported) {
    invoke(VNTR_OMREL_ENTRY("Script_setMsgBoxSupported"), {H(cPtr), B(supported)});
}
int64_t Script::minTimePerTestInSeconds() const {
    return invoke(VNTR_OMREL_ENTRY("Script_minTimePerTestInSeconds"), {H(cPtr)}).integer();
}
void Script::setMinTimePerTestInSeconds(int64_t seconds) {
    invoke(VNTR_OMREL_ENTRY("Script_setMinTimePerTestInSeconds"), {H(cPtr), I(seconds)});
}

// This is wrapped directly rather than through pointerResult, so a non-owning proxy comes back
// even for handle 0; result does the same.
std::shared_ptr<TestState> Script::state() const {
    return std::make_shared<TestState>(invoke(VNTR_OMREL_ENTRY("Script_state"), {H(cPtr)}).handle(), false);
}
std::shared_ptr<TestResult> Script::result() const {
    return std::make_shared<TestResult>(invoke(VNTR_OMREL_ENTRY("Script_result"), {H(cPtr)}).handle(), false);
}
std::string Script::scriptStateStr() const { return invoke(VNTR_OMREL_ENTRY("Script_scriptStateStr"), {H(cPtr)}).str(); }
// The engine's integer is narrowed to 32 bits by static_cast.
int32_t Script::percentComplete() const {
    return static_cast<int32_t>(invoke(VNTR_OMREL_ENTRY("Script_percentComplete"), {H(cPtr)}).integer());
}
// passes and its setter forward the count unchanged; no range is checked here.
int64_t Script::passes() const { return invoke(VNTR_OMREL_ENTRY("Script_passes"), {H(cPtr)}).integer(); }
void Script::setPasses(int64_t passes) { invoke(VNTR_OMREL_ENTRY("Script_setPasses"), {H(cPtr), I(passes)}); }
int64_t Script::maxTimePerPassInSeconds() const {
    return invoke(VNTR_OMREL_ENTRY("Script_maxTimePerPassInSeconds"), {H(cPtr)}).integer();
}
void Script::setMaxTimePerPassInSeconds(int64_t seconds) {
    invoke(VNTR_OMREL_ENTRY("Script_setMaxTimePerPassInSeconds"), {H(cPtr), I(seconds)});
}
int64_t Script::maxTimePerTestInSeconds() const {
    return invoke(VNTR_OMREL_ENTRY("Script_maxTimePerTestInSeconds"), {H(cPtr)}).integer();
}
void Script::setMaxTimePerTestInSeconds(int64_t seconds) {
    invoke(VNTR_OMREL_ENTRY("Script_setMaxTimePerTestInSeconds"), {H(cPtr), I(seconds)});
}

// A null observer is sent as handle 0, and the engine keeps the observer without this proxy taking
// ownership.
void Script::registerScriptObserver(const std::shared_ptr<Handle_omrel5__ScriptObserver>& observer) {
    invoke(VNTR_OMREL_ENTRY("Script_registerScriptObserver"), {H(cPtr), H(Handle_omrel5__ScriptObserver::getCPtr(observer))});
}
void Script::registerTestRunObserver(const std::shared_ptr<Handle_omrel5__TestRunObserver>& observer) {
    invoke(VNTR_OMREL_ENTRY("Script_registerTestRunObserver"), {H(cPtr), H(Handle_omrel5__TestRunObserver::getCPtr(observer))});
}

// These are asked of the engine on every call and never cached, unlike omrelbindConstants, so each
// call needs the engine loaded.
int64_t Script::AT_THE_END() { return invoke(VNTR_OMREL_ENTRY("Script_AT_THE_END")).integer(); }
int64_t Script::NOT_IN_PAR_GROUP() { return invoke(VNTR_OMREL_ENTRY("Script_NOT_IN_PAR_GROUP")).integer(); }
int64_t Script::NOT_SET_YET() { return invoke(VNTR_OMREL_ENTRY("Script_NOT_SET_YET")).integer(); }
// The state names are engine strings fetched fresh on each call, comparable as text with
// scriptStateStr's result.
std::string Script::SCRIPT_STATE() { return invoke(VNTR_OMREL_ENTRY("Script_SCRIPT_STATE")).str(); }
std::string Script::SCRIPT_STATE_IDLE() { return invoke(VNTR_OMREL_ENTRY("Script_SCRIPT_STATE_IDLE")).str(); }
std::string Script::SCRIPT_STATE_RUNNING() { return invoke(VNTR_OMREL_ENTRY("Script_SCRIPT_STATE_RUNNING")).str(); }
std::string Script::SCRIPT_STATE_MAXTIME_EXCEEDED() {
    return invoke(VNTR_OMREL_ENTRY("Script_SCRIPT_STATE_MAXTIME_EXCEEDED")).str();
}
std::string Script::SCRIPT_STATE_ABORTING() { return invoke(VNTR_OMREL_ENTRY("Script_SCRIPT_STATE_ABORTING")).str(); }
std::string Script::SCRIPT_STATE_ABORTED() { return invoke(VNTR_OMREL_ENTRY("Script_SCRIPT_STATE_ABORTED")).str(); }
std::string Script::SCRIPT_STATE_FINISHED() { return invoke(VNTR_OMREL_ENTRY("Script_SCRIPT_STATE_FINISHED")).str(); }

}  // namespace vntrinc::omrelbind
