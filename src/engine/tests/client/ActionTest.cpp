// The shared face of scripts and tests: listener lists and change-only events, on an action whose
// engine values the test scripts.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "ClientTestSupport.h"
#include "FakeMessage.h"
#include "OmrelTestSupport.h"
#include "engine/AbstractDiagnosticAction.h"
#include "runtime/Exceptions.h"

using vntrtest::failureOf;

using namespace vntrinc;
using namespace clienttest;
using omrelbind::TestResult;
using omrelbind::TestState;

namespace {

// An action whose percentage and state come from the test; it counts the engine reads.
class ScriptedAction : public AbstractDiagnosticAction {
public:
    using AbstractDiagnosticAction::fireListeners;
    using AbstractDiagnosticAction::fireMessageBoxListenersAbort;
    using AbstractDiagnosticAction::fireMessageEventListeners;
    using AbstractDiagnosticAction::firePercentChangeListeners;
    using AbstractDiagnosticAction::fireStateChangeListeners;
    using AbstractDiagnosticAction::fireTestProgressMessageListeners;
    using AbstractDiagnosticAction::fireTestResultListeners;

    // Each read takes the next value; the last one stays.
    void readsOfPercent(std::deque<int32_t> values) {
        // Replaces the whole script. A one-element deque like {p} therefore answers p to every
        // later read.
        std::lock_guard lock(mutex);
        percents = std::move(values);
    }
    void setState(std::shared_ptr<TestState> s) {
        std::lock_guard lock(mutex);
        state = std::move(s);
    }
    // Read counts let tests check how often one update asks the engine.
    int percentReads() const { return percentReadCount; }
    int stateReads() const { return stateReadCount; }

    // The counter is atomic, so it is incremented before taking the lock.
    int32_t getPercentComplete() const override {
        ++percentReadCount;
        std::lock_guard lock(mutex);
        // An empty deque reads as 0. Example with {10, 30, 150, 60}: reads give 10, 30, 150, 60,
        // then 60 again for every later read, because the last value is never popped.
        int32_t value = percents.empty() ? 0 : percents.front();
        if (percents.size() > 1) percents.pop_front();
        return value;
    }
    // Returns whatever setState stored last; each call is counted.
    std::shared_ptr<TestState> getTestState() const override {
        ++stateReadCount;
        std::lock_guard lock(mutex);
        return state;
    }
    // The result is fixed at TESTINGINPROGRESS, which is why every recorded state line ends with
    // it.
    std::shared_ptr<TestResult> getTestResult() const override { return TestResult::TESTINGINPROGRESS(); }
    std::string getTestProgressMessage() const override { return ""; }

private:
    // Guards percents and state between test threads and update threads.
    mutable std::mutex mutex;
    // Starts with {0}, so a read before any script returns 0, matching the initial reported
    // percentage.
    mutable std::deque<int32_t> percents{0};
    std::shared_ptr<TestState> state = TestState::UNDEFINED();
    mutable std::atomic<int> percentReadCount{0}, stateReadCount{0};
};

class Actions : public ::testing::Test {
protected:
    void SetUp() override {
        omreltest::loadEngine();
        action = std::make_shared<ScriptedAction>();  // starts at the engine's undefined state
    }
    // Keeps only the log lines that contain both the fragment and "ERROR".
    std::vector<std::string> errorLines(const std::string& fragment) const {
        std::vector<std::string> found;
        for (const auto& line : machinetest::logLines(staged.logFile(), fragment))
            if (line.find("ERROR") != std::string::npos) found.push_back(line);
        return found;
    }

