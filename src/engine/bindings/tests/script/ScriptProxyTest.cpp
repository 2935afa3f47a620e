// The script proxies and the engine's values: load failures, result numbers, owned copies,
// message-box constants and stopping the engine under a running script.

#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "BindingExceptions.h"
#include "EngineCall.h"
#include "EventType.h"
#include "Omrelbind.h"
#include "ScriptTestSupport.h"
#include "TestResult.h"
#include "TestState.h"
#include "TestSupport.h"

using namespace scripttest;
using namespace vntrinc;
using namespace vntrinc::omrelbind;

namespace {
// Asks the engine entry "__liveCounts" for a text of "name=number" lines and turns it into a map
// from name to count. Lines without '=' are skipped, and std::stol throws if the part after '=' is
// not a number. The tests compare these maps before and after an action to see which engine
// objects were created or released.
std::map<std::string, long> liveCounts() {
    std::map<std::string, long> counts;
    std::istringstream in(bindings::invoke(VNTR_OMREL_ENTRY("__liveCounts")).str());
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) counts[line.substr(0, eq)] = std::stol(line.substr(eq + 1));
    }
    return counts;
}

// Turns the engine's call log on, runs work, then takes the log, one entry per line. Only calls
// made between "__callLog_start" and "__callLog_take" appear, so the result shows exactly the
// engine calls that work caused.
std::vector<std::string> callLog(const std::function<void()>& work) {
    bindings::invoke(VNTR_OMREL_ENTRY("__callLog_start"));
    work();
    std::vector<std::string> lines;
    std::istringstream in(bindings::invoke(VNTR_OMREL_ENTRY("__callLog_take")).str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
}  // namespace

// A good script is loaded first, so that after each failing load the test can check that the
// earlier script is still in place.
TEST(ScriptLoad, TheFourFailuresAreDistinctAndKeepTheScript) {
    startEngine();
    auto script = Script::getInstance();
    script->load((dataDir() / "three-runs.xml").string());
    std::string firstGuid = script->firstTestRun()->guid();

    vntrtest::TempDir dir;
    struct Case {
        const char* file;
        const char* content;  // none: the file does not exist
        const char* kind;
    };
    const Case cases[] = {
        {"missing.xml", nullptr, "FileNotFoundException"},
        {"broken.xml", "<script>\n\t<testSet>\n</script>\n", "MalformedXmlDocument"},
        {"node.xml", "<script>\n\t<testset/>\n</script>\n", "BadXmlNode"},
        {"attribute.xml", "<script>\n\t<testSet>\n\t\t<device capabilities=\"SoundCard\" hwLocator=\"*\" bus=\"PCI\"/>\n"
                          "\t</testSet>\n</script>\n",
         "BadXmlAttribute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::path file = dir / c.file;
        // A case with no content leaves the file absent, which is what produces
        // FileNotFoundException.
        if (c.content) vntrtest::writeFile(file, c.content);
        try {
            script->load(file.string());
            ADD_FAILURE() << "accepted";
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.kind(), c.kind);
            // Besides its kind, each failure's message must name the file that failed to load.
            EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
        }
        // After every failure, the first run must still exist with the guid taken before the loop;
        // a failed load must not replace or clear the script.
        auto first = script->firstTestRun();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->guid(), firstGuid);
    }
    // The script exceptions are the binding's own types, so callers can catch them apart.
    vntrtest::writeFile(dir / "node.xml", "<script><bogus/></script>");
    // EXPECT_THROW matches the concrete type BadXmlNode, not only the kind() string checked above.
    EXPECT_THROW(script->load((dir / "node.xml").string()), BadXmlNode);
}

TEST(ScriptValues, ResultsCarryTheirFixedNumbersAndNames) {
    startEngine();
    struct Named {
        std::shared_ptr<TestResult> (*make)();
        const char* name;
        int64_t number;
    };
    // Each entry in the .def file expands to a factory pointer, its stringized name and its
    // number, so this table follows the .def file.
    const Named results[] = {
#define VNTR_TEST_RESULT(name, number) {&TestResult::name, #name, number},
#include "vntr/test_results.def"
    };
    // The count is fixed at 22, so adding or removing an entry in the .def file makes this
    // assertion fail.
    ASSERT_EQ(std::size(results), 22u);
    for (const Named& r : results) {
        SCOPED_TRACE(r.name);
        // Each factory call returns a new proxy, yet the two proxies compare equal by value.
        auto a = r.make(), b = r.make();
        EXPECT_NE(a.get(), b.get());  // a new proxy per call
        EXPECT_TRUE(a->operatorEquals(b));
        EXPECT_EQ(a->value(), r.number);
        EXPECT_EQ(a->toString(), r.name);
    }
    EXPECT_FALSE(TestResult::PASS()->operatorEquals(TestResult::FAIL()));
    // Comparing with nullptr yields false instead of throwing.
    EXPECT_FALSE(TestResult::PASS()->operatorEquals(nullptr));
    EXPECT_EQ(TestState::EXITED()->toString(), "EXITED");
    EXPECT_FALSE(TestState::RUNNING()->operatorEquals(TestState::ABORTING()));
    EXPECT_TRUE(EventType::ERR()->operatorEquals(EventType::ERR()));
    EXPECT_FALSE(EventType::ERR()->operatorEquals(EventType::WARNING()));
    EXPECT_EQ(EventType::PROGRESS()->toString(), "PROGRESS");
}

