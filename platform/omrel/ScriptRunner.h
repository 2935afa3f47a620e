#pragma once
// The engine's one test script: its runs (from a script file or added one by one) and their
// execution.
//
// run() starts a script thread and returns when the script has ended and every callback has
// returned. Runs execute in order on the script thread; runs next to each other that share a
// parallel group run at once, each on a thread of its own. The thread that called run() watches
// pending message boxes meanwhile and withdraws them (handleMessageBoxAbort) on abort, on their
// timeout or when the maximum time is over, so a withdrawal always comes from another thread than
// the one blocked in handleMessageBox. abort() only sets a flag and returns.
//
// A clock that tests can drive and a step mode (each behaviour action waits for a permit) make
// the timing of a run deterministic.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OmrelEngine.h"
#include "ScriptFile.h"
#include "ScriptObjects.h"

namespace vntr::omrel {

class ModuleProcess;

class ScriptRunner {
public:
    static constexpr int64_t AT_THE_END = -1;
    static constexpr int64_t NOT_IN_PAR_GROUP = -1;
    static constexpr int64_t NOT_SET_YET = -2;

    explicit ScriptRunner(Engine& engine);
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    uint64_t handle = 0;  // the script's own handle

    // Replaces the script's runs by those of a script file, matched against the current
    // enumeration. Raises EngineFailure with the status of the file's fault; the script is then
    // unchanged.
    void load(const std::filesystem::path& file);
    void clear();
    // How many behaviours have been parsed in this process (a test control).
    static int64_t behaviourParses();
    std::shared_ptr<TestRunObject> add(std::shared_ptr<TestObject> test, std::shared_ptr<DeviceObject> device,
                                       int64_t position, int64_t group);

    uint64_t firstTestRun();
    uint64_t nextTestRun();
    uint64_t currentRunningTestRun() const;

    // The rest of the script's interface (ScriptDefinitions.cpp).
    // A script file's text, as load; saveText gives the script in that format, each run's test by
    // its guid on its device by hardware locator and capabilities, so it loads back as the same runs.
    void loadText(const std::string& xml);
    std::string saveText() const;
    // A run of the test on each device it tests.
    void addTest(const std::shared_ptr<TestObject>& test, int64_t position, int64_t group);
    // Removes the run of that guid (ignoring case); raises a bad argument when there is none.
    void removeRun(const std::string& guid);
    // A test set: a run for each test match on each device that has a matching test; its runs
    // share a parallel group when the set is parallel, and carry its times and parameters.
    void addTestSet(const std::shared_ptr<TestSetObject>& set, int64_t position);
    void removeTestSet(const std::shared_ptr<TestSetObject>& set);
    uint64_t firstTestSet();
    uint64_t nextTestSet();
    // Parameters given to every run's module program (after those of its set).
    void addParameter(const std::shared_ptr<TestMatchParameterObject>& p);
    void removeParameter(const std::shared_ptr<TestMatchParameterObject>& p);
    uint64_t firstParameter();
    uint64_t nextParameter();
    std::string description() const;
    void setDescription(const std::string& text);
    // The script stops starting runs once this many have failed; 0: no limit.
    int64_t errorLimit() const;
    void setErrorLimit(int64_t limit);
    int64_t errorCount() const;  // failed runs of the current or last execution
    // A run that ends earlier waits out this time; 0: none.
    int64_t minTimePerTestInSeconds() const;
    void setMinTimePerTestInSeconds(int64_t seconds);
    // Without message boxes a test's question is answered RET_SETUPERROR at once, unasked.
    bool msgBoxSupported() const;
    void setMsgBoxSupported(bool on);
    // On the runner's clock, of the whole execution or of its current pass.
    int64_t elapsedMs(bool currentPass) const;
    uint64_t finishedTest() const;  // the run that ended last
    // The caller's maximum time is over: the script ends as over its maximum time.
    void maxTimeReached();
    bool isRunning() const;
    // A run of the pair outside the script (TestRun's own constructors), kept by the engine.
    std::shared_ptr<TestRunObject> makeStandalone(std::shared_ptr<TestObject> test, std::shared_ptr<DeviceObject> device);
    // Executes one run as a script of its own (the script's callbacks included); the script's
    // runs and passes are back afterwards.
    void runAlone(const std::shared_ptr<TestRunObject>& run);
    // Aborts the script while the run executes; nothing otherwise.
    void abortRun(const TestRunObject& run);
    // Stops each of the runs that executes (as user-aborted); the script goes on with its next run.
    void stopRuns(const std::vector<std::shared_ptr<TestRunObject>>& runs);
    // The script's runs in a state (STATE_ALL: every run), in the script's order.
    std::vector<std::shared_ptr<TestRunObject>> runsIn(int32_t state) const;

