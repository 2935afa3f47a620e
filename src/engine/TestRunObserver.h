#pragma once
// What the engine reports about each test run of its script, and the class whose static handlers
// the engine calls for it; like ScriptObserverSingleton, it passes each callback on to the one
// registered observer, copied before the call, and logs what fails.

#include <memory>

namespace vntrinc {

namespace omrelbind {
class MessageBox;
class TestRun;
}  // namespace omrelbind

class TestRunObserver {
public:
    using Run = std::shared_ptr<omrelbind::TestRun>;
    using Box = std::shared_ptr<omrelbind::MessageBox>;

    virtual ~TestRunObserver() = default;
    virtual void handleTestingStart(const Run& testRun) = 0;
    virtual void handleTestingFinished(const Run& testRun) = 0;
    virtual void handleTestingAborting(const Run& testRun) = 0;
    virtual void handleTestingAborted(const Run& testRun) = 0;
    virtual void handleTestProgressMessage(const Run& testRun) = 0;
    virtual void handleTestPercentComplete(const Run& testRun) = 0;
    virtual void handleTestEvent(const Run& testRun) = 0;
    virtual void handleMessageBoxAbort(const Run& testRun, const Box& messageBox) = 0;
    virtual void handleMessageBox(const Run& testRun, const Box& messageBox) = 0;
};

class TestRunObserverSingleton {
public:
    using Run = TestRunObserver::Run;
    using Box = TestRunObserver::Box;

    // The class's one instance; it holds no state.
    static TestRunObserverSingleton& getInstance();

    static void registerTestRunObserver(const std::shared_ptr<TestRunObserver>& observer);
    static void removeTestRunObserver();
    static std::shared_ptr<TestRunObserver> getObserver();

    static void handleTestingStart(const Run& testRun);
    static void handleTestingFinished(const Run& testRun);
    static void handleTestingAborting(const Run& testRun);
    static void handleTestingAborted(const Run& testRun);
    static void handleTestProgressMessage(const Run& testRun);
    static void handleTestPercentComplete(const Run& testRun);
    static void handleTestEvent(const Run& testRun);
    static void handleMessageBoxAbort(const Run& testRun, const Box& messageBox);
    static void handleMessageBox(const Run& testRun, const Box& messageBox);

private:
    TestRunObserverSingleton() = default;
};

}  // namespace vntrinc
