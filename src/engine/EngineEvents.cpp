/*
 * Constructors and getters of the engine events. Each goes through checked, which raises
 * NullPointerException through NullChecker for a missing argument and otherwise returns it, so one
 * call both checks and initialises a member. Getters check again before handing out stored
 * pointers. PercentChangeEvent instead checks the order and range of its two percentages.
 */
#include "EngineEvents.h"

#include "runtime/Exceptions.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

namespace {
// One helper serves both shared_ptr and optional arguments, whatever NullChecker::check accepts.
template <class T>
const T& checked(const char* name, const T& value) {
    NullChecker::check(name, value);
    return value;
}
}  // namespace

StateChangeEvent::StateChangeEvent(const std::shared_ptr<omrelbind::TestState>& state,
                                   const std::shared_ptr<omrelbind::TestResult>& result)
    : testState(checked("testState", state)), testResult(checked("testResult", result)) {}

const std::shared_ptr<omrelbind::TestState>& StateChangeEvent::getTestState() const {
    return checked("testState", testState);
}
const std::shared_ptr<omrelbind::TestResult>& StateChangeEvent::getTestResult() const {
    return checked("testResult", testResult);
}

PercentChangeEvent::PercentChangeEvent(int32_t oldValue, int32_t newValue) : oldPercent(oldValue), newPercent(newValue) {
    // The checks run in this order and the first failure is thrown: (50, 40) fails the order
    // check, (-5, 10) the old-below-0 check, and (90, 120) the new-above-100 check.
    if (newValue < oldValue)
        throw IllegalArgumentException(
            "The new percent must be greater than the old percent or equal to it: " + std::to_string(oldValue));
    if (oldValue < 0) throw IllegalArgumentException("The old percent cannot be less than 0: " + std::to_string(oldValue));
    if (oldValue > MAX_PERCENT)
        throw IllegalArgumentException("The old percent cannot be greater than 100: " + std::to_string(oldValue));
    if (newValue < 0) throw IllegalArgumentException("The new percent cannot be less than 0: " + std::to_string(newValue));
    if (newValue > MAX_PERCENT)
        throw IllegalArgumentException("The new percent cannot be greater than 100: " + std::to_string(newValue));
}

ProgressMessageEvent::ProgressMessageEvent(const std::optional<std::string>& testRunIfno)
    : testRunProgressInfo(*checked("testRunIfno", testRunIfno)) {}

MessageBoxEvent::MessageBoxEvent(const std::shared_ptr<omrelbind::TestRun>& tR,
                                 const std::shared_ptr<omrelbind::MessageBox>& mBox)
    : messageBox(checked("mBox", mBox)), testRun(checked("tR", tR)) {}

const std::shared_ptr<omrelbind::TestRun>& MessageBoxEvent::getTestRun() const { return checked("testRun", testRun); }
const std::shared_ptr<omrelbind::MessageBox>& MessageBoxEvent::getNativeMessageBox() const {
    return checked("messageBox", messageBox);
}

EngineMsgEvent::EngineMsgEvent(const std::optional<std::string>& msg) : engineMsg(*checked("msg", msg)) {}

TestResultEvent::TestResultEvent(const std::shared_ptr<omrelbind::TestResult>& result)
    : testResult(checked("testResult", result)) {}

const std::shared_ptr<omrelbind::TestResult>& TestResultEvent::getTestResult() const {
    return checked("testResult", testResult);
}

// A missing action raises NullPointerException naming "action".
AbstractEngineEvent::AbstractEngineEvent(const std::shared_ptr<DiagnosticAction>& diagnosticAction)
    : action(checked("action", diagnosticAction)) {}

}  // namespace vntrinc
