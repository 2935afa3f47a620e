/*
 * Keeps six guarded listener lists and turns the engine's readings into change-only events. Add
 * and remove calls reject a null listener through checked and then edit the list. Every fire walks
 * a snapshot copy, so a callback may add or remove listeners. fireListeners and
 * fireTestProgressMessageListeners hold updateMutex while they compare the engine's percent, pass,
 * state or progress text with the value last reported, and they store the new value only after the
 * listeners have run.
 */
#include "AbstractDiagnosticAction.h"

#include "TestResult.h"
#include "TestState.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.abstraction.AbstractDiagnosticAction")

template <class L>
const std::shared_ptr<L>& checked(const char* name, const std::shared_ptr<L>& listener) {
    // Returns the same reference after the check, so add and remove take the checked listener in
    // one expression, and a null listener throws before any list lock is taken.
    NullChecker::check(name, listener);
    return listener;
}
}  // namespace

// lastTestState starts at the engine's undefined state rather than null, so the first update
// reports a state only when the engine's state differs from undefined.
AbstractDiagnosticAction::AbstractDiagnosticAction() : lastTestState(omrelbind::TestState::UNDEFINED()) {}

AbstractDiagnosticAction::~AbstractDiagnosticAction() = default;

void AbstractDiagnosticAction::addStateChangeListener(const std::shared_ptr<StateChangeListener>& l) {
    // Duplicates are kept: a listener added twice gets each event twice, and one remove takes out
    // only one copy.
    stateChangeListeners.add(checked("stateChangeListener", l));
}
void AbstractDiagnosticAction::removeStateChangeListener(const std::shared_ptr<StateChangeListener>& l) {
    stateChangeListeners.remove(checked("stateChangeListener", l));
}
std::vector<std::shared_ptr<StateChangeListener>> AbstractDiagnosticAction::getStateChangeListeners() const {
    return stateChangeListeners.snapshot();
}

void AbstractDiagnosticAction::addPercentChangeListener(const std::shared_ptr<PercentChangeListener>& l) {
    percentChangeListers.add(checked("listener", l));
}
void AbstractDiagnosticAction::removePercentChangeListener(const std::shared_ptr<PercentChangeListener>& l) {
    percentChangeListers.remove(checked("listener", l));
}
std::vector<std::shared_ptr<PercentChangeListener>> AbstractDiagnosticAction::getPercentChangeListeners() const {
    return percentChangeListers.snapshot();
}

void AbstractDiagnosticAction::addProgressMessageEventListener(const std::shared_ptr<ProgressMessageEventListener>& l) {
    progressMessageEventListeners.add(checked("progressMessageEventListeners", l));
}
void AbstractDiagnosticAction::removeProgressMessageEventListener(const std::shared_ptr<ProgressMessageEventListener>& l) {
    progressMessageEventListeners.remove(checked("progressMessageEventListeners", l));
}
std::vector<std::shared_ptr<ProgressMessageEventListener>> AbstractDiagnosticAction::getProgressMessageEventListeners() const {
    return progressMessageEventListeners.snapshot();
}

void AbstractDiagnosticAction::addMessageEventListener(const std::shared_ptr<MessageEventListener>& l) {
    messageListeners.add(checked("listener", l));
}
void AbstractDiagnosticAction::removeMessageEventListener(const std::shared_ptr<MessageEventListener>& l) {
    messageListeners.remove(checked("listener", l));
}
std::vector<std::shared_ptr<MessageEventListener>> AbstractDiagnosticAction::getMessageEventListeners() const {
    return messageListeners.snapshot();
}

void AbstractDiagnosticAction::addMessageBoxListener(const std::shared_ptr<MessageBoxListener>& l) {
    messageBoxListeners.add(checked("messageBoxListener", l));
}
void AbstractDiagnosticAction::removeMessageBoxListener(const std::shared_ptr<MessageBoxListener>& l) {
    messageBoxListeners.remove(checked("messageBoxListener", l));
}
std::vector<std::shared_ptr<MessageBoxListener>> AbstractDiagnosticAction::getMessageBoxListeners() const {
    return messageBoxListeners.snapshot();
}

void AbstractDiagnosticAction::addTestResultListener(const std::shared_ptr<TestResultListener>& l) {
    testResultListeners.add(checked("listener", l));
}
void AbstractDiagnosticAction::removeTestResultListener(const std::shared_ptr<TestResultListener>& l) {
    testResultListeners.remove(checked("listener", l));
}
std::vector<std::shared_ptr<TestResultListener>> AbstractDiagnosticAction::getTestResultListeners() const {
    return testResultListeners.snapshot();
}

