#pragma once
// The events that the engine client hands to its listeners: state, percent and progress-text
// changes of a diagnostic action, message-box requests, the enumeration's progress texts and test
// results. Fields never change after construction; a missing argument raises
// NullPointerException naming it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vntrinc {

namespace omrelbind {
class MessageBox;
class TestResult;
class TestRun;
class TestState;
}  // namespace omrelbind

class DiagnosticAction;

// The new state of a diagnostic action and its result at that moment.
class StateChangeEvent {
public:
    StateChangeEvent(const std::shared_ptr<omrelbind::TestState>& testState,
                     const std::shared_ptr<omrelbind::TestResult>& testResult);
    const std::shared_ptr<omrelbind::TestState>& getTestState() const;
    const std::shared_ptr<omrelbind::TestResult>& getTestResult() const;

private:
    std::shared_ptr<omrelbind::TestState> testState;
    std::shared_ptr<omrelbind::TestResult> testResult;
};

class PercentChangeEvent {
public:
    static constexpr int32_t MAX_PERCENT = 100;
    // IllegalArgumentException for a decreasing percentage or one outside 0..100, the first
    // failing check reported.
    PercentChangeEvent(int32_t oldPercent, int32_t newPercent);
    int32_t getOldPercent() const { return oldPercent; }
    int32_t getNewPercent() const { return newPercent; }

private:
    int32_t oldPercent;
    int32_t newPercent;
};

// The current progress text of a test run.
class ProgressMessageEvent {
public:
    explicit ProgressMessageEvent(const std::optional<std::string>& testRunIfno);
    const std::string& getTestProgressMessage() const { return testRunProgressInfo; }

private:
    std::string testRunProgressInfo;
};

// A question that a test run asks; the listener answers through the message box.
class MessageBoxEvent {
public:
    // Checks the message box ("mBox") before the test run ("tR").
    MessageBoxEvent(const std::shared_ptr<omrelbind::TestRun>& tR, const std::shared_ptr<omrelbind::MessageBox>& mBox);
    const std::shared_ptr<omrelbind::TestRun>& getTestRun() const;
    const std::shared_ptr<omrelbind::MessageBox>& getNativeMessageBox() const;

private:
    std::shared_ptr<omrelbind::MessageBox> messageBox;
    std::shared_ptr<omrelbind::TestRun> testRun;
};

// A progress text of the hardware enumeration.
class EngineMsgEvent {
public:
    explicit EngineMsgEvent(const std::optional<std::string>& msg);
    const std::string& getEngineMsg() const { return engineMsg; }

private:
    std::string engineMsg;
};

// Part of the listener family of diagnostic actions; nothing fires it.
class TestResultEvent {
public:
    explicit TestResultEvent(const std::shared_ptr<omrelbind::TestResult>& testResult);
    const std::shared_ptr<omrelbind::TestResult>& getTestResult() const;

private:
    std::shared_ptr<omrelbind::TestResult> testResult;
};

// An event about one diagnostic action; nothing derives from it or makes one.
class AbstractEngineEvent {
public:
    explicit AbstractEngineEvent(const std::shared_ptr<DiagnosticAction>& action);
    virtual ~AbstractEngineEvent() = default;
    const std::shared_ptr<DiagnosticAction>& getDiagnosticAction() const { return action; }

private:
    std::shared_ptr<DiagnosticAction> action;
};

}  // namespace vntrinc
