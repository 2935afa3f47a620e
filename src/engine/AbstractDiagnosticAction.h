#pragma once
// The shared part of scripts and test runs: the six listener lists and the reporting of changes.
// Percent, state and progress-text events report changes only: each is fired when the engine's
// value differs from the one last reported.
//
// Threads: listeners are added and removed by the UI or the headless mode while engine threads
// fire. Each list is guarded and copied before a walk, so a listener added or removed during a
// walk takes effect from the next one. Updates of one action are serialised, so its events keep
// their order and stay change-only when several engine threads report at once; the lock is
// recursive because a listener may ask the action for another update.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DiagnosticAction.h"

namespace vntrinc {

// Listeners in the order they were added; the same listener may be there more than once.
template <class L>
class ListenerList {
public:
    void add(const std::shared_ptr<L>& listener) {
        std::lock_guard lock(mutex);
        listeners.push_back(listener);
    }
    // Takes out the first occurrence; nothing happens when there is none.
    void remove(const std::shared_ptr<L>& listener) {
        std::lock_guard lock(mutex);
        for (auto it = listeners.begin(); it != listeners.end(); ++it)
            if (*it == listener) {
                listeners.erase(it);
                return;
            }
    }
    std::vector<std::shared_ptr<L>> snapshot() const {
        std::lock_guard lock(mutex);
        return listeners;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<L>> listeners;
};

class AbstractDiagnosticAction : public DiagnosticAction {
public:
    ~AbstractDiagnosticAction() override;

    // Each raises NullPointerException for a missing listener, named as the argument.
    void addStateChangeListener(const std::shared_ptr<StateChangeListener>& stateChangeListener) override;
    void removeStateChangeListener(const std::shared_ptr<StateChangeListener>& stateChangeListener) override;
    std::vector<std::shared_ptr<StateChangeListener>> getStateChangeListeners() const override;
    void addPercentChangeListener(const std::shared_ptr<PercentChangeListener>& listener) override;
    void removePercentChangeListener(const std::shared_ptr<PercentChangeListener>& listener) override;
    std::vector<std::shared_ptr<PercentChangeListener>> getPercentChangeListeners() const override;
    void addProgressMessageEventListener(
        const std::shared_ptr<ProgressMessageEventListener>& progressMessageEventListeners) override;
    void removeProgressMessageEventListener(
        const std::shared_ptr<ProgressMessageEventListener>& progressMessageEventListeners) override;
    std::vector<std::shared_ptr<ProgressMessageEventListener>> getProgressMessageEventListeners() const override;
    void addMessageEventListener(const std::shared_ptr<MessageEventListener>& listener) override;
    void removeMessageEventListener(const std::shared_ptr<MessageEventListener>& listener) override;
    std::vector<std::shared_ptr<MessageEventListener>> getMessageEventListeners() const override;
    void addMessageBoxListener(const std::shared_ptr<MessageBoxListener>& messageBoxListener) override;
    void removeMessageBoxListener(const std::shared_ptr<MessageBoxListener>& messageBoxListener) override;
    std::vector<std::shared_ptr<MessageBoxListener>> getMessageBoxListeners() const override;
    void addTestResultListener(const std::shared_ptr<TestResultListener>& listener) override;
    void removeTestResultListener(const std::shared_ptr<TestResultListener>& listener) override;
    std::vector<std::shared_ptr<TestResultListener>> getTestResultListeners() const override;

protected:
    // Starts with the undefined state, 0 percent and no progress text reported; the engine must be
    // loaded.
    AbstractDiagnosticAction();

    // Reports what changed since the last report: first the percentage, then the state.
    // A percentage the event refuses (lower than the last one, or outside 0..100) or a failing
    // percent listener is logged and leaves the last reported value; failures of the state step
    // pass to the caller. A run's percentage starts at 0 again with each pass: when the pass
    // rises, the remembered percentage restarts at 0 and the new pass's value is reported.
    void fireListeners();
    // The engine's current pass of the action; 0 where passes do not restart the percentage.
    virtual int64_t getCurrentPass() const { return 0; }

    void fireStateChangeListeners(const StateChangeEvent& event);
    void firePercentChangeListeners(const PercentChangeEvent& event);
    // Drops a text equal, ignoring case, to the one last reported.
    virtual void fireTestProgressMessageListeners(const ProgressMessageEvent& event);
    // NullPointerException naming "messageEvent" for a missing event.
    virtual void fireMessageEventListeners(const std::shared_ptr<ITestMessageEvent>& messageEvent);
    virtual void fireMessageBoxListenersAbort();
    // The engine's thread waits here until every listener has returned.
    virtual void fireMessageBoxListeners(const MessageBoxEvent& event);
    // Nothing fires it; it completes the listener family.
    void fireTestResultListeners(const TestResultEvent& event);

private:
    ListenerList<StateChangeListener> stateChangeListeners;
    ListenerList<PercentChangeListener> percentChangeListers;
    ListenerList<MessageEventListener> messageListeners;
    ListenerList<MessageBoxListener> messageBoxListeners;
    ListenerList<TestResultListener> testResultListeners;
    ListenerList<ProgressMessageEventListener> progressMessageEventListeners;

    std::recursive_mutex updateMutex;  // the three last-reported values and the updates
    std::shared_ptr<omrelbind::TestState> lastTestState;
    int32_t lastPercentComplete = 0;
    int64_t lastPass = 0;
    std::optional<std::string> lastTestProgressInformation;
};

}  // namespace vntrinc
