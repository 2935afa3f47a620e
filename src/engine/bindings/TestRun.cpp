/*
 * Proxies one engine test run. Each constructor creates or adopts an engine handle, and wrap
 * registers it with the ApiWrapper base. After that, every getter, setter and action forwards cPtr
 * plus its arguments to a named engine entry and converts the reply. The wrapper holds no field
 * besides cPtr, so iteration positions and queues live in the engine. Returned objects differ in
 * ownership: result and state are owned, test, device and nextEvent are non-owning proxies or
 * null, and the rest pass through pointerResult.
 */
#include "TestRun.h"

#include "Device.h"
#include "Test.h"
#include "TestResult.h"
#include "MessageBox.h"
#include "ProxyResults.h"
#include "TestRunEvent.h"
#include "TestParameter.h"
#include "TestSet.h"
#include "TestState.h"

namespace vntrinc::omrelbind {

using namespace bindings;

TestRun::TestRun(uint64_t handle, bool owns) { wrap(handle, owns); }
TestRun::TestRun() { wrap(invoke(VNTR_OMREL_ENTRY("new_TestRun_0")).handle(), true); }
// A null test or device reaches the engine as handle 0, since getCPtr maps an empty pointer to 0.
TestRun::TestRun(const std::shared_ptr<Test>& test, const std::shared_ptr<Device>& device) {
    wrap(invoke(VNTR_OMREL_ENTRY("new_TestRun_1"), {H(Test::getCPtr(test)), H(Device::getCPtr(device))}).handle(), true);
}
TestRun::TestRun(const std::shared_ptr<Handle_vnt__TestRunImp>& imp) {
    wrap(invoke(VNTR_OMREL_ENTRY("new_TestRun_2"), {H(Handle_vnt__TestRunImp::getCPtr(imp))}).handle(), true);
}

// The base is given a handle from the engine's conversion entry together with the ownership flag,
// while cPtr keeps the original handle that every TestRun entry receives.
void TestRun::wrap(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("TestRunToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

// The qualified call runs this class's release, which frees the TestRun handle and then the
// base's.
TestRun::~TestRun() { TestRun::release(); }

void TestRun::release() {
    // releaseOnce gets the handle, the ownership flag and the delete entry; the base release
    // follows so the base's own handle is handled too.
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_TestRun"));
    ApiWrapper::release();
}

std::string TestRun::guid() const { return invoke(VNTR_OMREL_ENTRY("TestRun_guid"), {H(cPtr)}).str(); }

// A zero handle becomes nullptr; otherwise the proxy does not own the test, so dropping it leaves
// the engine's test alone.
std::shared_ptr<Test> TestRun::test() const {
    uint64_t h = invoke(VNTR_OMREL_ENTRY("TestRun_test"), {H(cPtr)}).handle();
    return h ? std::make_shared<Test>(h, false) : nullptr;
}

std::shared_ptr<Device> TestRun::device() const {
    uint64_t h = invoke(VNTR_OMREL_ENTRY("TestRun_device"), {H(cPtr)}).handle();
    return h ? std::make_shared<Device>(h, false) : nullptr;
}

// The returned proxy owns the handle and releases it with itself; unlike test(), no zero check is
// made here.
std::shared_ptr<TestResult> TestRun::result() const {
    return std::make_shared<TestResult>(invoke(VNTR_OMREL_ENTRY("TestRun_result"), {H(cPtr)}).handle(), true);
}

std::shared_ptr<TestState> TestRun::state() const {
    return std::make_shared<TestState>(invoke(VNTR_OMREL_ENTRY("TestRun_state"), {H(cPtr)}).handle(), true);
}

int64_t TestRun::percentComplete() const { return invoke(VNTR_OMREL_ENTRY("TestRun_percentComplete"), {H(cPtr)}).integer(); }

std::string TestRun::progressInformation() const {
    return invoke(VNTR_OMREL_ENTRY("TestRun_progressInformation"), {H(cPtr)}).str();
}

int64_t TestRun::currentPass() const { return invoke(VNTR_OMREL_ENTRY("TestRun_currentPass"), {H(cPtr)}).integer(); }

// A zero handle, meaning no event is left, becomes nullptr; a returned event is not owned by the
// proxy.
std::shared_ptr<TestRunEvent> TestRun::nextEvent() const {
    uint64_t h = invoke(VNTR_OMREL_ENTRY("TestRun_nextEvent"), {H(cPtr)}).handle();
    return h ? std::make_shared<TestRunEvent>(h, false) : nullptr;
}

void TestRun::setCurrentPass(int64_t pass) { invoke(VNTR_OMREL_ENTRY("TestRun_setCurrentPass"), {H(cPtr), I(pass)}); }
std::shared_ptr<TestRun> TestRun::run() {
    return pointerResult<TestRun>(invoke(VNTR_OMREL_ENTRY("TestRun_run"), {H(cPtr)}).handle());
}
void TestRun::abort() { invoke(VNTR_OMREL_ENTRY("TestRun_abort"), {H(cPtr)}); }

// The wrapper keeps no cursor, so the position that nextParameter continues from lives in the
// engine; call this first to start the walk.
std::shared_ptr<TestParameter> TestRun::firstParameter() {
    return pointerResult<TestParameter>(invoke(VNTR_OMREL_ENTRY("TestRun_firstParameter"), {H(cPtr)}).handle());
}
std::shared_ptr<TestParameter> TestRun::nextParameter() {
    return pointerResult<TestParameter>(invoke(VNTR_OMREL_ENTRY("TestRun_nextParameter"), {H(cPtr)}).handle());
}
// The key goes to the engine as plain text; the lookup and its case handling happen engine-side.
std::shared_ptr<TestParameter> TestRun::parameter(const std::string& key) {
    return pointerResult<TestParameter>(invoke(VNTR_OMREL_ENTRY("TestRun_parameter"), {H(cPtr), S(key)}).handle());
}
// Uses the same engine-held position as the other walks, but has no first call: each call just
// asks for the next box.
std::shared_ptr<MessageBox> TestRun::nextMessageBox() {
    return pointerResult<MessageBox>(invoke(VNTR_OMREL_ENTRY("TestRun_nextMessageBox"), {H(cPtr)}).handle());
}
void TestRun::addMessageBox(const std::shared_ptr<MessageBox>& box) {
    invoke(VNTR_OMREL_ENTRY("TestRun_addMessageBox"), {H(cPtr), H(MessageBox::getCPtr(box))});
}
std::shared_ptr<TestSet> TestRun::testSet() const {
    return pointerResult<TestSet>(invoke(VNTR_OMREL_ENTRY("TestRun_testSet"), {H(cPtr)}).handle());
}
void TestRun::setTestSet(const std::shared_ptr<TestSet>& set) {
    invoke(VNTR_OMREL_ENTRY("TestRun_setTestSet"), {H(cPtr), H(TestSet::getCPtr(set))});
}
void TestRun::setState(const std::shared_ptr<TestState>& state) {
    invoke(VNTR_OMREL_ENTRY("TestRun_setState"), {H(cPtr), H(TestState::getCPtr(state))});
}
// Passes the other run's handle; an empty pointer is sent as 0.
void TestRun::update(const std::shared_ptr<TestRun>& other) {
    invoke(VNTR_OMREL_ENTRY("TestRun_update"), {H(cPtr), H(getCPtr(other))});
}
int64_t TestRun::errorCount() const { return invoke(VNTR_OMREL_ENTRY("TestRun_errorCount"), {H(cPtr)}).integer(); }
int64_t TestRun::errorLimit() const { return invoke(VNTR_OMREL_ENTRY("TestRun_errorLimit"), {H(cPtr)}).integer(); }
void TestRun::setErrorLimit(int64_t limit) { invoke(VNTR_OMREL_ENTRY("TestRun_setErrorLimit"), {H(cPtr), I(limit)}); }
int64_t TestRun::minTime() const { return invoke(VNTR_OMREL_ENTRY("TestRun_minTime"), {H(cPtr)}).integer(); }
void TestRun::setMinTime(int64_t seconds) { invoke(VNTR_OMREL_ENTRY("TestRun_setMinTime"), {H(cPtr), I(seconds)}); }
int64_t TestRun::maxTime() const { return invoke(VNTR_OMREL_ENTRY("TestRun_maxTime"), {H(cPtr)}).integer(); }
void TestRun::setMaxTime(int64_t seconds) { invoke(VNTR_OMREL_ENTRY("TestRun_setMaxTime"), {H(cPtr), I(seconds)}); }
// The flag is forwarded as a boolean argument and selects the unit of the returned integer.
int64_t TestRun::elapsedTime(bool inMilliseconds) const {
    return invoke(VNTR_OMREL_ENTRY("TestRun_elapsedTime"), {H(cPtr), B(inMilliseconds)}).integer();
}
bool TestRun::msgBoxSupported() const { return invoke(VNTR_OMREL_ENTRY("TestRun_msgBoxSupported"), {H(cPtr)}).boolean(); }
void TestRun::setMsgBoxSupported(bool supported) {
    invoke(VNTR_OMREL_ENTRY("TestRun_setMsgBoxSupported"), {H(cPtr), B(supported)});
}
int64_t TestRun::clientPID() const { return invoke(VNTR_OMREL_ENTRY("TestRun_clientPID"), {H(cPtr)}).integer(); }
void TestRun::registerTestRunObserver(const std::shared_ptr<Handle_omrel5__TestRunObserver>& observer) {
    invoke(VNTR_OMREL_ENTRY("TestRun_registerTestRunObserver"), {H(cPtr), H(Handle_omrel5__TestRunObserver::getCPtr(observer))});
}
void TestRun::clearAllObservers() { invoke(VNTR_OMREL_ENTRY("TestRun_clearAllObservers"), {H(cPtr)}); }
std::shared_ptr<Handle_vnt__TestRunImp> TestRun::getImp() const {
    return pointerResult<Handle_vnt__TestRunImp>(invoke(VNTR_OMREL_ENTRY("TestRun_getImp"), {H(cPtr)}).handle());
}
// Both arguments go straight to the engine without any check here.
std::string TestRun::toString(int64_t detail, bool flag) const {
    return invoke(VNTR_OMREL_ENTRY("TestRun_toString"), {H(cPtr), I(detail), B(flag)}).str();
}

}  // namespace vntrinc::omrelbind