    void run();
    void abort();
    // The engine stops: a running script is aborted and waited for, and the runs are forgotten
    // (their handles are about to be released). Then, once stopped, handleEngineShutDown.
    void engineStopping();
    void engineStopped();

    int32_t state() const;
    int32_t result() const;
    std::string stateText() const;
    int32_t percentComplete() const;
    int64_t passes() const;
    void setPasses(int64_t passes);
    int64_t maxTimePerPassInSeconds() const;
    void setMaxTimePerPassInSeconds(int64_t seconds);
    int64_t maxTimePerTestInSeconds() const;
    void setMaxTimePerTestInSeconds(int64_t seconds);

    // Test controls. Step mode: every behaviour action waits for a permit (advance) unless the
    // script is stopping. awaitParked gives "guid action-index" per waiting run, "" on timeout.
    void setStepMode(bool on);
    void advance(int64_t steps);
    std::string awaitParked(int64_t timeoutMs);
    // Waits until the watching thread has looked at the pending boxes since their last change, so a
    // withdrawal then due has been made and reported; false on timeout.
    bool awaitWatched(int64_t timeoutMs);
    // Clock: real time, or manual time that moves only by advanceClock (autoAdvance: a behaviour's
    // delay moves it at once to the delay's end).
    void useManualClock(int64_t startMs, bool autoAdvance);
    void useRealClock();
    void advanceClock(int64_t ms);
    int64_t now() const;

private:
    struct RunContext;
    struct PendingBox;
    struct Parked;
    enum class Stop { None, Abort, MaxTime, TestMaxTime, RunStopped };

    void resetLocked();
    void loadDefinition(const machine::ScriptDefinition& def);
    void forgetTestSetsLocked();
    void executeScript();
    int32_t executeRun(const std::shared_ptr<TestRunObject>& run, int64_t pass);
    int32_t stopRun(const std::shared_ptr<TestRunObject>& run, Stop why);
    // A built-in test function of the live machine instead of a behaviour (BuiltinTestRun.cpp);
    // stop tells whether and why it was stopped.
    int32_t executeBuiltin(const std::shared_ptr<TestRunObject>& run, const RunContext& ctx, Stop& stop);
    Stop checkpoint(const TestRunObject& run, size_t action, const RunContext& ctx);
    Stop delay(int64_t ms, const RunContext& ctx);
    Stop stopReasonLocked(const RunContext& ctx);
    bool runStoppedLocked(const RunContext& ctx) const;
    int32_t askBox(const std::shared_ptr<TestRunObject>& run, const machine::BoxAction& action, const RunContext& ctx);
    void addEvent(const std::shared_ptr<TestRunObject>& run, const machine::EventAction& action);
    void setPercent(const std::shared_ptr<TestRunObject>& run, int32_t percent);
    void updateScriptPercent();
    void scriptAborting();
    void supervise(std::unique_lock<std::mutex>& lock);

    int64_t clockLocked() const;
    template <class Ready>
    void waitUntil(std::unique_lock<std::mutex>& lock, int64_t deadline, Ready ready);

