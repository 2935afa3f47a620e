#pragma once
// A test result (engine value). Its number is fixed in vntr/test_results.def and names the
// bundle text "TestResult." + number. The named constants are engine-held objects: each factory
// call gives a new proxy that does not own it; values compare with operatorEquals.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class TestResult : public ApiWrapper {
public:
    TestResult(uint64_t cPtr, bool cMemoryOwn);
    TestResult() : TestResult(0, false) {}  // no object
    // New engine values, owned: a copy of another's value; a result of a number, whose name
    // (when not empty) must be that number's (else EngineFailedException).
    TestResult(const TestResult& other);
    TestResult(const std::string& name, int32_t value);
    ~TestResult() override;
    void release() override;

    int64_t value() const;
    std::string toString() const;
    bool operatorEquals(const std::shared_ptr<TestResult>& other) const;
    bool operatorNotEquals(const std::shared_ptr<TestResult>& other) const;
    // The receiver's engine value takes the other's; a proxy of the receiver's value, not owning
    // it. A named constant refuses (EngineFailedException).
    std::shared_ptr<TestResult> operatorAssign(const std::shared_ptr<TestResult>& other);

    static uint64_t getCPtr(const TestResult* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<TestResult>& p) { return getCPtr(p.get()); }

#define VNTR_TEST_RESULT(name, number) static std::shared_ptr<TestResult> name();
#include "vntr/test_results.def"

private:
    void wrap(uint64_t handle, bool owns);
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
