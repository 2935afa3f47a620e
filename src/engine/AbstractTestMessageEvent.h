#pragma once
// The test message of one test run. It keeps the run alive, so a results page can still read it
// after a new script was made.

#include <memory>

#include "ITestMessageEvent.h"

namespace vntrinc {

namespace omrelbind {
class Device;
class Test;
class TestRun;
}  // namespace omrelbind

class AbstractTestMessageEvent : public ITestMessageEvent {
public:
    TimeStamp getTimeStamp() const override { return currentTimeStamp; }
    const std::shared_ptr<omrelbind::TestRun>& getTestRun() const { return testRun; }

    // The clock of new time stamps and of the event log's date; none: the system clock. Tests fix
    // it so that an event log compares byte for byte. May be called from any thread.
    using Clock = TimeStamp (*)();
    static void setClock(Clock clock);
    static TimeStamp now();

    // These four depend on the run alone (the event log reads them once per run): final.
    // The test's localised description for a test on an optical or CD drive, else its name.
    std::string getTestName() const final;
    // The guid of the test's module, "-" when the engine gives none.
    std::string getModuleName() const final;
    // The run's result value in decimal, "-" while the test is in progress.
    std::string getEngineExitCode() const final;
    std::string getDeviceName() const final;
    int64_t getCurrentPassCount() const override;

protected:
    // NullPointerException naming "testRun" when it is missing.
    explicit AbstractTestMessageEvent(const std::shared_ptr<omrelbind::TestRun>& testRun);

    // The run's device and test; IllegalStateException naming what the engine does not give.
    std::shared_ptr<omrelbind::Device> runDevice() const;
    std::shared_ptr<omrelbind::Test> runTest() const;

private:
    TimeStamp currentTimeStamp;
    std::shared_ptr<omrelbind::TestRun> testRun;
};

}  // namespace vntrinc