    // Runs of tests whose module has a program (ModuleRun.cpp).
    static bool hostsModuleRun(const TestRunObject& run);
    int32_t executeModuleRun(const std::shared_ptr<TestRunObject>& run, const RunContext& ctx, Stop& stop);
    // At the end of the script: a module that sent more after the result of the last test it ran
    // (no run of it follows to find that) is ended, with an event on that run naming the breach.
    void reportLateModuleMessages();
    int32_t askModuleBox(const std::shared_ptr<TestRunObject>& run, const machine::BoxAction& action,
                         const RunContext& ctx, uint32_t moduleBoxId, std::optional<std::string>& input,
                         const std::function<std::optional<int32_t>()>& earlyWithdrawal);
    void withdrawModuleBox(const TestRunObject* run, uint32_t moduleBoxId, int32_t reason);

    void notifyScript(const char* handler);
    void notifyRun(const char* handler, const TestRunObject& run);
    // To the observer class and objects, then to the run's own observer objects.
    void notifyRun(const char* handler, const TestRunObject& run, std::initializer_list<vntr_value> args);

    struct PairHash {
        size_t operator()(const std::pair<const void*, const void*>& p) const noexcept {
            return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
        }
    };
    using PairCounts = std::unordered_map<std::pair<const void*, const void*>, int, PairHash>;

    Engine& engine;
    mutable std::mutex mutex;
    std::condition_variable changed;  // every wait of the runner uses it

    // The script.
    std::vector<std::shared_ptr<TestRunObject>> runs;
    // How many runs each test and device pair has: a run's guid counts the earlier ones.
    PairCounts pairCounts;
    std::vector<std::string> missingItems;
    size_t cursor = 0;
    int64_t passCount = 1;
    int64_t maxPassSeconds = 0;
    int64_t maxTestSeconds = 0;
    int64_t minTestSeconds = 0;
    int64_t errorLimit_ = 0;
    int64_t errorCount_ = 0;
    bool msgBoxes = true;
    std::string description_;
    std::vector<std::shared_ptr<TestSetObject>> testSets;
    std::vector<std::shared_ptr<TestMatchParameterObject>> scriptParameters;
    size_t setCursor = 0;
    size_t parameterCursor = 0;
    int64_t startMs = 0;
    int64_t passStartMs = 0;
    int64_t endMs = -1;  // -1 while it runs
    std::shared_ptr<TestRunObject> lastFinished;
    int64_t standaloneRuns = 0;
    // Each module process whose latest run ended with its result, and that run.
    struct ModuleServed {
        std::weak_ptr<ModuleProcess> process;
        std::shared_ptr<TestRunObject> run;
        std::string moduleGuid;
    };
    std::vector<ModuleServed> modulesServed;

    // Its execution.
    bool running = false;
    bool finished = false;
    bool abortRequested = false;
    std::shared_ptr<std::once_flag> abortingOnce;  // handleScriptAborting once per run()
    Stop scriptStop = Stop::None;
    int32_t state_ = engine::STATE_UNDEFINED;
    int32_t result_ = engine::RESULT_TESTNOTSTARTED;
    std::string stateText_ = "Idle";
    int32_t percent_ = 0;
    int64_t totalRuns = 0;
    int64_t doneRuns = 0;
    int64_t passDeadline = 0;
    std::vector<std::shared_ptr<TestRunObject>> activeRuns;
    std::vector<const TestRunObject*> stoppedRuns;  // active runs asked to stop on their own
    std::vector<PendingBox*> pendingBoxes;
    uint64_t boxGeneration = 0;
    uint64_t watchedGeneration = 0;  // the generation the watching thread looked at last

    // Test controls.
    bool stepMode = false;
    int64_t permits = 0;
    std::vector<Parked*> parked;
    bool manualClock = false;
    bool autoAdvance = false;
    int64_t manualNow = 0;
    std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
};

// The engine's script; created with the engine.
ScriptRunner& scriptRunner();

}  // namespace vntr::omrel
