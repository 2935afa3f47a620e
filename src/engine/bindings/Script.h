#pragma once
// The engine's one test script (a plain proxy of an engine-held object). The engine builds the
// script from a script file or from (test, device) pairs and runs it; meanwhile it calls the
// registered script and test-run observer classes (ScriptObservers.h) on engine threads.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"
#include "OpaqueHandles.h"

namespace vntrinc::omrelbind {

class Device;
class Test;
class TestResult;
class TestRun;
class TestState;
class TestSet;
class TestMatchParameter;

class Script : public PlainProxy {
public:
    Script(uint64_t cPtr, bool cMemoryOwn) : PlainProxy(cPtr, cMemoryOwn) {}
    Script() : PlainProxy(0, false) {}
    ~Script() override;
    void release();

    // The engine's script; the same engine object on every call.
    static std::shared_ptr<Script> getInstance();

    // Replaces the runs by those of a script file. Raises FileNotFoundException, BadXmlNode,
    // BadXmlAttribute or MalformedXmlDocument when the engine rejects the file.
    void load(const std::string& path);
    // The same from the text of a script file; the same failures.
    void loadFromString(const std::string& text);
    // Writes the script as a script file (whole, through a temporary file) that loads back as
    // the same runs; parallel groups are not kept.
    void save(const std::string& path) const;
    void clear();
    // Adds a run of the test on the device at a position (AT_THE_END()) in a parallel group
    // (NOT_IN_PAR_GROUP()); the run made, kept by the engine.
    std::shared_ptr<TestRun> add(const std::shared_ptr<Test>& test, const std::shared_ptr<Device>& device,
                                 int64_t position, int64_t group);
    // A run of the test on each device it tests.
    void add(const std::shared_ptr<Test>& test, int64_t position, int64_t group);
    // Adds the runs a test set stands for at a position (AT_THE_END()); removing the set removes
    // them. A set is in the script once.
    void addTestSet(const std::shared_ptr<TestSet>& set, int64_t position);
    void removeTestSet(const std::shared_ptr<TestSet>& set);
    // Removes the run of a guid.
    void remove(const std::string& guid);
    // Parameters for the runs of test sets added afterwards.
    void addTestMatchParameter(const std::shared_ptr<TestMatchParameter>& p);
    void removeTestMatchParameter(const std::shared_ptr<TestMatchParameter>& p);
    std::shared_ptr<TestMatchParameter> firstTestMatchParameter();
    std::shared_ptr<TestMatchParameter> nextTestMatchParameter();
    std::shared_ptr<TestSet> firstTestSet();
    std::shared_ptr<TestSet> nextTestSet();
    std::shared_ptr<TestRun> firstTestRun();
    std::shared_ptr<TestRun> nextTestRun();
    std::shared_ptr<TestRun> currentRunningTestRun() const;
    // The run that ended last.
    std::shared_ptr<TestRun> finishedTest() const;

    // Runs the script on the calling thread's behalf and returns when it has ended, normally or
    // aborted, and every callback has returned.
    std::shared_ptr<Script> run();
    // Asks the running script to abort; returns at once. Does nothing when the script is idle.
    void abort();
    // The caller's own abort, as abort().
    void aborted();
    // The caller's maximum time is over: the script ends as over its maximum time.
    void maxTimeReachs();

    std::shared_ptr<TestState> state() const;
    std::shared_ptr<TestResult> result() const;
    std::string scriptStateStr() const;
    int32_t percentComplete() const;
    int64_t passes() const;
    void setPasses(int64_t passes);
    int64_t maxTimePerPassInSeconds() const;
    void setMaxTimePerPassInSeconds(int64_t seconds);
    int64_t maxTimePerTestInSeconds() const;
    void setMaxTimePerTestInSeconds(int64_t seconds);

    std::string description() const;
    void setDescription(const std::string& text);
    // Failed runs of the current or last execution; the script starts no further run once they
    // reach the limit (0: none).
    int64_t errorCount() const;
    int64_t errorLimit() const;
    void setErrorLimit(int64_t limit);
    // Of the whole execution, or of its current pass, on the engine's clock.
    int64_t elapsedTimeInMilliseconds(bool currentPass) const;
    // Without message boxes a test's question is answered RET_SETUPERROR unasked.
    bool msgBoxSupported() const;
    void setMsgBoxSupported(bool supported);
    // A run that ends earlier waits out the rest of this time.
    int64_t minTimePerTestInSeconds() const;
    void setMinTimePerTestInSeconds(int64_t seconds);

    // Observer objects of the engine (made by native code) that get every script callback, or
    // every run's, besides the registered observer classes, until the engine stops.
    void registerScriptObserver(const std::shared_ptr<Handle_omrel5__ScriptObserver>& observer);
    void registerTestRunObserver(const std::shared_ptr<Handle_omrel5__TestRunObserver>& observer);

    static int64_t AT_THE_END();
    static int64_t NOT_IN_PAR_GROUP();
    static int64_t NOT_SET_YET();
    // The texts of scriptStateStr().
    static std::string SCRIPT_STATE();
    static std::string SCRIPT_STATE_IDLE();
    static std::string SCRIPT_STATE_RUNNING();
    static std::string SCRIPT_STATE_MAXTIME_EXCEEDED();
    static std::string SCRIPT_STATE_ABORTING();
    static std::string SCRIPT_STATE_ABORTED();
    static std::string SCRIPT_STATE_FINISHED();

    static uint64_t getCPtr(const Script* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<Script>& p) { return getCPtr(p.get()); }
};

}  // namespace vntrinc::omrelbind
