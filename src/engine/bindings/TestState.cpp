/*
 * Proxies an engine test-state value in the same pattern as the result proxy. wrap registers the
 * handle with the ApiWrapper base and keeps it in cPtr, and comparisons and assignment forward
 * both handles to engine entries. Only the copy constructor creates and owns a new value.
 */
#include "TestState.h"

namespace vntrinc::omrelbind {

using namespace bindings;

TestState::TestState(uint64_t handle, bool owns) { wrap(handle, owns); }
// Starts a fresh base instead of copying other's, then asks the engine for a new value copied from
// other's handle.
TestState::TestState(const TestState& other) : ApiWrapper() {
    wrap(invoke(VNTR_OMREL_ENTRY("new_TestState_0"), {H(other.cPtr)}).handle(), true);
}

void TestState::wrap(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("TestStateToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

TestState::~TestState() { TestState::release(); }

void TestState::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_TestState"));
    ApiWrapper::release();
}

int64_t TestState::value() const { return invoke(VNTR_OMREL_ENTRY("TestState_value"), {H(cPtr)}).integer(); }

std::string TestState::toString() const { return invoke(VNTR_OMREL_ENTRY("TestState_toString"), {H(cPtr)}).str(); }

bool TestState::operatorEquals(const std::shared_ptr<TestState>& other) const {
    return invoke(VNTR_OMREL_ENTRY("TestState_operatorEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}
bool TestState::operatorNotEquals(const std::shared_ptr<TestState>& other) const {
    return invoke(VNTR_OMREL_ENTRY("TestState_operatorNotEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}
std::shared_ptr<TestState> TestState::operatorAssign(const std::shared_ptr<TestState>& other) {
    // The proxy is not owning, so dropping the result leaves the receiver's engine value alive.
    return std::make_shared<TestState>(invoke(VNTR_OMREL_ENTRY("TestState_operatorAssign"), {H(cPtr), H(getCPtr(other))}).handle(), false);
}

// Each test_states.def entry becomes a static factory calling TestState_ plus the stringized name;
// the number argument is unused in this expansion.
#define VNTR_TEST_STATE(name, number) \
    std::shared_ptr<TestState> TestState::name() { \
        return std::make_shared<TestState>(invoke(VNTR_OMREL_ENTRY("TestState_" #name)).handle(), false); \
    }
#include "vntr/test_states.def"

}  // namespace vntrinc::omrelbind
