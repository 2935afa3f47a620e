/*
 * Proxies an engine test-result value. Each constructor ends in wrap, which registers the handle
 * with the ApiWrapper base and keeps it in cPtr. Every query then forwards cPtr to an engine
 * entry. Only the two creating constructors own what they wrap; operatorAssign and the generated
 * named-constant factories hand back non-owning proxies.
 */
#include "TestResult.h"

namespace vntrinc::omrelbind {

using namespace bindings;

TestResult::TestResult(uint64_t handle, bool owns) { wrap(handle, owns); }
// Starts a fresh base instead of copying other's, then asks the engine for a new value copied from
// other's handle, which this proxy owns.
TestResult::TestResult(const TestResult& other) : ApiWrapper() {
    wrap(invoke(VNTR_OMREL_ENTRY("new_TestResult_0"), {H(other.cPtr)}).handle(), true);
}
TestResult::TestResult(const std::string& name, int32_t value) {
    wrap(invoke(VNTR_OMREL_ENTRY("new_TestResult_1"), {S(name), I(value)}).handle(), true);
}

void TestResult::wrap(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("TestResultToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

TestResult::~TestResult() { TestResult::release(); }

void TestResult::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_TestResult"));
    ApiWrapper::release();
}

int64_t TestResult::value() const { return invoke(VNTR_OMREL_ENTRY("TestResult_value"), {H(cPtr)}).integer(); }

std::string TestResult::toString() const { return invoke(VNTR_OMREL_ENTRY("TestResult_toString"), {H(cPtr)}).str(); }

bool TestResult::operatorEquals(const std::shared_ptr<TestResult>& other) const {
    return invoke(VNTR_OMREL_ENTRY("TestResult_operatorEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}
bool TestResult::operatorNotEquals(const std::shared_ptr<TestResult>& other) const {
    return invoke(VNTR_OMREL_ENTRY("TestResult_operatorNotEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}
std::shared_ptr<TestResult> TestResult::operatorAssign(const std::shared_ptr<TestResult>& other) {
    // The proxy is not owning, so dropping the returned pointer leaves the receiver's engine value
    // in place.
    return std::make_shared<TestResult>(invoke(VNTR_OMREL_ENTRY("TestResult_operatorAssign"), {H(cPtr), H(getCPtr(other))}).handle(), false);
}

// Each entry in test_results.def expands to a static factory that calls entry TestResult_ plus the
// stringized name, with no arguments; the number argument is unused in this expansion.
#define VNTR_TEST_RESULT(name, number) \
    std::shared_ptr<TestResult> TestResult::name() { \
        return std::make_shared<TestResult>(invoke(VNTR_OMREL_ENTRY("TestResult_" #name)).handle(), false); \
    }
#include "vntr/test_results.def"

}  // namespace vntrinc::omrelbind
