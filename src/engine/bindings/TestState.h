#pragma once
// The state of a test run or of the script (engine value). The named constants are engine-held
// objects: each factory call gives a new proxy that does not own it; values compare with
// operatorEquals.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class TestState : public ApiWrapper {
public:
    TestState(uint64_t cPtr, bool cMemoryOwn);
    TestState() : TestState(0, false) {}  // no object
    // A new engine value, owned: a copy of another's value.
    TestState(const TestState& other);
    ~TestState() override;
    void release() override;

    int64_t value() const;
    std::string toString() const;
    bool operatorEquals(const std::shared_ptr<TestState>& other) const;
    bool operatorNotEquals(const std::shared_ptr<TestState>& other) const;
    // The receiver's engine value takes the other's; a proxy of the receiver's value, not owning
    // it. A named constant refuses (EngineFailedException).
    std::shared_ptr<TestState> operatorAssign(const std::shared_ptr<TestState>& other);

    static uint64_t getCPtr(const TestState* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<TestState>& p) { return getCPtr(p.get()); }

#define VNTR_TEST_STATE(name, number) static std::shared_ptr<TestState> name();
#include "vntr/test_states.def"

private:
    void wrap(uint64_t handle, bool owns);
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
