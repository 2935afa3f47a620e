#pragma once
// The engine's one test script (a plain proxy of an engine-held object). The engine builds the
// script from a script file or from (test, device) pairs and runs it; meanwhile it calls the
// registered script and test-run observer classes (ScriptObservers.h) on engine threads.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class Device;
class Test;
class TestResult;
class TestRun;
class TestState;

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
    void clear();
    // Adds a run of the test on the device at a position (AT_THE_END()) in a parallel group
    // (NOT_IN_PAR_GROUP()); the run made, kept by the engine.
    std::shared_ptr<TestRun> add(const std::shared_ptr<Test>& test, const std::shared_ptr<Device>& device,
                                 int64_t position, int64_t group);
    std::shared_ptr<TestRun> firstTestRun();
    std::shared_ptr<TestRun> nextTestRun();
    std::shared_ptr<TestRun> currentRunningTestRun() const;

    // Runs the script on the calling thread's behalf and returns when it has ended, normally or
    // aborted, and every callback has returned.
    std::shared_ptr<Script> run();
    // Asks the running script to abort; returns at once. Does nothing when the script is idle.
    void abort();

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

    static int64_t AT_THE_END();
    static int64_t NOT_IN_PAR_GROUP();
    static int64_t NOT_SET_YET();

    static uint64_t getCPtr(const Script* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<Script>& p) { return getCPtr(p.get()); }
};

}  // namespace vntrinc::omrelbind
