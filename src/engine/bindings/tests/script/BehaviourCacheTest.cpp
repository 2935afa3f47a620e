// Loading a script parses each test's behaviour once, however many runs of the test it makes: the
// runs share it. Counted through the runner's test control, not timed.

#include <gtest/gtest.h>

#include "EngineCall.h"
#include "ScriptTestSupport.h"
#include "TestSupport.h"

using namespace scripttest;
using namespace vntrinc;
using namespace vntrinc::omrelbind;

TEST(BehaviourCache, EachTestsBehaviourIsParsedOncePerLoad) {
    startEngine();
    std::shared_ptr<Script> script = Script::getInstance();
    vntrtest::TempDir dir;
    // Two disks with "quick" 100 times each, and "slow" once on the disk that has it: 201 runs of two
    // tests.
    std::string set = "<testSet><device capabilities=\"HardDrive\" hwLocator=\"*\"/>";
    for (int i = 0; i < 100; ++i) set += "<test key=\"quick\"/>";
    set += "<test key=\"slow\"/></testSet>";
    vntrtest::writeFile(dir / "script.xml", "<script>" + set + "</script>");
    auto parses = [] { return bindings::invoke(VNTR_OMREL_ENTRY("__script_behaviourParses")).integer(); };
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        const int64_t before = parses();
        script->load((dir / "script.xml").string());
        int runs = 0;
        for (auto r = script->firstTestRun(); r; r = script->nextTestRun()) ++runs;
        EXPECT_EQ(runs, 201);
        EXPECT_EQ(parses() - before, 2);
    }
}
