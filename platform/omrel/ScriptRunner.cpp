/*
 * Runs a test script: builds test runs from a script definition or from single adds, then executes
 * them pass by pass on a script thread while the calling thread supervises open message boxes.
 * run() starts executeScript, which groups runs into blocks, runs each block's runs in parallel
 * threads through executeRun, and ends with the script's final state and notifications. The
 * runner's state, active and stopped runs, pending boxes, step-mode permits and the clock are
 * guarded by one mutex and woken through `changed`. Each run's own fields use the run's mutex;
 * where both are held, the runner's mutex is taken first. A manual clock and step mode let tests
 * drive deadlines, delays and each action.
 */
#include "ScriptRunner.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>
#include <unordered_map>

#include "ScriptFile.h"
#include "base/TestSwitches.h"

namespace vntr::omrel {

namespace {
// A listener on one of these threads may stop the engine, and engineStopping checks this flag so
// that it does not wait for the script it is itself running inside.
thread_local bool onScriptThread = false;  // the script thread and the threads of parallel runs
// The largest int64_t, so every clock reading is below it and std::min always prefers a real
// deadline; waitUntil treats it as a wait with no timeout.
constexpr int64_t NO_DEADLINE = std::numeric_limits<int64_t>::max();

// Wraps a handle as a notification argument for engine.notify and observer delivery.
vntr_value handleValue(uint64_t h) {
    vntr_value v{};
    v.kind = VNTR_HANDLE;
    v.u.h = h;
    return v;
}

// The value borrows s's buffer, so s must outlive every use of it; in executeScript the `missing`
// vector stays alive across each notify call.
vntr_value textValue(const std::string& s) {
    vntr_value v{};
    v.kind = VNTR_STRING;
    v.u.s = s.c_str();
    return v;
}

// Each byte goes through unsigned char so tolower stays defined for bytes above 127.
std::string asLower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Compares lowered copies of both strings, byte by byte; strings of different lengths never match.
bool equalsIgnoreCase(const std::string& a, const std::string& b) { return asLower(a) == asLower(b); }

// For each byte, xors it into h and multiplies by the prime, wrapping modulo 2^64; the caller
// supplies the seed, so one hash can seed another.
uint64_t fnv1a(const std::string& s, uint64_t h) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// A run's guid depends only on its test, its device and how many runs of the same pair come
// before it, so the same script gives the same guids on every load.
std::string runGuid(const std::string& testGuid, const std::string& deviceGuid, int occurrence) {
    // Lowering both guids keeps their letter case from changing the result, and the '|' separators
    // keep the fields apart. For example, test "ABC", device "d1" and occurrence 0 give the key
    // "abc|d1|0".
    std::string key = asLower(testGuid) + "|" + asLower(deviceGuid) + "|" + std::to_string(occurrence);
    // The second hash is seeded from the first, xored with a fixed constant, which gives 64 more
    // bits that depend on the same key.
    uint64_t a = fnv1a(key, 14695981039346656037ull);
    uint64_t b = fnv1a(key, a ^ 0x9e3779b97f4a7c15ull);
    char text[48];
    // The guid is laid out as 8-4-4-4-12 uppercase hex digits in braces: the low 32 bits of a,
    // then a's next 16 bits, a's top 16 bits, b's top 16 bits and b's low 48 bits. That makes 38
    // characters plus the terminator, which fits the 48-byte buffer.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a & 0xFFFFFFFFu),
                  static_cast<unsigned>((a >> 32) & 0xFFFFu), static_cast<unsigned>(a >> 48),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

// The number of earlier runs of the pair, counting this one in.
template <class Counts>
int countPair(Counts& counts, const TestObject* test, const DeviceObject* device) {
    // operator[] creates a zero entry for a new pair, and the post-increment returns the value
    // before counting. The first run of a pair gets 0, the second 1, and so on.
    return counts[{test, device}]++;
}

// PASS when every run passed, FAIL when one failed, else the first other result.
int32_t scriptResultOf(const std::vector<int32_t>& results) {
    // An empty list gives NOTEST. FAIL anywhere wins: {PASS, X, FAIL} gives FAIL, while {PASS, X,
    // Y} gives X.
    if (results.empty()) return engine::RESULT_NOTEST;
    if (std::find(results.begin(), results.end(), engine::RESULT_FAIL) != results.end()) return engine::RESULT_FAIL;
    for (int32_t r : results)
        if (r != engine::RESULT_PASS) return r;
    return engine::RESULT_PASS;
}
}  // namespace

// Carries the limits that stopReasonLocked checks for one run. A default context has no run and no
// deadline, so only script-level stops apply to it.
struct ScriptRunner::RunContext {
    int64_t deadline = NO_DEADLINE;  // the run's own maximum time
    int64_t start = 0;
    const TestRunObject* run = nullptr;  // none between runs
};

// Lives on the stack of askBox or askModuleBox. Its address stays in pendingBoxes only while the
// handleMessageBox listeners run, and supervise reads it under the runner's mutex.
struct ScriptRunner::PendingBox {
    std::shared_ptr<TestRunObject> run;
    std::shared_ptr<MessageBoxObject> box;
    int64_t boxDeadline = NO_DEADLINE;
    int64_t runDeadline = NO_DEADLINE;
    // Set by supervise once it has dealt with the box, so the box is not withdrawn or announced a
    // second time.
    bool withdrawn = false;
    uint32_t moduleBoxId = 0;   // a module program's box
    // A negative value means the module has not withdrawn the box. withdrawModuleBox and
    // askModuleBox set it, and supervise then withdraws the box with this reason.
    int32_t remoteReason = -1;  // the module withdrew it (the answer it stands for)
};

// Lives on the stack of checkpoint while a run waits there in step mode. `where` holds the run's
// guid and action index, which awaitParked reports.
struct ScriptRunner::Parked {
    std::string where;
};

// Turns on the manual clock with auto-advance, so each delay moves the clock to its end instead of
// waiting for real time.
ScriptRunner::ScriptRunner(Engine& e) : engine(e) {
    // Whole-program tests run the behaviours without their delays, as the manual clock does for
    // tests that load the engine themselves.
    if (vntr::base::engineDelaysSkippedBy(vntr::base::testSwitch("VNTR_ENGINE_DELAYS"))) {
        manualClock = true;
        autoAdvance = true;
    }
}

// ---- the script -------------------------------------------------------------------------------

namespace {
// A test's behaviour, parsed once for all its runs of one load (it is never changed).
struct ParsedBehaviour {
    // Null when parsing failed; `error` then holds the message.
    std::shared_ptr<const machine::Behaviour> behaviour;
    std::string error;
};
using BehaviourCache = std::unordered_map<const TestObject*, ParsedBehaviour>;
// A single count at namespace scope, shared by every runner. Relaxed ordering is enough because it
// is only read as a total. Returning the default behaviour does not count as a parse.
std::atomic<int64_t> parsedBehaviours{0};

// A test with no description or no behaviour name gets the default behaviour, built once in a
// function-local static and shared by all runs. A parse error becomes a message prefixed with the
// test guid, with a null behaviour.
ParsedBehaviour parsedBehaviour(const TestObject& test, const std::string& language) {
    const machine::TestDescription* td = test.description;
    if (td == nullptr || td->behaviour.name.empty()) {
        static const auto standard = std::make_shared<const machine::Behaviour>(machine::defaultBehaviour());
        return {standard, ""};
    }
    parsedBehaviours.fetch_add(1, std::memory_order_relaxed);
    try {
        return {std::make_shared<const machine::Behaviour>(machine::parseBehaviour(td->behaviour, language)), ""};
    } catch (const machine::BehaviourError& e) {
        return {nullptr, "test " + td->guid + ": " + e.what()};
    }
}

// Builds a run and registers its handle last, after every field is set. With a cache, all runs of
// one test in a load share a single parse; without one (add, makeStandalone), each call parses
// again. A missing test or device description contributes an empty guid to the run's guid.
std::shared_ptr<TestRunObject> makeRun(Engine& engine, std::shared_ptr<TestObject> test,
                                       std::shared_ptr<DeviceObject> device, int64_t group, int occurrence,
                                       BehaviourCache* cache = nullptr) {
    auto run = std::make_shared<TestRunObject>();
    const machine::TestDescription* td = test->description;
    run->guid = runGuid(td ? td->guid : "", device->description ? device->description->guid : "", occurrence);
    run->group = group;
    ParsedBehaviour parsed;
    if (cache) {
        auto it = cache->find(test.get());
        // The cache is keyed by the test's address, so two runs of the same TestObject share one
        // parse result.
        if (it == cache->end()) it = cache->emplace(test.get(), parsedBehaviour(*test, engine.language())).first;
        parsed = it->second;
    } else {
        parsed = parsedBehaviour(*test, engine.language());
    }
    run->behaviour = std::move(parsed.behaviour);
    // Only a failed parse records an error; executeRun later reports it as an error event.
    if (!parsed.error.empty()) run->more().behaviourError = std::move(parsed.error);
    run->test = std::move(test);
    run->device = std::move(device);
    run->handle = engine.keep(run, TAG_TestRun);
    return run;
}

// A "*" locator accepts any device; any other locator must equal the device's locator, ignoring
// case. The device must also have every wanted capability: with wanted {A,B}, a device with
// {A,B,C} matches and one with {A} does not.
bool deviceMatches(const DeviceObject& d, const CapabilitySet& wanted, const std::string& hwLocator) {
    if (d.description == nullptr) return false;
    if (hwLocator != "*" && !equalsIgnoreCase(hwLocator, d.description->hwLocator)) return false;
    return (d.capabilities & wanted) == wanted;
}

// The item's key may match the test's key (when the test has one) or its guid, ignoring case. An
// empty item module accepts a test from any module.
bool testMatches(const TestObject& t, const machine::ScriptTestItem& item) {
    if (t.description == nullptr) return false;
    const auto& d = *t.description;
    bool keyMatches = (!d.key.empty() && equalsIgnoreCase(d.key, item.key)) || equalsIgnoreCase(d.guid, item.key);
    return keyMatches && (item.module.empty() || equalsIgnoreCase(d.module, item.module));
}
}  // namespace

int64_t ScriptRunner::behaviourParses() { return parsedBehaviours.load(std::memory_order_relaxed); }

// Checks the running flag first so that a running script fails before the file is read.
// loadDefinition checks again, because the lock is released while reading. A ScriptFileError
// becomes an EngineFailure with the same status.
void ScriptRunner::load(const std::filesystem::path& file) {
    {
        std::lock_guard lock(mutex);
        if (running) throw EngineFailure::wrongState("a script cannot be loaded while the script runs");
    }
    machine::ScriptDefinition def;
    try {
        def = machine::readScriptFile(file);
    } catch (const machine::ScriptFileError& e) {
        throw EngineFailure(e.status(), VNTR_RV_FAILED, e.what());
    }
    loadDefinition(def);
}

// Builds every run without holding the runner's mutex, then swaps the new runs in under the lock
// in one step.
void ScriptRunner::loadDefinition(const machine::ScriptDefinition& def) {
    // Runs device by device within a test set, each device's tests in the set's order.
    std::shared_ptr<const Enumeration> enumeration = currentEnumeration();
    std::vector<std::shared_ptr<TestRunObject>> made;
    PairCounts counts;
    BehaviourCache behaviours;
    std::vector<std::string> missing;
    for (const auto& set : def.testSets) {
        CapabilitySet wanted = capabilitiesOf(set.device.capabilities);
        std::vector<std::shared_ptr<DeviceObject>> devices;
        if (enumeration)
            for (const auto& d : enumeration->devices)
                if (deviceMatches(*d, wanted, set.device.hwLocator)) devices.push_back(d);
        // A set with no matching device is reported once by its device text; its test items are
        // not listed separately.
        if (devices.empty()) {
            missing.push_back(set.device.text);
            continue;
        }
        // An item counts as found if it matched on any of the set's devices. Only items found on
        // none of them are reported as missing.
        std::vector<bool> found(set.tests.size(), false);
        for (const auto& d : devices) {
            for (size_t i = 0; i < set.tests.size(); ++i) {
                // Only the first matching test on a device makes a run, so each item gives at most
                // one run per device. An item listed twice gives two runs with increasing
                // occurrence numbers.
                for (const auto& t : d->tests) {
                    if (!testMatches(*t, set.tests[i])) continue;
                    made.push_back(makeRun(engine, t, d, NOT_IN_PAR_GROUP, countPair(counts, t.get(), d.get()), &behaviours));
                    made.back()->parameters = set.parameters;
                    found[i] = true;
                    break;
                }
            }
        }
        for (size_t i = 0; i < set.tests.size(); ++i)
            if (!found[i]) missing.push_back(set.tests[i].text);
    }

    // The running flag is checked again because the lock was free while the runs were built.
    // resetLocked restores every limit and setting to its default, so a load replaces the previous
    // pass count and also clears the time limits.
    std::lock_guard lock(mutex);
    if (running) throw EngineFailure::wrongState("a script cannot be loaded while the script runs");
    resetLocked();
    runs = std::move(made);
    pairCounts = std::move(counts);
    missingItems = std::move(missing);
    passCount = def.passes;
    description_ = def.description;
}

void ScriptRunner::clear() {
    std::lock_guard lock(mutex);
    if (running) throw EngineFailure::wrongState("the script cannot be cleared while it runs");
    resetLocked();
}

// The caller must hold the mutex. Restores the defaults: one pass, no time or error limits,
// message boxes on, an undefined state and a not-started result; endMs -1 marks that there is no
// end time. standaloneRuns is not reset here.
void ScriptRunner::resetLocked() {
    runs.clear();
    pairCounts.clear();
    missingItems.clear();
    cursor = 0;
    passCount = 1;
    maxPassSeconds = 0;
    maxTestSeconds = 0;
    minTestSeconds = 0;
    errorLimit_ = 0;
    errorCount_ = 0;
    msgBoxes = true;
    description_.clear();
    forgetTestSetsLocked();
    scriptParameters.clear();
    setCursor = 0;
    parameterCursor = 0;
    lastFinished.reset();
    startMs = passStartMs = 0;
    endMs = -1;
    state_ = engine::STATE_UNDEFINED;
    result_ = engine::RESULT_TESTNOTSTARTED;
    stateText_ = "Idle";
    percent_ = 0;
}

std::shared_ptr<TestRunObject> ScriptRunner::add(std::shared_ptr<TestObject> test, std::shared_ptr<DeviceObject> device,
                                                 int64_t position, int64_t group) {
    // A negative group becomes NOT_IN_PAR_GROUP. A position that is negative or not below the
    // current size appends the run; for example, with 3 runs position 1 inserts at the second
    // place and position 3 appends.
    if (!test || !device) throw EngineFailure::badArgument("Script_add needs a test and a device");
    std::lock_guard lock(mutex);
    if (running) throw EngineFailure::wrongState("runs cannot be added while the script runs");
    // The occurrence comes from the same counts that the load filled, so an added run of a loaded
    // pair continues that pair's numbering and gets a new guid.
    int occurrence = countPair(pairCounts, test.get(), device.get());
    auto run = makeRun(engine, std::move(test), std::move(device), group < 0 ? NOT_IN_PAR_GROUP : group, occurrence);
    if (position >= 0 && static_cast<size_t>(position) < runs.size())
        runs.insert(runs.begin() + position, run);
    else
        runs.push_back(run);
    return run;
}

std::shared_ptr<TestRunObject> ScriptRunner::makeStandalone(std::shared_ptr<TestObject> test,
                                                           std::shared_ptr<DeviceObject> device) {
    if (!test || !device) throw EngineFailure::badArgument("a test run needs a test and a device");
    // Occurrences run -1, -2, ... by counting standaloneRuns, so none can equal the
    // zero-or-greater occurrences of script runs.
    std::lock_guard lock(mutex);
    // Counted apart from the script's runs, so their guids never meet.
    return makeRun(engine, std::move(test), std::move(device), NOT_IN_PAR_GROUP, -1 - static_cast<int>(standaloneRuns++));
}

uint64_t ScriptRunner::firstTestRun() {
    // Restarts the shared cursor and returns the first run's handle, or 0 when there are no runs.
    // nextTestRun then continues from the same cursor until it returns 0 past the end.
    std::lock_guard lock(mutex);
    cursor = 0;
    return cursor < runs.size() ? runs[cursor++]->handle : 0;
}

uint64_t ScriptRunner::nextTestRun() {
    std::lock_guard lock(mutex);
    return cursor < runs.size() ? runs[cursor++]->handle : 0;
}

uint64_t ScriptRunner::currentRunningTestRun() const {
    // Returns the run most recently added to activeRuns, or 0 when none is executing. In a
    // parallel block, which run that is depends on thread timing.
    std::lock_guard lock(mutex);
    return activeRuns.empty() ? 0 : activeRuns.back()->handle;
}

int32_t ScriptRunner::state() const {
    std::lock_guard lock(mutex);
    return state_;
}
int32_t ScriptRunner::result() const {
    std::lock_guard lock(mutex);
    return result_;
}
std::string ScriptRunner::stateText() const {
    std::lock_guard lock(mutex);
    return stateText_;
}
int32_t ScriptRunner::percentComplete() const {
    std::lock_guard lock(mutex);
    return percent_;
}
int64_t ScriptRunner::passes() const {
    std::lock_guard lock(mutex);
    return passCount;
}
void ScriptRunner::setPasses(int64_t passes) {
    std::lock_guard lock(mutex);
    if (running) throw EngineFailure::wrongState("the passes cannot change while the script runs");
    // Clamped so that at least one pass runs: 0 or -3 both become 1.
    passCount = std::max<int64_t>(1, passes);
}
int64_t ScriptRunner::maxTimePerPassInSeconds() const {
    std::lock_guard lock(mutex);
    return maxPassSeconds;
}
void ScriptRunner::setMaxTimePerPassInSeconds(int64_t seconds) {
    std::lock_guard lock(mutex);
    // Negative values become 0, which means no limit. This setter may be called while the script
    // runs; the new value applies when the next pass computes passDeadline.
    maxPassSeconds = std::max<int64_t>(0, seconds);
}
int64_t ScriptRunner::maxTimePerTestInSeconds() const {
    std::lock_guard lock(mutex);
    return maxTestSeconds;
}
void ScriptRunner::setMaxTimePerTestInSeconds(int64_t seconds) {
    std::lock_guard lock(mutex);
    // Negative values become 0, meaning no limit. A run's own maxSeconds, when positive, takes
    // precedence, and the value is read when each run starts.
    maxTestSeconds = std::max<int64_t>(0, seconds);
}

// ---- execution ----------------------------------------------------------------------------------

void ScriptRunner::run() {
    // Blocks the caller until the script ends, with the caller's thread running supervise in the
    // meantime. A new once_flag for each run lets handleScriptAborting fire once per script run.
    std::unique_lock lock(mutex);
    if (running) throw EngineFailure::wrongState("the script is already running");
    running = true;
    finished = false;
    abortRequested = false;
    abortingOnce = std::make_shared<std::once_flag>();
    scriptStop = Stop::None;
    state_ = engine::STATE_RUNNING;
    result_ = engine::RESULT_TESTINGINPROGRESS;
    stateText_ = "Running";
    percent_ = 0;
    // The denominator for the script percent; for example, 3 runs and 2 passes give 6.
    totalRuns = static_cast<int64_t>(runs.size()) * passCount;
    doneRuns = 0;
    passDeadline = NO_DEADLINE;
    activeRuns.clear();
    errorCount_ = 0;
    lastFinished.reset();
    startMs = passStartMs = clockLocked();
    endMs = -1;
    // Clears every run's results from any earlier execution before the script thread can see them.
    // Per-run details are reset only when madeDetails returns them.
    for (const auto& r : runs) {
        std::lock_guard runLock(r->mutex);
        r->state = engine::STATE_UNDEFINED;
        r->result = engine::RESULT_TESTNOTSTARTED;
        r->percent = 0;
        r->progress.clear();
        r->pass = 0;
        r->events.clear();
        if (auto* d = r->madeDetails()) {
            d->boxes.clear();
            d->errorCount = 0;
            d->startMs = d->endMs = -1;
        }
    }
    lock.unlock();

    std::thread scriptThread;
    try {
        scriptThread = std::thread([this] {
            // Anything thrown out of executeScript is recorded as an internal error. `finished` is
            // still set afterwards, so supervise returns and run() can join the thread.
            onScriptThread = true;
            try {
                executeScript();
            } catch (...) {
                // Only resource exhaustion gets here; the script still ends.
                std::lock_guard l(mutex);
                state_ = engine::STATE_EXITED;
                result_ = engine::RESULT_INTERNALERROR;
                stateText_ = "Finished";
            }
            std::lock_guard l(mutex);
            finished = true;
            changed.notify_all();
        });
    } catch (const std::system_error& e) {
        lock.lock();
        running = false;
        state_ = engine::STATE_UNDEFINED;
        result_ = engine::RESULT_TESTNOTSTARTED;
        stateText_ = "Idle";
        throw EngineFailure::failed(std::string("the script thread cannot start: ") + e.what());
    }

    lock.lock();
    // Returns once the script thread sets finished. running stays true until the join completes,
    // so load, clear and add keep refusing until then.
    supervise(lock);
    lock.unlock();
    scriptThread.join();
    lock.lock();
    running = false;
    activeRuns.clear();
    // Wakes engineStopping, which waits for running to become false.
    changed.notify_all();
}

void ScriptRunner::engineStopping() {
    std::unique_lock lock(mutex);
    // Requests an abort in the same way abort() does; bumping boxGeneration makes supervise
    // withdraw the open boxes.
    if (running && !finished && !abortRequested) {
        abortRequested = true;
        ++boxGeneration;
        changed.notify_all();
    }
    // A callback that stops the engine cannot wait for its own script to end.
    if (!onScriptThread) changed.wait(lock, [&] { return !running; });
    // After the script has ended, the runs and test sets are dropped, leaving nothing that refers
    // to the engine's objects.
    runs.clear();
    pairCounts.clear();
    missingItems.clear();
    cursor = 0;
    forgetTestSetsLocked();
    lastFinished.reset();
}

void ScriptRunner::engineStopped() { notifyScript("handleEngineShutDown"); }

void ScriptRunner::abort() {
    std::lock_guard lock(mutex);
    // Has no effect when no script is running, when it has already finished, or when an abort was
    // already requested. Waits in delay and checkpoint see abortRequested as soon as they wake.
    if (!running || finished || abortRequested) return;
    abortRequested = true;
    ++boxGeneration;
    changed.notify_all();
}

void ScriptRunner::supervise(std::unique_lock<std::mutex>& lock) {
    // Each loop withdraws the pending boxes that are due, or else waits until the earliest box
    // deadline or a new box generation. The script thread's own waits handle pass and run
    // deadlines.
    while (!finished) {
        int64_t now = clockLocked();
        int64_t next = NO_DEADLINE;
        struct Withdrawal {
            std::shared_ptr<TestRunObject> run;
            std::shared_ptr<MessageBoxObject> box;
            int32_t reason;
        };
        std::vector<Withdrawal> due;
        for (PendingBox* p : pendingBoxes) {
            if (p->withdrawn) continue;
            int32_t reason = -1;
            // The first matching reason wins: an abort or stopped run, then a module withdrawal,
            // then a timeout. For example, a box the module withdrew during an abort is answered
            // USER_ABORTED_TEST.
            if (abortRequested || std::find(stoppedRuns.begin(), stoppedRuns.end(), p->run.get()) != stoppedRuns.end())
                reason = engine::BOX_RET_USER_ABORTED_TEST;
            else if (p->remoteReason >= 0) reason = p->remoteReason;
            else if (now >= p->boxDeadline || now >= p->runDeadline || now >= passDeadline) reason = engine::BOX_RET_TIMEOUT;
            if (reason < 0) {
                // A box that is not yet due pulls the next wakeup forward to its nearest deadline.
                next = std::min({next, p->boxDeadline, p->runDeadline, passDeadline});
                continue;
            }
            // Marked even when the box has already ended, so the box is not looked at again on
            // later loops.
            p->withdrawn = true;
            std::lock_guard boxLock(p->box->mutex);
            if (!p->box->open || p->box->answered) continue;  // its listener is about to return
            p->box->withdrawn = true;
            p->box->answer = reason;
            due.push_back({p->run, p->box, reason});
        }
        if (!due.empty()) {
            // handleMessageBoxAbort is sent without the runner's lock so listeners can call back
            // into the runner. The scan then restarts, because the state may have changed
            // meanwhile.
            lock.unlock();
            for (const auto& w : due)
                notifyRun("handleMessageBoxAbort", *w.run, {handleValue(w.run->handle), handleValue(w.box->handle)});
            lock.lock();
            continue;
        }
        // Publishing the generation just examined lets awaitWatched tell when supervise has caught
        // up with the latest box change.
        uint64_t seen = boxGeneration;
        if (watchedGeneration != seen) {
            watchedGeneration = seen;
            changed.notify_all();
        }
        waitUntil(lock, next, [&] { return finished || boxGeneration != seen; });
    }
}

void ScriptRunner::executeScript() {
    // Runs are grouped under the lock into blocks of consecutive runs that share a non-negative
    // group; a run with a negative group always stands alone. For example, groups 2,2,3,2 give the
    // blocks {2,2}, {3}, {2}.
    std::vector<std::vector<std::shared_ptr<TestRunObject>>> blocks;
    std::vector<std::string> missing;
    int64_t passes = 1;
    {
        std::lock_guard lock(mutex);
        for (const auto& r : runs) {
            bool joins = !blocks.empty() && r->group >= 0 && blocks.back().front()->group == r->group;
            if (joins) blocks.back().push_back(r);
            else blocks.push_back({r});
        }
        missing = missingItems;
        passes = passCount;
    }

    notifyScript("handleScriptStart");
    // Missing items are announced after handleScriptStart, one notification each.
    for (const auto& item : missing)
        engine.notify(VNTR_OBSERVER_SCRIPT, "handleMissingItemForTestRun", {textValue(item)});

    std::vector<int32_t> results;
    // Has no run and no deadline, so checks made between runs see only script-level stops.
    const RunContext between{};  // no run of its own between runs
    bool stopped = false;
    for (int64_t pass = 1; pass <= passes && !stopped; ++pass) {
        {
            std::lock_guard lock(mutex);
            passStartMs = clockLocked();
            // Each pass gets its own time budget, measured from the pass's start.
            passDeadline = maxPassSeconds > 0 ? passStartMs + maxPassSeconds * 1000 : NO_DEADLINE;
        }
        for (const auto& block : blocks) {
            {
                std::lock_guard lock(mutex);
                // Checked before every block, so an abort or an expired pass starts no further
                // runs.
                if (stopReasonLocked(between) != Stop::None) {
                    stopped = true;
                    break;
                }
            }
            if (block.size() == 1) {
                results.push_back(executeRun(block.front(), pass));
            } else {
                // Stays INTERNALERROR for a run whose thread threw.
                std::vector<int32_t> blockResults(block.size(), engine::RESULT_INTERNALERROR);
                std::vector<std::thread> threads;
                // The other runs of the block get threads first, and block[0] runs on this thread.
                // If no thread can be made, that run executes here before block[0].
                for (size_t i = 1; i < block.size(); ++i) {
                    try {
                        // The lambda captures block and blockResults by reference; the join below
                        // comes before either leaves scope.
                        threads.emplace_back([this, &block, &blockResults, i, pass] {
                            onScriptThread = true;
                            try {
                                blockResults[i] = executeRun(block[i], pass);
                            } catch (...) {
                            }
                        });
                    } catch (const std::system_error&) {
                        blockResults[i] = executeRun(block[i], pass);  // no thread to spare: in turn
                    }
                }
                blockResults[0] = executeRun(block.front(), pass);
                for (auto& t : threads) t.join();
                // Results are recorded in block order, whatever order the runs finished in.
                results.insert(results.end(), blockResults.begin(), blockResults.end());
            }
            std::lock_guard lock(mutex);
            // errorCount_ counts failed runs, so a limit of 2 stops the script after the block in
            // which the second run failed.
            if (scriptStop != Stop::None || (errorLimit_ > 0 && errorCount_ >= errorLimit_)) {
                stopped = true;
                break;
            }
        }
        // handleScriptEvent is sent once for each pass that completed without a stop.
        if (!stopped) notifyScript("handleScriptEvent");
    }
    reportLateModuleMessages();

    Stop why;
    {
        std::lock_guard lock(mutex);
        why = scriptStop;
        endMs = clockLocked();
    }
    // Only Abort and MaxTime are script stops. An error-limit stop leaves scriptStop at None, so
    // it ends below as Finished, with FAIL taken from the results.
    if (why == Stop::Abort) {
        scriptAborting();
        {
            std::lock_guard lock(mutex);
            state_ = engine::STATE_EXITED;
            result_ = engine::RESULT_USERABORTED;
            stateText_ = "Aborted";
        }
        notifyScript("handleScriptAborted");
    } else if (why == Stop::MaxTime) {
        {
            std::lock_guard lock(mutex);
            state_ = engine::STATE_EXITED;
            result_ = engine::RESULT_MAXTIMEEXCEEDED;
            stateText_ = "MaxTimeExceeded";
        }
        notifyScript("handleScriptMaxTimeExceeded");
        notifyScript("handleScriptFinalSummary");
    } else {
        bool moved;
        {
            std::lock_guard lock(mutex);
            // Completion forces the percent to 100, but the progress message is sent only if the
            // value actually changed.
            moved = percent_ != 100;
            percent_ = 100;
        }
        if (moved) notifyScript("handleTestProgressMessage");
        {
            std::lock_guard lock(mutex);
            state_ = engine::STATE_EXITED;
            result_ = scriptResultOf(results);
            stateText_ = "Finished";
        }
        notifyScript("handleScriptFinished");
        notifyScript("handleScriptFinalSummary");
    }
}

int32_t ScriptRunner::executeRun(const std::shared_ptr<TestRunObject>& run, int64_t pass) {
    // Takes a run through its whole execution in this pass and returns its result. Every exit path
    // removes the run from activeRuns, either here or in stopRun.
    RunContext ctx;
    ctx.run = run.get();
    {
        std::lock_guard runLock(run->mutex);
        run->state = engine::STATE_INITIALIZING;
    }
    {
        std::lock_guard runLock(run->mutex);
        run->state = engine::STATE_RUNNING;
        run->result = engine::RESULT_TESTINGINPROGRESS;
        run->percent = 0;
        run->progress.clear();
        run->pass = pass;
        run->events.clear();
    }
    {
        std::lock_guard lock(mutex);
        std::lock_guard runLock(run->mutex);
        // A positive run limit takes precedence over the script's: with maxTestSeconds 30, a run
        // limit of 0 gives 30 s and a run limit of 10 gives 10 s.
        const int64_t maxSeconds = run->details().maxSeconds > 0 ? run->details().maxSeconds : maxTestSeconds;
        ctx.deadline = maxSeconds > 0 ? clockLocked() + maxSeconds * 1000 : NO_DEADLINE;
        ctx.start = clockLocked();
        activeRuns.push_back(run);
        run->more().startMs = ctx.start;
        // Starts as this process's id; a module-hosted run replaces it with its module program's
        // id.
        run->more().clientPid = static_cast<int64_t>(::getpid());  // a module program takes over below
    }
    notifyRun("handleTestingStart", *run);

    int32_t result = engine::RESULT_INTERNALERROR;
    // A builtin test takes precedence over a module-hosted run. A test whose behaviour failed to
    // parse gets one error event and keeps INTERNALERROR; any other test plays its behaviour's
    // actions.
    if (run->test->description != nullptr && !run->test->description->builtin.empty()) {
        Stop stop = Stop::None;
        result = executeBuiltin(run, ctx, stop);
        if (stop != Stop::None) return stopRun(run, stop);
    } else if (hostsModuleRun(*run)) {
        Stop stop = Stop::None;
        result = executeModuleRun(run, ctx, stop);
        if (stop != Stop::None) return stopRun(run, stop);
    } else if (!run->behaviour) {
        machine::EventAction e;
        e.type = engine::EVENT_ERR;
        e.message = run->details().behaviourError;
        addEvent(run, e);
    } else {
        // The behaviour's own result holds unless a box outcome or the run's error limit replaces
        // it.
        result = run->behaviour->result;
        const auto& actions = run->behaviour->actions;
        for (size_t i = 0; i < actions.size(); ++i) {
            // Checked before each action, so stops and step mode act between actions and never in
            // the middle of one.
            Stop stop = checkpoint(*run, i, ctx);
            if (stop != Stop::None) return stopRun(run, stop);
            const machine::BehaviourAction& action = actions[i];
            if (const auto* step = std::get_if<machine::StepAction>(&action)) {
                if (step->percent) setPercent(run, *step->percent);
                if (step->progress) {
                    bool moved;
                    {
                        std::lock_guard runLock(run->mutex);
                        moved = run->progress != *step->progress;
                        run->progress = *step->progress;
                    }
                    if (moved) notifyRun("handleTestProgressMessage", *run);
                }
                if (step->delayMs > 0 && (stop = delay(step->delayMs, ctx)) != Stop::None) return stopRun(run, stop);
            } else if (const auto* event = std::get_if<machine::EventAction>(&action)) {
                addEvent(run, *event);
                std::lock_guard runLock(run->mutex);
                // The run's error count includes the event just added, so a limit of 3 ends the
                // actions right after the third error.
                if (run->details().errorLimit > 0 && run->details().errorCount >= run->details().errorLimit) {
                    result = engine::RESULT_FAIL;  // too many errors: the rest is not done
                    break;
                }
            } else if (const auto* box = std::get_if<machine::BoxAction>(&action)) {
                // A box withdrawn by an abort, a stopped run or a timeout still returns an answer,
                // so the stop is checked first and ends the run instead of applying the answer's
                // outcome.
                int32_t answer = askBox(run, *box, ctx);
                {
                    std::lock_guard lock(mutex);
                    stop = stopReasonLocked(ctx);
                }
                if (stop != Stop::None) return stopRun(run, stop);
                // The first outcome whose answer matches ends the actions with its events and
                // result. An answer with no outcome lets the actions continue.
                auto outcome = std::find_if(box->outcomes.begin(), box->outcomes.end(),
                                            [answer](const machine::BoxOutcome& o) { return o.answer == answer; });
                if (outcome != box->outcomes.end()) {
                    for (const auto& event : outcome->events) addEvent(run, event);
                    result = outcome->result;
                    break;
                }
            }
        }
    }

    // A run that ended early waits out its minimum time.
    int64_t minMs;
    {
        std::lock_guard lock(mutex);
        std::lock_guard runLock(run->mutex);
        // For example, a minimum of 10 s after 4 s of running leaves 6000 ms. If the run's
        // deadline is 3000 ms away, the wait becomes 3000 ms; a zero or negative value means no
        // wait.
        minMs = (run->details().minSeconds > 0 ? run->details().minSeconds : minTestSeconds) * 1000 - (clockLocked() - ctx.start);
        minMs = std::min(minMs, ctx.deadline - clockLocked());  // its maximum time still ends it
    }
    if (minMs > 0) {
        Stop stop = delay(minMs, ctx);
        if (stop != Stop::None) return stopRun(run, stop);
    }

    // The run reaches 100% before it is reported as finished.
    setPercent(run, 100);
    {
        std::lock_guard runLock(run->mutex);
        run->result = result;
        run->state = engine::STATE_EXITED;
    }
    notifyRun("handleTestingFinished", *run);
    {
        std::lock_guard lock(mutex);
        activeRuns.erase(std::find(activeRuns.begin(), activeRuns.end(), run));
        // Dropping the run from stoppedRuns means its next pass is not stopped straight away.
        stoppedRuns.erase(std::remove(stoppedRuns.begin(), stoppedRuns.end(), run.get()), stoppedRuns.end());
        ++doneRuns;
        lastFinished = run;
        // Only failed runs count toward the script's error limit.
        if (result == engine::RESULT_FAIL) ++errorCount_;
        std::lock_guard runLock(run->mutex);
        run->more().endMs = clockLocked();
    }
    updateScriptPercent();
    return result;
}

// Abort and RunStopped end the run as user-aborted, with the aborting and aborted notifications;
// MaxTime and TestMaxTime end it as MAXTIMEEXCEEDED with handleTestingFinished. None of these
// counts toward errorCount_.
int32_t ScriptRunner::stopRun(const std::shared_ptr<TestRunObject>& run, Stop why) {
    int32_t result;
    if (why == Stop::Abort || why == Stop::RunStopped) {
        // For an abort, the script's aborting notification comes before the run's own.
        if (why == Stop::Abort) scriptAborting();
        {
            std::lock_guard runLock(run->mutex);
            run->state = engine::STATE_ABORTING;
        }
        notifyRun("handleTestingAborting", *run);
        {
            std::lock_guard runLock(run->mutex);
            run->result = result = engine::RESULT_USERABORTED;
            run->state = engine::STATE_EXITED;
        }
        notifyRun("handleTestingAborted", *run);
    } else {
        {
            std::lock_guard runLock(run->mutex);
            run->result = result = engine::RESULT_MAXTIMEEXCEEDED;
            run->state = engine::STATE_EXITED;
        }
        notifyRun("handleTestingFinished", *run);
    }
    {
        std::lock_guard lock(mutex);
        activeRuns.erase(std::find(activeRuns.begin(), activeRuns.end(), run));
        stoppedRuns.erase(std::remove(stoppedRuns.begin(), stoppedRuns.end(), run.get()), stoppedRuns.end());
        ++doneRuns;
        lastFinished = run;
        std::lock_guard runLock(run->mutex);
        run->more().endMs = clockLocked();
    }
    // Only a run's own time limit refreshes the script percent; once a script stop is set,
    // updateScriptPercent returns without changing anything.
    if (why == Stop::TestMaxTime) updateScriptPercent();
    return result;
}

void ScriptRunner::scriptAborting() {
    // The flag pointer is copied under the lock because run() replaces it for each script run.
    // call_once holds back any concurrent callers until the first one has delivered
    // handleScriptAborting.
    std::shared_ptr<std::once_flag> once;
    {
        std::lock_guard lock(mutex);
        once = abortingOnce;
    }
    // Parallel runs that stop at once wait here until the script's aborting has been delivered.
    std::call_once(*once, [this] {
        {
            std::lock_guard lock(mutex);
            state_ = engine::STATE_ABORTING;
            stateText_ = "Aborting";
        }
        notifyScript("handleScriptAborting");
    });
}

ScriptRunner::Stop ScriptRunner::stopReasonLocked(const RunContext& ctx) {
    // A script-level stop is latched and stays set for the rest of the script run, with an abort
    // taking precedence over the pass deadline. After that come the run's own stop and then its
    // deadline.
    if (scriptStop == Stop::None) {
        if (abortRequested) scriptStop = Stop::Abort;
        else if (clockLocked() >= passDeadline) scriptStop = Stop::MaxTime;
    }
    if (scriptStop != Stop::None) return scriptStop;
    if (runStoppedLocked(ctx)) return Stop::RunStopped;
    if (clockLocked() >= ctx.deadline) return Stop::TestMaxTime;
    return Stop::None;
}

bool ScriptRunner::runStoppedLocked(const RunContext& ctx) const {
    // Compares addresses, so only the exact run object that was stopped matches.
    return ctx.run != nullptr && std::find(stoppedRuns.begin(), stoppedRuns.end(), ctx.run) != stoppedRuns.end();
}

void ScriptRunner::stopRuns(const std::vector<std::shared_ptr<TestRunObject>>& list) {
    std::lock_guard lock(mutex);
    // Null runs and runs that are not active are skipped, and duplicates are not added. The
    // generation bump makes supervise withdraw the runs' open boxes, and notify_all wakes their
    // waits.
    for (const auto& r : list) {
        if (!r || std::find(activeRuns.begin(), activeRuns.end(), r) == activeRuns.end()) continue;  // not executing
        if (std::find(stoppedRuns.begin(), stoppedRuns.end(), r.get()) == stoppedRuns.end()) stoppedRuns.push_back(r.get());
    }
    ++boxGeneration;
    changed.notify_all();
}

ScriptRunner::Stop ScriptRunner::checkpoint(const TestRunObject& run, size_t action, const RunContext& ctx) {
    std::unique_lock lock(mutex);
    // Outside step mode, this only checks for a stop.
    if (!stepMode) return stopReasonLocked(ctx);
    // Registered as parked so that awaitParked can report where the run is waiting, until a
    // permit, the end of step mode, a stop or a deadline releases it.
    Parked me{run.guid + " " + std::to_string(action)};
    parked.push_back(&me);
    changed.notify_all();
    waitUntil(lock, std::min(passDeadline, ctx.deadline),
              [&] { return permits > 0 || !stepMode || abortRequested || scriptStop != Stop::None || runStoppedLocked(ctx); });
    parked.erase(std::find(parked.begin(), parked.end(), &me));
    Stop stop = stopReasonLocked(ctx);
    // Continuing uses up one permit: after advance(2), a single parked run passes two actions and
    // then parks again.
    if (stop == Stop::None && stepMode && permits > 0) --permits;
    return stop;
}

ScriptRunner::Stop ScriptRunner::delay(int64_t ms, const RunContext& ctx) {
    std::unique_lock lock(mutex);
    int64_t end = clockLocked() + ms;
    // With auto-advance, the manual clock jumps straight to the delay's end, so delays take no
    // real time.
    if (manualClock && autoAdvance && manualNow < end) {
        manualNow = end;
        changed.notify_all();
    }
    // Waits for the delay's end or for an earlier pass or run deadline, and returns early on any
    // stop. A delay that simply ends returns None.
    waitUntil(lock, std::min({end, passDeadline, ctx.deadline}),
              [&] { return abortRequested || scriptStop != Stop::None || runStoppedLocked(ctx); });
    return stopReasonLocked(ctx);
}

int32_t ScriptRunner::askBox(const std::shared_ptr<TestRunObject>& run, const machine::BoxAction& action,
                             const RunContext& ctx) {
    auto box = std::make_shared<MessageBoxObject>();
    box->type = action.type;
    box->option = action.option;
    box->look = action.look;
    box->title = action.title;
    box->message = action.message;
    box->timeoutMs = action.timeoutMs;
    box->hostGuid = run->guid;
    {
        std::lock_guard lock(mutex);
        std::lock_guard runLock(run->mutex);
        // With boxes disabled for the script or for this run, SETUPERROR is returned without
        // registering or showing anything.
        if (!msgBoxes || !run->details().msgBoxes) return engine::BOX_RET_SETUPERROR;
    }
    box->handle = engine.keep(box, TAG_MessageBox);
    {
        std::lock_guard runLock(run->mutex);
        run->more().boxes.push_back(box);
    }

    // The box deadline stays NO_DEADLINE when the action has no timeout; the run deadline comes
    // from the context.
    PendingBox pending{run, box, NO_DEADLINE, ctx.deadline, false};
    {
        std::lock_guard lock(mutex);
        if (action.timeoutMs > 0) pending.boxDeadline = clockLocked() + action.timeoutMs;
        pendingBoxes.push_back(&pending);
        ++boxGeneration;
        changed.notify_all();
    }
    // Blocks until every listener has returned; the answer is whatever they set meanwhile.
    notifyRun("handleMessageBox", *run, {handleValue(run->handle), handleValue(box->handle)});
    {
        std::lock_guard lock(mutex);
        pendingBoxes.erase(std::find(pendingBoxes.begin(), pendingBoxes.end(), &pending));
    }
    std::lock_guard boxLock(box->mutex);
    // Closing the box under its own lock means supervise no longer withdraws it after this point.
    box->open = false;
    return box->answer;
}

// A module program's box: shown as a scripted one; the module may withdraw it (ModuleRun.cpp).
int32_t ScriptRunner::askModuleBox(const std::shared_ptr<TestRunObject>& run, const machine::BoxAction& action,
                                   const RunContext& ctx, uint32_t moduleBoxId, std::optional<std::string>& input,
                                   const std::function<std::optional<int32_t>()>& earlyWithdrawal) {
    // Works like askBox, except that the box has no timeout of its own and the module can withdraw
    // it. Any input a listener gave is copied back to the caller.
    auto box = std::make_shared<MessageBoxObject>();
    box->type = action.type;
    box->option = action.option;
    box->look = action.look;
    box->title = action.title;
    box->message = action.message;
    box->hostGuid = run->guid;
    {
        std::lock_guard lock(mutex);
        std::lock_guard runLock(run->mutex);
        if (!msgBoxes || !run->details().msgBoxes) return engine::BOX_RET_SETUPERROR;
    }
    box->handle = engine.keep(box, TAG_MessageBox);
    {
        std::lock_guard runLock(run->mutex);
        run->more().boxes.push_back(box);
    }

    PendingBox pending{run, box, NO_DEADLINE, ctx.deadline, false};
    pending.moduleBoxId = moduleBoxId;
    {
        std::lock_guard lock(mutex);
        // earlyWithdrawal runs with the runner's mutex held. It catches a withdrawal that arrived
        // before the box became pending, which withdrawModuleBox could not have found.
        if (auto reason = earlyWithdrawal()) pending.remoteReason = *reason;  // withdrawn before it was shown
        pendingBoxes.push_back(&pending);
        ++boxGeneration;
        changed.notify_all();
    }
    notifyRun("handleMessageBox", *run, {handleValue(run->handle), handleValue(box->handle)});
    {
        std::lock_guard lock(mutex);
        pendingBoxes.erase(std::find(pendingBoxes.begin(), pendingBoxes.end(), &pending));
    }
    std::lock_guard boxLock(box->mutex);
    box->open = false;
    if (box->input) input = box->input;
    // The box ends once: an answer that crossed the module's withdrawal stands.
    return box->answer;
}

void ScriptRunner::withdrawModuleBox(const TestRunObject* run, uint32_t moduleBoxId, int32_t reason) {
    // Marks the matching pending box of this run; supervise then withdraws it. Only the first
    // reason is kept, and a box that is not pending is not affected.
    std::lock_guard lock(mutex);
    for (PendingBox* p : pendingBoxes)
        if (p->run.get() == run && p->moduleBoxId == moduleBoxId && p->remoteReason < 0) {
            p->remoteReason = reason;
            ++boxGeneration;
            changed.notify_all();
        }
}

void ScriptRunner::addEvent(const std::shared_ptr<TestRunObject>& run, const machine::EventAction& action) {
    // Copies the action into a new event, registers its handle, and then appends it under the
    // run's lock.
    auto event = std::make_shared<TestRunEventObject>();
    event->type = action.type;
    event->message = action.message;
    event->customerCode = action.customerCode;
    event->key = action.key;
    event->tip = action.tip;
    event->sourceFile = action.sourceFile;
    event->sourceLine = action.sourceLine;
    event->eventCode = action.eventCode;
    event->device = run->device;
    event->handle = engine.keep(event, TAG_TestRunEvent);
    {
        std::lock_guard runLock(run->mutex);
        // Error events count toward the run's errorLimit, which executeRun checks after each
        // event.
        if (event->type == engine::EVENT_ERR) ++run->more().errorCount;
        run->events.push_back(std::move(event));
    }
    notifyRun("handleTestEvent", *run);
}

void ScriptRunner::setPercent(const std::shared_ptr<TestRunObject>& run, int32_t percent) {
    // Values are clamped and only increases are kept: 150 becomes 100, and 40 after 60 is ignored.
    // The script percent is refreshed only when the run's percent moved.
    bool moved = false;
    {
        std::lock_guard runLock(run->mutex);
        int32_t p = std::clamp(percent, 0, 100);
        if (p > run->percent) {  // never down within a pass
            run->percent = p;
            moved = true;
        }
    }
    if (!moved) return;
    notifyRun("handleTestPercentComplete", *run);
    updateScriptPercent();
}

void ScriptRunner::updateScriptPercent() {
    // Finished runs count as 100 each and active runs add their own percent. For example, 4 total
    // runs, 1 done and 1 active at 50% give (100+50)/4 = 37.
    bool moved = false;
    {
        std::lock_guard lock(mutex);
        if (scriptStop != Stop::None || totalRuns == 0) return;
        int64_t sum = doneRuns * 100;
        for (const auto& r : activeRuns) {
            std::lock_guard runLock(r->mutex);
            sum += r->percent;
        }
        auto p = static_cast<int32_t>(std::min<int64_t>(100, sum / totalRuns));
        if (p > percent_) {
            percent_ = p;
            moved = true;
        }
    }
    if (moved) notifyScript("handleTestProgressMessage");
}

void ScriptRunner::notifyScript(const char* handler) { engine.notify(VNTR_OBSERVER_SCRIPT, handler, {}); }

void ScriptRunner::notifyRun(const char* handler, const TestRunObject& run) {
    notifyRun(handler, run, {handleValue(run.handle)});
}

void ScriptRunner::notifyRun(const char* handler, const TestRunObject& run, std::initializer_list<vntr_value> args) {
    // Script-wide test-run observers hear first. The run's own observers are copied under its lock
    // and receive the notification after the lock is released.
    engine.notify(VNTR_OBSERVER_TESTRUN, handler, args);
    std::vector<std::shared_ptr<engine::ObserverObject>> own;
    {
        std::lock_guard lock(run.mutex);
        own = run.details().observers;
    }
    engine::EngineBase::deliver(own, handler, args.begin(), static_cast<uint32_t>(args.size()));
}

// ---- test controls ------------------------------------------------------------------------------

void ScriptRunner::setStepMode(bool on) {
    // Turning step mode off throws away any unused permits and releases the parked runs.
    std::lock_guard lock(mutex);
    stepMode = on;
    if (!on) permits = 0;
    changed.notify_all();
}

void ScriptRunner::advance(int64_t steps) {
    std::lock_guard lock(mutex);
    // Negative counts add nothing.
    permits += std::max<int64_t>(0, steps);
    changed.notify_all();
}

std::string ScriptRunner::awaitParked(int64_t timeoutMs) {
    std::unique_lock lock(mutex);
    // Waits up to the timeout for a run that is parked with no permits left. Returns the parked
    // positions sorted and joined by newlines, or an empty string while permits remain.
    changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !parked.empty() && permits == 0; });
    std::vector<std::string> where;
    if (permits == 0)
        for (const Parked* p : parked) where.push_back(p->where);
    std::sort(where.begin(), where.end());
    std::string text;
    for (const auto& w : where) text += (text.empty() ? "" : "\n") + w;
    return text;
}

