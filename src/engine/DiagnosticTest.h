#pragma once
// One test run of a script as the pages and the headless mode watch it. Every getter asks the
// engine again; nothing is cached.

#include <memory>
#include <string>

#include "AbstractDiagnosticAction.h"

namespace vntrinc {

namespace omrelbind {
class TestRun;
}

class TestScript;

class DiagnosticTest final : public AbstractDiagnosticAction {
public:
    // NullPointerException naming "testRun". The test refers to its script weakly: results pages
    // may keep a test after its script is gone.
    DiagnosticTest(const std::shared_ptr<omrelbind::TestRun>& testRun, const std::shared_ptr<TestScript>& parentScript);

    const std::shared_ptr<omrelbind::TestRun>& getNativeTestRun() const;
    std::shared_ptr<omrelbind::TestState> getTestState() const override;
    std::shared_ptr<omrelbind::TestResult> getTestResult() const override;
    std::string getTestProgressMessage() const override;
    // The run's percentage, not clamped: a value outside 0..100 is refused by the update.
    int32_t getPercentComplete() const override;
    // The localised name and description of the run's test.
    std::string getTestName() const;
    std::string getTestDescription() const;

protected:
    int64_t getCurrentPass() const override;

private:
    friend class TestScript;
    // The test's percent and state events, then its script's.
    void updateUpwards();

    std::shared_ptr<omrelbind::TestRun> nativeTestRun;
    std::weak_ptr<TestScript> parentScript;
};

}  // namespace vntrinc