TEST(ScriptValues, ARunsResultAndStateAreOwnedCopiesReleasedOnce) {
    // An empty string from loadEngineLibrary means the library loaded. The counts are taken before
    // the engine starts, so the final comparison covers every object created from here on.
    ASSERT_EQ(bindings::loadEngineLibrary((vntrtest::installTree() / "libOmrelBind.so").string()), "");
    auto before = liveCounts();
    startEngine();
    Recorder::install();
    auto script = Script::getInstance();
    script->load((dataDir() / "three-runs.xml").string());
    // Each box is answered at once with RET_NO, so a run that shows a box does not wait forever.
    Recorder::onBox([](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
        box->sendReturn(MessageBox::RET_NO());
    });
    script->run();
    {
        auto run = script->firstTestRun();
        // Baseline taken inside the block: every call to result() adds one owned TestResult, so
        // two calls give baseline + 2.
        long results = liveCounts()["TestResult"];
        auto r1 = run->result(), r2 = run->result();
        auto s = run->state();
        EXPECT_EQ(liveCounts()["TestResult"], results + 2);
        // Releasing the same copy twice lowers the count by one only.
        r1->release();
        r1->release();  // once only
        EXPECT_EQ(liveCounts()["TestResult"], results + 1);
        EXPECT_TRUE(r2->operatorEquals(TestResult::PASS()));  // the run's own result is untouched
        EXPECT_TRUE(s->operatorEquals(TestState::EXITED()));
    }
    // The block above has ended, so r2 and s have already gone before the engine stops. After the
    // stop, every count must be back to its value from before the engine started.
    omrelbind::stopEngine(".");
    EXPECT_EQ(liveCounts(), before) << "engine objects outlived the engine";
}

// The test uses only RET_YES, RET_NO and OK, yet expects one getter call for every entry of
// message_box.def, each exactly once and in the .def order. So the first use of any constant
// fetches all of them, and later uses make no engine call.
TEST(ScriptValues, MessageBoxConstantsAreAskedOnceAtTheFirstUse) {
    startEngine();
    auto log = callLog([] {
        EXPECT_EQ(MessageBox::RET_YES(), MessageBox::RET_YES());
        EXPECT_NE(MessageBox::RET_YES(), MessageBox::RET_NO());
        MessageBox::OK();
    });
    std::vector<std::string> expected = {
#define VNTR_MESSAGE_BOX(name, number) "get_MessageBox_" #name "()",
#include "vntr/message_box.def"
    };
    EXPECT_EQ(log, expected);
}

// Stops the engine while a box is showing. The box listener starts the stop on another thread and
// waits until the box is withdrawn. After that, the script's run and the stop must both end, the
// recorder's last line must be the shutdown report, and the script must have no runs left.
TEST(ScriptEngineStop, EndsARunningScriptAndReportsTheShutDown) {
    startEngine();
    Recorder::install();
    auto script = Script::getInstance();
    script->load((dataDir() / "three-runs.xml").string());
    std::future<void> stopping;
    Latch withdrawn;
    Recorder::onBox([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) {
        // The stop runs asynchronously so that this listener can stay inside the box and wait on
        // the latch while the shutdown goes on.
        stopping = std::async(std::launch::async, [] { omrelbind::stopEngine("."); });
        EXPECT_TRUE(withdrawn.wait());
    });
    Recorder::onBoxAbort([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) { withdrawn.open(); });
    auto running = std::async(std::launch::async, [&] { script->run(); });
    mustEnd(running);
    mustEnd(stopping);
    EXPECT_TRUE(Recorder::awaitLine("handleEngineShutDown"));
    auto entries = Recorder::entries();
    EXPECT_EQ(entries.back().text, "handleEngineShutDown | script EXITED USERABORTED 40% Aborted");
    EXPECT_FALSE(script->firstTestRun());  // the runs went with the engine
}