bool ScriptRunner::awaitWatched(int64_t timeoutMs) {
    std::unique_lock lock(mutex);
    // True once supervise has seen the latest box generation, or once the script is not running or
    // has finished; false when the timeout passes first.
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return !running || finished || watchedGeneration == boxGeneration; });
}

void ScriptRunner::useManualClock(int64_t startMs, bool advanceOnDelay) {
    std::lock_guard lock(mutex);
    // Sets the clock to startMs. With advanceOnDelay false, delays wait until advanceClock moves
    // the clock.
    manualClock = true;
    autoAdvance = advanceOnDelay;
    manualNow = startMs;
    changed.notify_all();
}

void ScriptRunner::useRealClock() {
    std::lock_guard lock(mutex);
    // The clock goes back to real milliseconds since origin; manualNow is kept for a later switch
    // back.
    manualClock = false;
    changed.notify_all();
}

void ScriptRunner::advanceClock(int64_t ms) {
    std::lock_guard lock(mutex);
    // Has an effect only in manual mode, and negative steps are ignored. The notify wakes every
    // wait so it can check its deadline again.
    if (manualClock) manualNow += std::max<int64_t>(0, ms);
    changed.notify_all();
}

int64_t ScriptRunner::now() const {
    std::lock_guard lock(mutex);
    return clockLocked();
}

int64_t ScriptRunner::clockLocked() const {
    // Milliseconds since origin on the steady clock, or the manual time; every deadline in the
    // runner uses this scale.
    if (manualClock) return manualNow;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin).count();
}

// With a manual clock or no deadline, waits without a timeout and relies on the notify_all calls
// that move the clock or change the state. Otherwise waits until the deadline converted to
// steady-clock time. The loop checks ready and the clock after every wakeup, including spurious
// ones.
template <class Ready>
void ScriptRunner::waitUntil(std::unique_lock<std::mutex>& lock, int64_t deadline, Ready ready) {
    while (!ready() && clockLocked() < deadline) {
        if (manualClock || deadline == NO_DEADLINE) changed.wait(lock);
        else changed.wait_until(lock, origin + std::chrono::milliseconds(deadline));
    }
}

}  // namespace vntr::omrel
