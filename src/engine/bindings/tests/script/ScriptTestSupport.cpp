/*
 * Gives the script runner's tests a started engine, thin wrappers over the runner's test entry
 * points, a bounded wait on worker threads, and a recorder that every observer callback feeds. All
 * recorder data lives in one function-local State guarded by a single mutex. Each callback builds
 * its trace line without holding that mutex, and add then appends the line and wakes any awaitLine
 * waiters. Hooks are copied out under the lock and run after it is released, so a hook may call
 * back into the recorder. install clears the previous lines, violations and hooks before
 * registering the class as both observer kinds.
 */
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "DeviceCapability.h"
#include "EngineCall.h"
#include "Omrelbind.h"
#include "ScriptObservers.h"
#include "TestFiles.h"
#include "TestResult.h"
#include "TestRunEvent.h"
#include "EventType.h"
#include "TestState.h"
#include "TestSupport.h"

namespace scripttest {

using namespace vntrinc;
using namespace vntrinc::bindings;

// Fixtures are found under the source tree, not under the installation.
fs::path dataDir() { return vntrtest::sourceDir() / "src/engine/bindings/tests/script/data"; }

void startEngine(const fs::path& machine) {
    // An empty string from loadEngineLibrary means success; on failure ASSERT_EQ returns from this
    // function only, so the variable is not set and nothing is enumerated.
    ASSERT_EQ(loadEngineLibrary((vntrtest::installTree() / "libOmrelBind.so").string()), "");
    ::setenv("VNTR_MACHINE", machine.c_str(), 1);
    omrelbind::openConnectionAndEnumerate(omrelbind::DeviceCapability::ALL(), true, ".", false);
}

void stepMode(bool on) { invoke(VNTR_OMREL_ENTRY("__script_stepMode"), {B(on)}); }
void advance(int steps) { invoke(VNTR_OMREL_ENTRY("__script_advance"), {I(steps)}); }
std::string awaitParked(int timeoutMs) { return invoke(VNTR_OMREL_ENTRY("__script_awaitParked"), {I(timeoutMs)}).str(); }
bool awaitWatched(int timeoutMs) { return invoke(VNTR_OMREL_ENTRY("__script_awaitWatched"), {I(timeoutMs)}).boolean(); }
void manualClock(int64_t startMs, bool autoAdvance) { invoke(VNTR_OMREL_ENTRY("__clock_manual"), {I(startMs), B(autoAdvance)}); }
void advanceClock(int64_t ms) { invoke(VNTR_OMREL_ENTRY("__clock_advance"), {I(ms)}); }

void mustEnd(std::future<void>& work, std::chrono::seconds timeout) {
    // A zero timeout means the default, which is the case's program time limit in seconds.
    if (timeout.count() == 0) timeout = std::chrono::seconds(vntrtest::programTimeLimit());
    if (work.wait_for(timeout) != std::future_status::ready) {
        std::fprintf(stderr, "work on another thread did not end within %lld s\n", static_cast<long long>(timeout.count()));
        // _Exit ends the process at once with code 3 and runs no destructors or atexit handlers,
        // so a thread stuck in the engine cannot hold up the exit.
        std::_Exit(3);
    }
    // get rethrows any exception the work threw, so a failure on the worker shows up on the test
    // thread.
    work.get();
}

std::string optionName(int32_t option) {
    if (option == MessageBox::OK()) return "OK";
    if (option == MessageBox::OK_CANCEL()) return "OK_CANCEL";
    if (option == MessageBox::YES_NO()) return "YES_NO";
    if (option == MessageBox::YES_NO_CANCEL()) return "YES_NO_CANCEL";
    if (option == MessageBox::YES_NO_RETRY()) return "YES_NO_RETRY";
    // An option that matches none of the five is kept readable as "?" followed by its number.
    return "?" + std::to_string(option);
}

std::string answerName(int32_t a) {
    // The table is searched in order and the first match wins.
    const std::pair<int32_t, const char*> names[] = {
        {MessageBox::RET_OK(), "RET_OK"}, {MessageBox::RET_YES(), "RET_YES"}, {MessageBox::RET_NO(), "RET_NO"},
        {MessageBox::RET_CANCEL(), "RET_CANCEL"}, {MessageBox::RET_CLOSE(), "RET_CLOSE"},
        {MessageBox::RET_TIMEOUT(), "RET_TIMEOUT"}, {MessageBox::RET_SETUPERROR(), "RET_SETUPERROR"},
        {MessageBox::RET_REMOTE_CALLBACK_MET(), "RET_REMOTE_CALLBACK_MET"},
        {MessageBox::RET_USER_ABORTED_TEST(), "RET_USER_ABORTED_TEST"},
        {MessageBox::RET_REMOTE_ABORTED(), "RET_REMOTE_ABORTED"}, {MessageBox::RET_NOT_SET(), "RET_NOT_SET"},
        {MessageBox::RET_RETRY(), "RET_RETRY"}};
    for (const auto& [n, text] : names)
        if (n == a) return text;
    return "?" + std::to_string(a);
}

// ---- the recorder ---------------------------------------------------------------------------------

namespace {
// Shared by every callback, which may arrive on engine threads; each field is read and written
// only under mutex.
struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> entries;
    std::vector<std::string> violations;
    // Keyed by pass as well as guid, so a new pass may start again from 0 without a violation.
    std::map<std::pair<std::string, int64_t>, int64_t> lastPercent;  // (guid, pass) -> percent
    Recorder::BoxHook box, boxAbort;
    Recorder::CallbackHook callback;
};

// A function-local static is built on first use, and its initialisation is thread-safe.
State& state() {
    static State s;
    return s;
}

void add(const std::string& line) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The calling thread's id is kept so tests can tell which thread delivered a callback.
    s.entries.push_back({line, std::this_thread::get_id()});
    // notify_all wakes every awaitLine waiter, and each one rechecks its own prefix.
    s.changed.notify_all();
}

