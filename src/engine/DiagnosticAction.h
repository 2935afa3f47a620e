#pragma once
// What the engine runs and the user watches: a whole script or one test run of it. The test-run
// pages and the headless mode see both through this face: six kinds of listener, and the
// engine's current state, result, progress text and percentage of the action.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngineListeners.h"

namespace vntrinc {

namespace omrelbind {
class TestResult;
class TestState;
}  // namespace omrelbind

class DiagnosticAction {
public:
    virtual ~DiagnosticAction() = default;

    virtual void removeTestResultListener(const std::shared_ptr<TestResultListener>& listener) = 0;
    virtual void removeStateChangeListener(const std::shared_ptr<StateChangeListener>& stateChangeListener) = 0;
    virtual void removeProgressMessageEventListener(
        const std::shared_ptr<ProgressMessageEventListener>& progressMessageEventListeners) = 0;
    virtual void removePercentChangeListener(const std::shared_ptr<PercentChangeListener>& listener) = 0;
    virtual void removeMessageEventListener(const std::shared_ptr<MessageEventListener>& listener) = 0;
    virtual void removeMessageBoxListener(const std::shared_ptr<MessageBoxListener>& messageBoxListener) = 0;
    virtual std::shared_ptr<omrelbind::TestState> getTestState() const = 0;
    virtual std::vector<std::shared_ptr<TestResultListener>> getTestResultListeners() const = 0;
    virtual std::shared_ptr<omrelbind::TestResult> getTestResult() const = 0;
    virtual std::string getTestProgressMessage() const = 0;
    virtual std::vector<std::shared_ptr<StateChangeListener>> getStateChangeListeners() const = 0;
    virtual std::vector<std::shared_ptr<ProgressMessageEventListener>> getProgressMessageEventListeners() const = 0;
    virtual int32_t getPercentComplete() const = 0;
    virtual std::vector<std::shared_ptr<PercentChangeListener>> getPercentChangeListeners() const = 0;
    virtual std::vector<std::shared_ptr<MessageEventListener>> getMessageEventListeners() const = 0;
    virtual std::vector<std::shared_ptr<MessageBoxListener>> getMessageBoxListeners() const = 0;
    virtual void addTestResultListener(const std::shared_ptr<TestResultListener>& listener) = 0;
    virtual void addStateChangeListener(const std::shared_ptr<StateChangeListener>& stateChangeListener) = 0;
    virtual void addProgressMessageEventListener(
        const std::shared_ptr<ProgressMessageEventListener>& progressMessageEventListeners) = 0;
    virtual void addPercentChangeListener(const std::shared_ptr<PercentChangeListener>& listener) = 0;
    virtual void addMessageEventListener(const std::shared_ptr<MessageEventListener>& listener) = 0;
    virtual void addMessageBoxListener(const std::shared_ptr<MessageBoxListener>& messageBoxListener) = 0;
};

}  // namespace vntrinc
