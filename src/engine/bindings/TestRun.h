#pragma once
// One test on one device within the engine's script (kept by the engine). Every read asks the
// engine again, so a later call can give a newer answer while the run executes.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"
#include "OpaqueHandles.h"

namespace vntrinc::omrelbind {

class Device;
class Test;
class TestResult;
class TestRunEvent;
class TestState;
class TestSet;
class MessageBox;
class TestParameter;

class TestRun : public ApiWrapper {
public:
    TestRun(uint64_t cPtr, bool cMemoryOwn);
    // New engine runs outside the script, owned: without test and device; of a test on a device;
    // of the same test and device as the run an implementation object names.
    TestRun();
    TestRun(const std::shared_ptr<Test>& test, const std::shared_ptr<Device>& device);
    explicit TestRun(const std::shared_ptr<Handle_vnt__TestRunImp>& imp);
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
    void setCurrentPass(int64_t pass);
    // Executes this run alone, as a script of its own, and returns when it has ended; fails while
    // the script runs. abort() aborts the script while this run executes.
    std::shared_ptr<TestRun> run();
    void abort();
    // Its parameters (those of its script file's or test set's), each a view by key; a key is
    // found ignoring case.
    std::shared_ptr<TestParameter> firstParameter();
    std::shared_ptr<TestParameter> nextParameter();
    std::shared_ptr<TestParameter> parameter(const std::string& key);
    // The run's questions not taken yet, oldest first; addMessageBox queues one more.
    std::shared_ptr<MessageBox> nextMessageBox();
    void addMessageBox(const std::shared_ptr<MessageBox>& box);
    // The test set it belongs to while that set is in the script.
    std::shared_ptr<TestSet> testSet() const;
    void setTestSet(const std::shared_ptr<TestSet>& set);
    void setState(const std::shared_ptr<TestState>& state);
    // Takes over the other run's state, result, percent, progress text and pass.
    void update(const std::shared_ptr<TestRun>& other);
    // Error events of its execution; at the limit (0: none) it ends as failed.
    int64_t errorCount() const;
    int64_t errorLimit() const;
    void setErrorLimit(int64_t limit);
    // Its own minimum and maximum time in seconds; 0 leaves the script's.
    int64_t minTime() const;
    void setMinTime(int64_t seconds);
    int64_t maxTime() const;
    void setMaxTime(int64_t seconds);
    // Milliseconds, or whole seconds without the flag; 0 before it started.
    int64_t elapsedTime(bool inMilliseconds) const;
    bool msgBoxSupported() const;
    void setMsgBoxSupported(bool supported);
    // The process that executes it: its module program, or the engine's own; 0 before it started.
    int64_t clientPID() const;
    // An observer object of this run alone, called after the observers of every run; the clear
    // removes this run's own.
    void registerTestRunObserver(const std::shared_ptr<Handle_omrel5__TestRunObserver>& observer);
    void clearAllObservers();
    std::shared_ptr<Handle_vnt__TestRunImp> getImp() const;
    // Detail 0: the guid; 1 adds test and device; 2 adds state, result and percent.
    std::string toString(int64_t detail, bool flag) const;

    static uint64_t getCPtr(const TestRun* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<TestRun>& p) { return getCPtr(p.get()); }

private:
    void wrap(uint64_t handle, bool owns);
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