void hook(const char* handler) {
    Recorder::CallbackHook h;
    {
        std::lock_guard lock(state().mutex);
        h = state().callback;
    }
    // The hook was copied under the lock and runs after the lock is released, so a hook that calls
    // Recorder functions does not deadlock on the same mutex.
    if (h) h(handler);
}

// Runs the callback hook first, then reads the Script singleton's state, result, percent and state
// string through the binding.
std::string scriptLine(const char* handler) {
    hook(handler);
    auto s = Script::getInstance();
    return std::string(handler) + " | script " + s->state()->toString() + " " + s->result()->toString() + " " +
           std::to_string(s->percentComplete()) + "% " + s->scriptStateStr();
}

std::string runLine(const char* handler, const std::shared_ptr<TestRun>& run) {
    hook(handler);
    // Percent and pass are read through the binding before the recorder's mutex is taken.
    int64_t percent = run->percentComplete();
    int64_t pass = run->currentPass();
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        // try_emplace starts an unseen (guid, pass) at 0 and leaves an existing entry as it is;
        // the reference then updates that entry in place.
        int64_t& last = s.lastPercent.try_emplace({run->guid(), pass}, 0).first->second;
        // For example, 40 after 60 in the same pass records "handler: percent 40 after 60"; -1 and
        // 101 are flagged as well. The last value is updated even after a violation, so one drop
        // is reported once.
        if (percent < 0 || percent > 100 || percent < last)
            s.violations.push_back(std::string(handler) + ": percent " + std::to_string(percent) + " after " +
                                   std::to_string(last));
        last = percent;
    }
    return std::string(handler) + " | " + run->guid() + " " + run->state()->toString() + " " + run->result()->toString() +
           " " + std::to_string(percent) + "%";
}
}  // namespace

// Everything is cleared before registration, so lines from the new registration are never wiped by
// this call.
void Recorder::install() {
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.entries.clear();
        s.violations.clear();
        s.lastPercent.clear();
        s.box = s.boxAbort = nullptr;
        s.callback = nullptr;
    }
    vntrinc::omrelbind::registerScriptObserver<Recorder>();
    vntrinc::omrelbind::registerTestRunObserver<Recorder>();
}

// Returns a copy, so callers can iterate while callbacks keep appending.
std::vector<Entry> Recorder::entries() {
    std::lock_guard lock(state().mutex);
    return state().entries;
}

std::string Recorder::trace() {
    std::string t;
    // entries() holds the lock only while it copies; the string is then built without the lock.
    for (const auto& e : entries()) t += e.text + "\n";
    return t;
}

std::vector<std::string> Recorder::violations() {
    std::lock_guard lock(state().mutex);
    return state().violations;
}

bool Recorder::awaitLine(const std::string& prefix, std::chrono::milliseconds timeout) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    // The predicate scans every entry, so a line recorded before the wait began also counts; the
    // result is false only when the timeout passes with no match.
    return s.changed.wait_for(lock, timeout, [&] {
        for (const auto& e : s.entries)
            if (e.text.rfind(prefix, 0) == 0) return true;
        return false;
    });
}

