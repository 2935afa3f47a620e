#pragma once
// One test on one device within the engine's script (kept by the engine). Every read asks the
// engine again, so a later call can give a newer answer while the run executes.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class Device;
class Test;
class TestResult;
class TestRunEvent;
class TestState;

class TestRun : public ApiWrapper {
public:
    TestRun(uint64_t cPtr, bool cMemoryOwn);
    ~TestRun() override;
    void release() override;

    std::string guid() const;
    std::shared_ptr<Test> test() const;
    std::shared_ptr<Device> device() const;
    std::shared_ptr<TestResult> result() const;  // owned copy of the current result
    std::shared_ptr<TestState> state() const;    // owned copy of the current state
    int64_t percentComplete() const;
    std::string progressInformation() const;
    int64_t currentPass() const;
    // The next event the run reported and nobody has taken yet; none when there is no more.
    std::shared_ptr<TestRunEvent> nextEvent() const;

    static uint64_t getCPtr(const TestRun* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<TestRun>& p) { return getCPtr(p.get()); }

private:
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
