// Built-in tests of the live machine run through the binding like scripted ones: the same
// callbacks, and an abort ends a long run USERABORTED at its next step.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "ScriptTestSupport.h"
#include "TestSupport.h"
#include "TestRun.h"
#include "TestResult.h"

using namespace scripttest;
using namespace vntrinc::omrelbind;
using namespace std::chrono_literals;

namespace {

// Each test starts the engine in its "live" mode, installs the callback recorder and works on the
// script the fixture loads from its own temporary folder.
class LiveScript : public ::testing::Test {
protected:
    void SetUp() override {
        startEngine("live");
        Recorder::install();
        script = Script::getInstance();
    }
    // Writes a script file with one test set: a device match on these capabilities at any hardware
    // locator ("*") and one test by key, then loads it.
    void load(const std::string& capabilities, const std::string& key) {
        fs::path file = dir / "live.xml";
        vntrtest::writeFile(file, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"live.xml\">\n"
                                  "\t<testSet>\n\t\t<device capabilities=\"" + capabilities + "\" hwLocator=\"*\"/>\n"
                                  "\t\t\t<test key=\"" + key + "\"/>\n\t</testSet>\n</script>\n");
        script->load(file.string());
    }
    vntrtest::TempDir dir;
    std::shared_ptr<Script> script;
};

}  // namespace

TEST_F(LiveScript, TheProcessorTestsReportLikeAnyRunAndPass) {
    load("CPU", "CPURegisterTest");
    // The run goes on another thread so mustEnd bounds the wait for it.
    auto running = std::async(std::launch::async, [this] { script->run(); });
    mustEnd(running);
    auto run = script->firstTestRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->result()->toString(), "PASS");
    EXPECT_TRUE(Recorder::violations().empty());
    // The finished callback's trace line holds the run's guid, its state, its result and 100%; the
    // whole trace is printed if it is missing.
    EXPECT_NE(Recorder::trace().find("handleTestingFinished | " + run->guid() + " EXITED PASS 100%"), std::string::npos)
        << Recorder::trace();
}

TEST_F(LiveScript, AnAbortEndsTheMemoryTestAtItsNextStep) {
    load("Memory", "MemoryPatternTest");
    auto running = std::async(std::launch::async, [this] { script->run(); });
    // The abort comes only once a progress message shows the test is under way.
    ASSERT_TRUE(Recorder::awaitLine("handleTestProgressMessage", 10s));
    auto before = std::chrono::steady_clock::now();
    script->abort();
    mustEnd(running);
    // Time from the abort to the run's end, kept as a test property and not checked against a
    // bound.
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
    RecordProperty("abort_to_end_ms", std::to_string(ms));
    auto run = script->firstTestRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->result()->toString(), "USERABORTED");
    EXPECT_TRUE(script->result()->operatorEquals(TestResult::USERABORTED()));
    EXPECT_TRUE(Recorder::violations().empty());
}
