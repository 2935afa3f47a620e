#include "TestRun.h"

#include "Device.h"
#include "Test.h"
#include "TestResult.h"
#include "TestRunEvent.h"
#include "TestState.h"

namespace vntrinc::omrelbind {

using namespace bindings;

TestRun::TestRun(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("TestRunToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

TestRun::~TestRun() { TestRun::release(); }

void TestRun::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_TestRun"));
    ApiWrapper::release();
}

std::string TestRun::guid() const { return invoke(VNTR_OMREL_ENTRY("TestRun_guid"), {H(cPtr)}).str(); }

std::shared_ptr<Test> TestRun::test() const {
    uint64_t h = invoke(VNTR_OMREL_ENTRY("TestRun_test"), {H(cPtr)}).handle();
    return h ? std::make_shared<Test>(h, false) : nullptr;
}

std::shared_ptr<Device> TestRun::device() const {
    uint64_t h = invoke(VNTR_OMREL_ENTRY("TestRun_device"), {H(cPtr)}).handle();
    return h ? std::make_shared<Device>(h, false) : nullptr;
}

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

std::shared_ptr<TestRunEvent> TestRun::nextEvent() const {
    uint64_t h = invoke(VNTR_OMREL_ENTRY("TestRun_nextEvent"), {H(cPtr)}).handle();
    return h ? std::make_shared<TestRunEvent>(h, false) : nullptr;
}

}  // namespace vntrinc::omrelbind