void Recorder::onBox(BoxHook h) {
    std::lock_guard lock(state().mutex);
    state().box = std::move(h);
}
void Recorder::onBoxAbort(BoxHook h) {
    std::lock_guard lock(state().mutex);
    state().boxAbort = std::move(h);
}
void Recorder::onCallback(CallbackHook h) {
    std::lock_guard lock(state().mutex);
    state().callback = std::move(h);
}

void Recorder::handleTestProgressMessage() { add(scriptLine("handleTestProgressMessage")); }
void Recorder::handleScriptStart() { add(scriptLine("handleScriptStart")); }
void Recorder::handleScriptMaxTimeExceeded() { add(scriptLine("handleScriptMaxTimeExceeded")); }
void Recorder::handleScriptFinished() { add(scriptLine("handleScriptFinished")); }
void Recorder::handleScriptFinalSummary() { add(scriptLine("handleScriptFinalSummary")); }
void Recorder::handleScriptEvent() { add(scriptLine("handleScriptEvent")); }
void Recorder::handleScriptAborting() { add(scriptLine("handleScriptAborting")); }
void Recorder::handleScriptAborted() { add(scriptLine("handleScriptAborted")); }
void Recorder::handleMissingItemForTestRun(const std::string& item) {
    // The hook still runs first, as in every other callback, but the line holds the item name as
    // given instead of script fields.
    hook("handleMissingItemForTestRun");
    add("handleMissingItemForTestRun | " + item);
}
void Recorder::handleEngineShutDown() { add(scriptLine("handleEngineShutDown")); }

void Recorder::handleTestingStart(const std::shared_ptr<TestRun>& r) { add(runLine("handleTestingStart", r)); }
void Recorder::handleTestingFinished(const std::shared_ptr<TestRun>& r) { add(runLine("handleTestingFinished", r)); }
void Recorder::handleTestingAborting(const std::shared_ptr<TestRun>& r) { add(runLine("handleTestingAborting", r)); }
void Recorder::handleTestingAborted(const std::shared_ptr<TestRun>& r) { add(runLine("handleTestingAborted", r)); }
void Recorder::handleTestPercentComplete(const std::shared_ptr<TestRun>& r) { add(runLine("handleTestPercentComplete", r)); }

void Recorder::handleTestProgressMessage(const std::shared_ptr<TestRun>& r) {
    // The progress text follows the usual run fields, in quotes.
    add(runLine("handleTestProgressMessage", r) + " \"" + r->progressInformation() + "\"");
}

void Recorder::handleTestEvent(const std::shared_ptr<TestRun>& r) {
    std::string line = runLine("handleTestEvent", r);
    // Drains every queued event into this one line as " [<type> <code> "<message>"]", with "-" for
    // a missing code or message.
    while (auto e = r->nextEvent())
        line += " [" + e->type()->toString() + " " + e->customerEventCode().value_or("-") + " \"" +
                e->message().value_or("-") + "\"]";
    add(line);
}

void Recorder::handleMessageBox(const std::shared_ptr<TestRun>& r, const std::shared_ptr<MessageBox>& box) {
    // The line is recorded before the hook runs, so a hook that answers the box can already see
    // its line in the trace.
    add(runLine("handleMessageBox", r) + " " + optionName(box->option()) + " \"" + box->message() + "\"");
    BoxHook h;
    {
        std::lock_guard lock(state().mutex);
        h = state().box;
    }
    if (h) h(r, box);
}

void Recorder::handleMessageBoxAbort(const std::shared_ptr<TestRun>& r, const std::shared_ptr<MessageBox>& box) {
    // Records the answer the withdrawn box carries, named through answerName.
    add(runLine("handleMessageBoxAbort", r) + " " + answerName(box->getReturn()));
    BoxHook h;
    {
        std::lock_guard lock(state().mutex);
        h = state().boxAbort;
    }
    if (h) h(r, box);
}

void Latch::open() {
    std::lock_guard lock(mutex);
    // opened stays true once set, so a wait that starts after open returns at once.
    opened = true;
    cv.notify_all();
}

bool Latch::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    // The predicate form ignores spurious wakeups; the result is false if open did not happen
    // within the timeout.
    return cv.wait_for(lock, timeout, [&] { return opened; });
}

}  // namespace scripttest