void AbstractDiagnosticAction::fireStateChangeListeners(const StateChangeEvent& event) {
    // An exception from one listener ends the walk and reaches the caller, so the listeners after
    // it miss that event.
    for (const auto& listener : stateChangeListeners.snapshot()) listener->stateChanged(event);
}

void AbstractDiagnosticAction::firePercentChangeListeners(const PercentChangeEvent& event) {
    for (const auto& listener : percentChangeListers.snapshot()) listener->percentChanged(event);
}

void AbstractDiagnosticAction::fireTestProgressMessageListeners(const ProgressMessageEvent& event) {
    // The same recursive lock as fireListeners, so this compare, fire and remember sequence cannot
    // interleave with another update.
    std::lock_guard lock(updateMutex);
    const std::string& text = event.getTestProgressMessage();
    // Example: after "Reading sector" was reported, "READING SECTOR" is dropped and "Reading
    // track" fires. Before any text is reported the optional is empty, so the first text always
    // fires.
    if (lastTestProgressInformation && StringUtil::equalsIgnoreCase(text, *lastTestProgressInformation)) return;
    for (const auto& listener : progressMessageEventListeners.snapshot()) listener->progressChanged(event);
    // Stored only after every listener has returned, so if one throws, the same text fires again
    // next time.
    lastTestProgressInformation = text;
}

void AbstractDiagnosticAction::fireMessageEventListeners(const std::shared_ptr<ITestMessageEvent>& messageEvent) {
    // Checked before the walk, so a null event throws even when no listener is registered.
    NullChecker::check("messageEvent", messageEvent);
    for (const auto& listener : messageListeners.snapshot()) listener->handleMessageEvent(messageEvent);
}

void AbstractDiagnosticAction::fireMessageBoxListenersAbort() {
    for (const auto& listener : messageBoxListeners.snapshot()) listener->abortMessageBox();
}

void AbstractDiagnosticAction::fireMessageBoxListeners(const MessageBoxEvent& event) {
    for (const auto& listener : messageBoxListeners.snapshot()) listener->showMessageBox(event);
}

void AbstractDiagnosticAction::fireTestResultListeners(const TestResultEvent& event) {
    for (const auto& listener : testResultListeners.snapshot()) listener->testResultChanged(event);
}

void AbstractDiagnosticAction::fireListeners() {
    std::lock_guard lock(updateMutex);

    // Each value is read from the engine once and that value is what is remembered: reading it
    // again could lose a change made between the reads, or remember a refused value for good.
    int32_t percent = getPercentComplete();
    // A later pass: the percentage of the pass before is no floor for this one. The restart is
    // reported even at 0, so a watcher sees the new pass begin.
    bool restarted = false;
    // Example: pass 1 ended at 100 and the engine now reports pass 2 at 5. restarted is true and
    // the remembered value drops to 0, so the event goes from 0 to 5 instead of being refused as
    // lower than 100. On the first rise from pass 0, or when the remembered value is already 0,
    // nothing is reset.
    const int64_t pass = getCurrentPass();
    if (pass > lastPass) {
        restarted = lastPass > 0 && lastPercentComplete != 0;
        if (restarted) lastPercentComplete = 0;
        // Raised before the percent step, so a failing percent event does not make the same pass
        // restart twice.
        lastPass = pass;
    }
    if (percent != lastPercentComplete || restarted) {
        try {
            // If the event or a listener throws, the catch skips the next line, so the old value
            // stays and the next update tries the same change again.
            PercentChangeEvent event(lastPercentComplete, percent);
            firePercentChangeListeners(event);
            lastPercentComplete = percent;
        } catch (const std::exception& e) {
            LOG().error(std::string("Runtime Exception occured during the PercentChangeEvent: ") + e.what());
        }
    }

    auto state = getTestState();
    // Fires whenever the current or the remembered state is null, so a state going to or from null
    // is always reported.
    if (state && lastTestState && state->operatorEquals(lastTestState)) return;
    StateChangeEvent event(state, getTestResult());
    fireStateChangeListeners(event);
    // A throwing state listener passes its exception to the caller before this line, so the state
    // fires again on the next update.
    lastTestState = state;
}

}  // namespace vntrinc