    vntrtest::StagedInstallation staged;
    std::shared_ptr<ScriptedAction> action;
    // Recorder turns each heard event into a text line, such as "percent 0->10", for whole-list
    // comparisons.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace

// A lower percentage is never reported and a value above 100 neither; each refusal leaves one
// error line and the last reported value, so the next rise is reported from there.
TEST_F(Actions, PercentEventsReportRisesWithinTheRangeOnly) {
    action->addPercentChangeListener(recorder);
    // Trace: 0 equals the starting value, so nothing fires. 10 is reported. 10 again is no change.
    // 5 is lower and refused. 20 is reported from 10. 150 is refused. 30 is reported from 20. That
    // leaves two refusals, hence two error lines.
    for (int32_t p : {0, 10, 10, 5, 20, 150, 30}) {
        action->readsOfPercent({p});
        action->fireListeners();
    }
    EXPECT_EQ(recorder->lines(), (std::vector<std::string>{"percent 0->10", "percent 10->20", "percent 20->30"}));
    EXPECT_EQ(errorLines("Runtime Exception occured during the PercentChangeEvent: ").size(), 2u);
    // Only the 150 refusal names the upper bound; the refusal of 5 leaves only the generic line.
    EXPECT_EQ(errorLines("The new percent cannot be greater than 100: 150").size(), 1u);
}

// The engine's value can move between two reads. An update reads it once and remembers exactly
// what it reported: a second read would lose the rise to 30, and remembering the refused 150
// would freeze the percentage for the rest of the run.
TEST_F(Actions, AnUpdateReadsTheEngineOnceAndRemembersWhatItReported) {
    action->addPercentChangeListener(recorder);
    action->addStateChangeListener(recorder);
    // Four updates read 10, 30, 150, 60. The 150 is refused, so the fourth update reports 30->60,
    // not 150->60.
    action->readsOfPercent({10, 30, 150, 60});
    for (int i = 0; i < 4; ++i) action->fireListeners();
    EXPECT_EQ(recorder->lines(), (std::vector<std::string>{"percent 0->10", "percent 10->30", "percent 30->60"}));
    // One read per update for both percent and state, even with two kinds of listener registered.
    EXPECT_EQ(action->percentReads(), 4);
    EXPECT_EQ(action->stateReads(), 4);
}

// The first update of an action still undefined fires nothing; a state is reported once, after
// the percentage of the same update.
TEST_F(Actions, StateEventsReportChangesAfterThePercentage) {
    action->addPercentChangeListener(recorder);
    action->addStateChangeListener(recorder);
    // Undefined state with percent 0: there is no change to report.
    action->fireListeners();
    EXPECT_TRUE(recorder->lines().empty());

    action->setState(TestState::RUNNING());
    action->readsOfPercent({40});
    action->fireListeners();
    // This update reads 40 again (the last scripted value stays) with the same state, so it adds
    // no lines.
    action->fireListeners();
    action->setState(TestState::EXITED());
    action->readsOfPercent({100});
    action->fireListeners();
    EXPECT_EQ(recorder->lines(), (std::vector<std::string>{"percent 0->40", "state RUNNING TESTINGINPROGRESS",
                                                           "percent 40->100", "state EXITED TESTINGINPROGRESS"}));
}

TEST_F(Actions, ProgressTextsDifferingOnlyInCaseArriveOnce) {
    action->addProgressMessageEventListener(recorder);
    // Texts equal to the one just reported, ignoring case, are dropped. "Writing " differs by its
    // trailing space and "" differs too, so both arrive.
    for (const char* text : {"Reading", "READING", "reading", "Writing", "Writing ", ""})
        action->fireTestProgressMessageListeners(ProgressMessageEvent(std::string(text)));
    EXPECT_EQ(recorder->lines(), (std::vector<std::string>{"progress Reading", "progress Writing", "progress Writing ",
                                                           "progress "}));
}

// Every kind of list: kept in order, the same listener twice hears twice, one remove takes one
// out, removing a stranger changes nothing, and the getters hand out copies.
TEST_F(Actions, EachListenerListKeepsOrderAndDuplicates) {
    // One object implements all six listener interfaces, so the same instance can enter every
    // list; heard counts calls of any kind.
    struct Counter : StateChangeListener, PercentChangeListener, ProgressMessageEventListener, MessageEventListener,
                     MessageBoxListener, TestResultListener {
        int heard = 0;
        void stateChanged(const StateChangeEvent&) override { ++heard; }
        void percentChanged(const PercentChangeEvent&) override { ++heard; }
        void progressChanged(const ProgressMessageEvent&) override { ++heard; }
        void handleMessageEvent(const std::shared_ptr<ITestMessageEvent>&) override { ++heard; }
        void showMessageBox(const MessageBoxEvent&) override { ++heard; }
        void abortMessageBox() override { ++heard; }
        void testResultChanged(const TestResultEvent&) override { ++heard; }
    };
    int texts = 0;
    auto message = std::make_shared<FakeMessage>(0, "t", "m", "d");
    // Bundles one list's add, remove, count and fire, so the loop runs the same script against
    // each list.
    struct Kind {
        const char* name;
        std::function<void(const std::shared_ptr<Counter>&)> add, remove;
        std::function<size_t()> count;
        std::function<void()> fire;
    };
    ScriptedAction& a = *action;
    // The progress kind fires a new text each time through ++texts. A repeated text would be
    // dropped as unchanged and the counts would not rise.
    const Kind kinds[] = {
        {"state", [&](auto c) { a.addStateChangeListener(c); }, [&](auto c) { a.removeStateChangeListener(c); },
         [&] { return a.getStateChangeListeners().size(); },
         [&] { a.fireStateChangeListeners(StateChangeEvent(TestState::RUNNING(), TestResult::PASS())); }},
        {"percent", [&](auto c) { a.addPercentChangeListener(c); }, [&](auto c) { a.removePercentChangeListener(c); },
         [&] { return a.getPercentChangeListeners().size(); },
         [&] { a.firePercentChangeListeners(PercentChangeEvent(0, 1)); }},
        {"progress", [&](auto c) { a.addProgressMessageEventListener(c); },
         [&](auto c) { a.removeProgressMessageEventListener(c); },
         [&] { return a.getProgressMessageEventListeners().size(); },
         [&] { a.fireTestProgressMessageListeners(ProgressMessageEvent("text " + std::to_string(++texts))); }},
        {"message", [&](auto c) { a.addMessageEventListener(c); }, [&](auto c) { a.removeMessageEventListener(c); },
         [&] { return a.getMessageEventListeners().size(); }, [&] { a.fireMessageEventListeners(message); }},
        {"box", [&](auto c) { a.addMessageBoxListener(c); }, [&](auto c) { a.removeMessageBoxListener(c); },
         [&] { return a.getMessageBoxListeners().size(); }, [&] { a.fireMessageBoxListenersAbort(); }},
        {"result", [&](auto c) { a.addTestResultListener(c); }, [&](auto c) { a.removeTestResultListener(c); },
         [&] { return a.getTestResultListeners().size(); },
         [&] { a.fireTestResultListeners(TestResultEvent(TestResult::PASS())); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // twice is registered two times; stranger is never registered.
        auto twice = std::make_shared<Counter>();
        auto stranger = std::make_shared<Counter>();
        kind.add(twice);
        kind.add(twice);
        kind.fire();
        EXPECT_EQ(twice->heard, 2);
        // Removing a listener that was never added leaves the list unchanged. The following single
        // remove takes out only one of the two registrations of twice.
        kind.remove(stranger);
        kind.remove(twice);
        EXPECT_EQ(kind.count(), 1u);
        // The remaining registration hears once more: 2 becomes 3.
        kind.fire();
        EXPECT_EQ(twice->heard, 3);
        kind.remove(twice);
        // After the second remove the list is empty, so heard stays at 3.
        kind.fire();
        EXPECT_EQ(twice->heard, 3);
        EXPECT_EQ(kind.count(), 0u);
    }
}

TEST_F(Actions, MissingListenersAndEventsAreNamed) {
    ScriptedAction& a = *action;
    // Each call is paired with the variable name expected in its NullPointerException text.
    // Several adds name plain "listener", while others name their own list.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { a.addStateChangeListener(nullptr); }, "stateChangeListener"},
        {[&] { a.removeStateChangeListener(nullptr); }, "stateChangeListener"},
        {[&] { a.addPercentChangeListener(nullptr); }, "listener"},
        {[&] { a.addProgressMessageEventListener(nullptr); }, "progressMessageEventListeners"},
        {[&] { a.removeProgressMessageEventListener(nullptr); }, "progressMessageEventListeners"},
        {[&] { a.addMessageEventListener(nullptr); }, "listener"},
        {[&] { a.addMessageBoxListener(nullptr); }, "messageBoxListener"},
        {[&] { a.removeMessageBoxListener(nullptr); }, "messageBoxListener"},
        {[&] { a.addTestResultListener(nullptr); }, "listener"},
        {[&] { a.fireMessageEventListeners(nullptr); }, "messageEvent"},
    };
    // failureOf renders a thrown exception as "Type: message", which is the form these
    // expectations use.
    for (const auto& [call, name] : cases)
        EXPECT_EQ(failureOf(call), std::string("NullPointerException: The variable \"") + name + "\" cannot be null.");
}

// A walk works on a copy: a listener added by a listener hears from the next event on.
TEST_F(Actions, AListenerAddedDuringAWalkHearsFromTheNextEvent) {
    // Adds the recorder only on its first event; std::exchange clears late, so later events add
    // nothing.
    struct Adder : MessageEventListener {
        ScriptedAction* action;
        std::shared_ptr<Recorder> late;
        void handleMessageEvent(const std::shared_ptr<ITestMessageEvent>&) override {
            if (late) action->addMessageEventListener(std::exchange(late, nullptr));
        }
    };
    auto adder = std::make_shared<Adder>();
    adder->action = action.get();
    adder->late = recorder;
    action->addMessageEventListener(adder);
    auto message = std::make_shared<FakeMessage>(0, "t", "m", "d");
    action->fireMessageEventListeners(message);
    // The first walk used the list as it stood before Adder ran, so the recorder heard nothing.
    EXPECT_TRUE(recorder->lines().empty());
    action->fireMessageEventListeners(message);
    // The recorder, added during the first walk, hears the second event.
    EXPECT_EQ(recorder->lines(), std::vector<std::string>{"message INFORMATIVEMSG"});
}

// A failing percent listener is logged and the percentage is reported again at the next update;
// a failing state listener reaches the caller.
TEST_F(Actions, FailingListeners) {
    // Both callbacks throw, so one object can break either kind of list.
    struct Failing : PercentChangeListener, StateChangeListener {
        void percentChanged(const PercentChangeEvent&) override { throw IllegalStateException("display gone"); }
        void stateChanged(const StateChangeEvent&) override { throw IllegalStateException("display gone"); }
    };
    auto failing = std::make_shared<Failing>();
    action->addPercentChangeListener(failing);
    action->addPercentChangeListener(recorder);
    action->readsOfPercent({50});
    // failing sits before recorder, and its throw ends each walk before the recorder is reached. A
    // failed report is not remembered, so both updates try 0->50 and each logs one error.
    action->fireListeners();
    action->fireListeners();
    EXPECT_EQ(errorLines("Runtime Exception occured during the PercentChangeEvent: display gone").size(), 2u);
    // With failing gone, the third update finally reports 0->50 to the recorder, exactly once.
    action->removePercentChangeListener(failing);
    action->fireListeners();
    EXPECT_EQ(recorder->lines(), std::vector<std::string>{"percent 0->50"});

    action->addStateChangeListener(failing);
    action->setState(TestState::RUNNING());
    // The move from UNDEFINED to RUNNING fires state listeners. This failure reaches the caller
    // instead of being logged; the percentage is unchanged, so no percent event fires.
    EXPECT_EQ(failureOf([&] { action->fireListeners(); }), "IllegalStateException: display gone");
}

// Engine threads report while the UI adds and removes listeners: the percent events of one action
// stay in order and change-only, each starting where the one before ended.
TEST_F(Actions, UpdatesFromSeveralThreadsStayOrderedAndChangeOnly) {
    struct Chain : PercentChangeListener {
        std::vector<std::pair<int32_t, int32_t>> events;  // serialised by the action
        void percentChanged(const PercentChangeEvent& e) override { events.emplace_back(e.getOldPercent(), e.getNewPercent()); }
    };
    // Reads an atomic counter instead of the scripted deque, so each update sees the engine
    // threads' increments.
    struct Shared : ScriptedAction {
        std::atomic<int32_t> percent{0};
        int32_t getPercentComplete() const override { return percent.load(); }
    };
    auto shared = std::make_shared<Shared>();
    auto chain = std::make_shared<Chain>();
    shared->addPercentChangeListener(chain);

    std::atomic<bool> done{false};
    // Keeps adding and removing listeners of both kinds until the engine threads finish, so list
    // changes overlap the walks.
    std::thread ui([&] {
        while (!done) {
            auto r = std::make_shared<Recorder>();
            shared->addPercentChangeListener(r);
            shared->addStateChangeListener(r);
            shared->removePercentChangeListener(r);
            shared->removeStateChangeListener(r);
        }
    });
    std::vector<std::thread> engine;
    // Four threads times 25 increments each bring the percentage to exactly 100.
    for (int t = 0; t < 4; ++t)
        engine.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                ++shared->percent;
                shared->fireListeners();
            }
        });
    for (auto& t : engine) t.join();
    // Stops the UI thread only after every engine thread has joined.
    done = true;
    ui.join();
    // One last update after all threads joined reports any rise still unreported, so the chain can
    // end at 100.
    shared->fireListeners();

    ASSERT_FALSE(chain->events.empty());
    int32_t last = 0;
    // Each event must start at the previous event's end and rise. This shows no change was
    // reported twice or out of order.
    for (const auto& [from, to] : chain->events) {
        EXPECT_EQ(from, last);
        EXPECT_GT(to, from);
        last = to;
    }
    EXPECT_EQ(last, 100);
}
