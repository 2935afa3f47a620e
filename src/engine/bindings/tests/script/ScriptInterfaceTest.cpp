// The script's interface beyond loading and running: its text form, runs added by test and by
// test set, and the limits and times the runner honours; the definition objects' stale handles.

#include <gtest/gtest.h>

#include <future>

#include "BindingExceptions.h"
#include "Device.h"
#include "EngineCall.h"
#include "Omrelbind.h"
#include "ScriptTestSupport.h"
#include "Test.h"
#include "TestMatch.h"
#include "TestMatchParameter.h"
#include "EventType.h"
#include "TestResult.h"
#include "TestState.h"
#include "TestSet.h"
#include "TestAndParameters.h"
#include "ParameterSource.h"
#include "TestParameter.h"
#include "Value.h"
#include "TestSupport.h"

using namespace scripttest;
using namespace vntrinc;
using namespace vntrinc::omrelbind;

namespace {

// Every test shares the one Script instance, so SetUp and TearDown both clear it. SetUp also
// starts the engine and installs the Recorder, which collects the trace and hands boxes to a
// handler. Tests that stop the engine start it again before they end, so TearDown can still reach
// it.
class ScriptInterface : public ::testing::Test {
protected:
    void SetUp() override {
        startEngine();
        Recorder::install();
        script = Script::getInstance();
        script->clear();
    }
    void TearDown() override {
        invoke(VNTR_OMREL_ENTRY("__clock_real"));
        script->clear();
    }

    // Each run as "test guid @ device guid", in the script's order.
    std::vector<std::string> runs() {
        std::vector<std::string> all;
        // The walk's position is kept by the script, since nextTestRun takes no argument. Nothing
        // that walks the runs may be called inside this loop.
        for (auto r = script->firstTestRun(); r; r = script->nextTestRun())
            all.push_back(r->test()->guid() + " @ " + r->device()->guid());
        return all;
    }
    // The guids let a test check that saving and loading keep each run's identity, not just its
    // test and device.
    std::vector<std::string> guids() {
        std::vector<std::string> all;
        for (auto r = script->firstTestRun(); r; r = script->nextTestRun()) all.push_back(r->guid());
        return all;
    }
    std::vector<std::string> results() {
        std::vector<std::string> all;
        // Each result is turned into its name, such as "PASS" or "TESTNOTSTARTED", so whole lists
        // compare with one EXPECT_EQ.
        for (auto r = script->firstTestRun(); r; r = script->nextTestRun()) all.push_back(r->result()->toString());
        return all;
    }
    // Finds a test through the engine's device walk and then that device's own test walk. It
    // returns nullptr when the device or the test is absent. Returning from inside leaves both
    // walks part way, and each later lookup starts over with first.
    std::shared_ptr<omrelbind::Test> testOf(const std::string& deviceGuid, const std::string& testGuid) {
        for (auto d = omrelbind::firstDeviceEx(); d; d = omrelbind::nextDevice()) {
            if (d->guid() != deviceGuid) continue;
            for (auto t = d->firstTest(); t; t = d->nextTest())
                if (t->guid() == testGuid) return t;
        }
        return nullptr;
    }
    std::shared_ptr<Device> device(const std::string& guid) {
        for (auto d = omrelbind::firstDeviceEx(); d; d = omrelbind::nextDevice())
            if (d->guid() == guid) return d;
        return nullptr;
    }
    // script->run() blocks until the script ends. It therefore goes to another thread, and mustEnd
    // is handed the future.
    void runToEnd() {
        auto f = std::async(std::launch::async, [this] { script->run(); });
        mustEnd(f);
    }

    vntrtest::TempDir dir;
    std::shared_ptr<Script> script;
};

// Builds a TestMatch from strings, the form its setters take. An empty argument leaves that field
// empty. required is a string as well, and a later test reads "TRUE" back as true.
std::shared_ptr<TestMatch> match(const std::string& key, const std::string& module = "", const std::string& caps = "",
                                 const std::string& required = "") {
    auto m = std::make_shared<TestMatch>();
    m->setKey(key);
    m->setModule(module);
    m->setCapabilities(caps);
    m->setIsRequired(required);
    return m;
}

}  // namespace

// A script saved to a file and loaded back, from the file or from its text, has the same runs
// (with their guids), passes and description, however it was built.
TEST_F(ScriptInterface, ASavedScriptLoadsBackAsTheSameRuns) {
    struct Case {
        const char* name;
        std::function<void()> build;
        std::vector<std::string> expected;
    };
    const std::string params = "<parameter key=\"Blocks\" value=\"8 &amp; more\"/>";
    // In the third row, adding a test without a device adds it once for each device that has it,
    // here disk-0 and disk-1. disk.slow is then placed at position 0, so it is the first run, and
    // removing the first run takes it away again, leaving the two quick runs.
    const Case cases[] = {
        {"from text with parameters and passes",
         [&] {
             // The text names tests by key while runs() shows guids, so the key "surface" appears
             // as disk.error and "speaker" as sound.ask. The "&amp;" in a parameter value must
             // survive the round trip.
             script->loadFromString(std::string(HEADER) + "<script description=\"Prüfung\" passes=\"3\">" +
                                    testSet("HardDrive", "PCI\\IDE\\0", {"quick", "surface"}, params) +
                                    testSet("SoundCard", "*", {"speaker"}) + "</script>");
         },
         {"disk.quick @ disk-0", "disk.error @ disk-0", "sound.ask @ sound-0"}},
        {"pairs, one test twice",
         [&] {
             auto quick = testOf("disk-1", "disk.quick");
             script->add(quick, device("disk-1"), Script::AT_THE_END(), Script::NOT_IN_PAR_GROUP());
             script->add(testOf("sound-0", "sound.name"), device("sound-0"), Script::AT_THE_END(), Script::NOT_IN_PAR_GROUP());
             // Adding the same test to the same device again makes a second run; it does not merge
             // with the first.
             script->add(quick, device("disk-1"), Script::AT_THE_END(), Script::NOT_IN_PAR_GROUP());
             script->setDescription("built");
         },
         {"disk.quick @ disk-1", "sound.name @ sound-0", "disk.quick @ disk-1"}},
        {"a test on each of its devices, one run removed",
         [&] {
             script->add(testOf("disk-0", "disk.quick"), Script::AT_THE_END(), Script::NOT_IN_PAR_GROUP());
             script->add(testOf("disk-0", "disk.slow"), 0, Script::NOT_IN_PAR_GROUP());
             auto first = script->firstTestRun();
             script->remove(first->guid());
         },
         {"disk.quick @ disk-0", "disk.quick @ disk-1"}},
        {"empty", [] {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script->clear();
        c.build();
        ASSERT_EQ(runs(), c.expected);
        const auto before = guids();
        const auto passes = script->passes();
        const auto description = script->description();

        const auto file = dir / "saved.xml";
        // The saved file is reloaded twice: once from its text and once from its path. Both loads
        // must give the same guids, passes and description.
        script->save(file.string());
        script->clear();
        EXPECT_TRUE(runs().empty());
        script->loadFromString(vntrtest::readFile(file));
        EXPECT_EQ(runs(), c.expected);
        EXPECT_EQ(guids(), before);
        EXPECT_EQ(script->passes(), passes);
        EXPECT_EQ(script->description(), description);
        script->clear();
        script->load(file.string());
        EXPECT_EQ(guids(), before);
    }
    // A text that is no script fails as a file would, and leaves the script as it was.
    script->loadFromString(std::string(HEADER) + "<script>" + testSet("SoundCard", "*", {"speaker"}) + "</script>");
    EXPECT_THROW(script->loadFromString("<script><testSet>"), MalformedXmlDocument);
    EXPECT_THROW(script->loadFromString("<script><tests/></script>"), BadXmlNode);
    // The runs loaded just before the two failed loads are still there.
    EXPECT_EQ(runs(), std::vector<std::string>{"sound.ask @ sound-0"});
    // Removing a guid the script does not hold is refused with EngineFailedException.
    EXPECT_THROW(script->remove("{no such run}"), EngineFailedException);
}

// A test set stands for a run of each matching test on each device that has it; removing the set
// removes exactly its runs.
TEST_F(ScriptInterface, ATestSetAddsItsRunsAndTakesThemAway) {
    // Each case starts from a script holding the single run sound.name, so the expected list gets
    // that run in front. "QUICK" with module vntrdisk and HardDrive still finds disk.quick on both
    // disks, so keys match without regard to case. The capabilities "HardDrive|PCI" match no
    // device. Two passes give the surface run twice.
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<TestMatch>> matches;
        const char* passes;
        std::vector<std::string> expected;  // after the script's own run
    };
    const Case cases[] = {
        {"key on every device", {match("quick")}, "", {"disk.quick @ disk-0", "disk.quick @ disk-1"}},
        {"by guid, in match order", {match("sound.ask"), match("QUICK", "vntrdisk", "HardDrive")}, "",
         {"sound.ask @ sound-0", "disk.quick @ disk-0", "disk.quick @ disk-1"}},
        {"capabilities narrow the devices", {match("quick", "", "HardDrive|PCI")}, "", {}},
        {"another module matches nothing", {match("quick", "vntrsound")}, "", {}},
        {"passes repeat the runs", {match("surface")}, "2", {"disk.error @ disk-0", "disk.error @ disk-0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script->clear();
        script->loadFromString(std::string(HEADER) + "<script>" + testSet("SoundCard", "*", {"name"}) + "</script>");
        // The arguments are description, parallel flag, passes, and minimum and maximum time per
        // test, all as strings. Empty strings keep the defaults.
        auto set = std::make_shared<TestSet>("set", "false", c.passes, "", "");
        for (const auto& m : c.matches) set->addTestMatch(m);
        script->addTestSet(set, Script::AT_THE_END());
        std::vector<std::string> expected = {"sound.name @ sound-0"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(runs(), expected);

        // The script keeps the set: its walk gives a proxy of it, whose runs are the set's.
        auto kept = script->firstTestSet();
        // firstTestSet gives a proxy of the added set, and the script holds only this one set.
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(script->nextTestSet(), nullptr);
        EXPECT_EQ(kept->description(), "set");
        size_t count = 0;
        for (auto r = kept->firstTestRun(); r; r = kept->nextTestRun()) ++count;
        EXPECT_EQ(count, c.expected.size());
        EXPECT_THROW(script->addTestSet(set, Script::AT_THE_END()), EngineFailedException);  // once only

        // Removing through the proxy takes the set's runs away and empties the proxy. The original
        // object is then unknown to the script, so removing it throws.
        script->removeTestSet(kept);
        EXPECT_EQ(runs(), std::vector<std::string>{"sound.name @ sound-0"});
        EXPECT_EQ(script->firstTestSet(), nullptr);
        EXPECT_EQ(kept->firstTestRun(), nullptr);
        EXPECT_THROW(script->removeTestSet(set), EngineFailedException);
    }

    // A required match that matches nothing refuses the whole set.
    script->clear();
    auto set = std::make_shared<TestSet>("required", "", "", "", "");
    set->addTestMatch(match("quick"));
    set->addTestMatch(match("nothing", "", "", "true"));
    EXPECT_THROW(script->addTestSet(set, Script::AT_THE_END()), EngineFailedException);
    EXPECT_TRUE(runs().empty());
    // A passes string that is not a count is refused in the constructor, before any script is
    // involved.
    EXPECT_THROW(TestSet("bad", "", "two", "", ""), EngineFailedException);
}

// The definition objects hold what they were given; the script hands parameters to the runs of
// the sets added after them.
TEST_F(ScriptInterface, DefinitionObjectsKeepWhatTheyAreGiven) {
    // The strings are parsed: "true" into isParallel, and "3", "2" and "60" into passes and the
    // two times.
    auto set = std::make_shared<TestSet>("Prüfsatz", "true", "3", "2", "60");
    EXPECT_EQ(set->description(), "Prüfsatz");
    EXPECT_TRUE(set->isParallel());
    EXPECT_EQ(set->passes(), 3);
    EXPECT_EQ(set->minTimePerTest(), 2);
    EXPECT_EQ(set->maxTimePerTest(), 60);
    // A TestMatch gives its fields back as the strings it was given, except isRequired, which is
    // read as a bool, so "TRUE" counts as true. The unset maximum time reads as an empty string.
    auto m = match("quick", "vntrdisk", "HardDrive", "TRUE");
    m->setIsDestructive("false");
    m->setMinTimePerTest("1");
    EXPECT_EQ(m->key(), "quick");
    EXPECT_EQ(m->module(), "vntrdisk");
    EXPECT_EQ(m->capabilities(), "HardDrive");
    EXPECT_EQ(m->isDestructive(), "false");
    EXPECT_EQ(m->minTimePerTest(), "1");
    EXPECT_EQ(m->maxTimePerTest(), "");
    EXPECT_TRUE(m->isRequired());
    m->addTestMatchParameter(std::make_shared<TestMatchParameter>("Blocks", "8"));
    set->addTestMatch(m);
    set->addTestMatchParameter(std::make_shared<TestMatchParameter>("Mode", "fast"));
    EXPECT_EQ(set->firstTestMatch()->key(), "quick");
    EXPECT_EQ(set->nextTestMatch(), nullptr);
    // A parameter's toString joins key and value with "=".
    EXPECT_EQ(m->firstTestMatchParameter()->toString(), "Blocks=8");
    EXPECT_EQ(m->nextTestMatchParameter(), nullptr);
    EXPECT_EQ(set->firstTestMatchParameter()->value(), "fast");

    auto scriptWide = std::make_shared<TestMatchParameter>("Operator", "night shift");
    script->addTestMatchParameter(scriptWide);
    EXPECT_EQ(script->firstTestMatchParameter()->key(), "Operator");
    EXPECT_EQ(script->nextTestMatchParameter(), nullptr);
    // The script-wide parameter was added before this set, so the set's run carries it as well.
    script->addTestSet(set, Script::AT_THE_END());
    // Saved, the runs carry the set's, the match's and the script's parameters.
    const auto file = dir / "saved.xml";
    script->save(file.string());
    // Each expected key and value pair is searched in the saved text, and the whole text is
    // printed on a miss.
    const std::string text = vntrtest::readFile(file);
    for (const char* p : {"key=\"Mode\" value=\"fast\"", "key=\"Blocks\" value=\"8\"", "key=\"Operator\" value=\"night shift\""})
        EXPECT_NE(text.find(p), std::string::npos) << p << " in\n" << text;
    script->removeTestMatchParameter(scriptWide);
    EXPECT_EQ(script->firstTestMatchParameter(), nullptr);
}

// What the runner does with the script's limits, on a clock the test drives.
TEST_F(ScriptInterface, TheRunnerHonoursLimitsAndTimes) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // on disk 0
        std::function<void()> configure;
        std::vector<std::string> results;
        int64_t errorCount;
        int64_t elapsedMs;
    };
    // In the rows, an error limit of 1 makes the first surface run fail and the two after it never
    // start. With a limit of 2, the fourth run never starts. A 4 s minimum on two quick runs gives
    // 8000 ms. A slow run that takes 3000 ms is not stretched by a 2 s minimum. A 5 s minimum over
    // a 3 s maximum ends the run at 3000 ms as MAXTIMEEXCEEDED.
    const Case cases[] = {
        {"no limit", {"surface", "quick", "surface"}, [] {}, {"FAIL", "PASS", "FAIL"}, 2, 0},
        {"stops at the first failure", {"surface", "quick", "surface"}, [this] { script->setErrorLimit(1); },
         {"FAIL", "TESTNOTSTARTED", "TESTNOTSTARTED"}, 1, 0},
        {"stops at the second failure", {"surface", "quick", "surface", "quick"}, [this] { script->setErrorLimit(2); },
         {"FAIL", "PASS", "FAIL", "TESTNOTSTARTED"}, 2, 0},
        {"quick runs wait out the minimum", {"quick", "quick"}, [this] { script->setMinTimePerTestInSeconds(4); },
         {"PASS", "PASS"}, 0, 8000},
        {"a slower run waits no longer", {"slow"}, [this] { script->setMinTimePerTestInSeconds(2); }, {"PASS"}, 0, 3000},
        {"a minimum longer than the maximum", {"quick"},
         [this] {
             script->setMinTimePerTestInSeconds(5);
             script->setMaxTimePerTestInSeconds(3);
         },
         {"MAXTIMEEXCEEDED"}, 0, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script->clear();
        manualClock(1000, true);
        script->loadFromString(std::string(HEADER) + "<script>" + testSet("HardDrive", "PCI\\IDE\\0", c.keys) + "</script>");
        c.configure();
        // No time counts before the run starts.
        EXPECT_EQ(script->elapsedTimeInMilliseconds(false), 0);
        runToEnd();
        EXPECT_EQ(results(), c.results);
        EXPECT_EQ(script->errorCount(), c.errorCount);
        EXPECT_EQ(script->elapsedTimeInMilliseconds(false), c.elapsedMs);
        EXPECT_EQ(script->elapsedTimeInMilliseconds(true), c.elapsedMs);  // one pass
        EXPECT_EQ(script->scriptStateStr(), Script::SCRIPT_STATE_FINISHED());
        // The last run that ended.
        auto last = script->finishedTest();
        ASSERT_NE(last, nullptr);
        std::string lastStarted;
        for (auto r = script->firstTestRun(); r; r = script->nextTestRun())
            if (r->result()->toString() != "TESTNOTSTARTED") lastStarted = r->guid();
        // finishedTest must be the last run whose result is not TESTNOTSTARTED. With an error
        // limit of 1, that is the first run.
        EXPECT_EQ(last->guid(), lastStarted);
    }
    script->clear();  // forgets the limits
    EXPECT_EQ(script->errorLimit(), 0);
    EXPECT_EQ(script->minTimePerTestInSeconds(), 0);
}

// Without message boxes the question is not asked and the test goes on; the caller's own abort
// and maximum time end the script as the engine's do.
TEST_F(ScriptInterface, TheCallersSwitchesReachTheRunningScript) {
    struct Case {
        const char* name;
        std::function<void()> duringFirstRun;
        bool boxes;
        const char* state;
        std::vector<std::string> results;
    };
    // With boxes, the speaker question is answered RET_NO and its run fails. Without boxes,
    // nothing is asked and it passes. The abort and the maximum time are triggered from inside the
    // box handler, so the first run ends with that result and the second never starts.
    const Case cases[] = {
        {"boxes", [] {}, true, "Finished", {"FAIL", "PASS"}},
        {"no boxes", [] {}, false, "Finished", {"PASS", "PASS"}},
        {"aborted", [this] { script->aborted(); }, true, "Aborted", {"USERABORTED", "TESTNOTSTARTED"}},
        {"maximum time", [this] { script->maxTimeReachs(); }, true, "MaxTimeExceeded", {"MAXTIMEEXCEEDED", "TESTNOTSTARTED"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script->clear();
        Recorder::install();
        script->loadFromString(std::string(HEADER) + "<script>" + testSet("SoundCard", "*", {"speaker"}) +
                               testSet("HardDrive", "PCI\\IDE\\1", {"quick"}) + "</script>");
        script->setMsgBoxSupported(c.boxes);
        EXPECT_EQ(script->msgBoxSupported(), c.boxes);
        // The handler runs the case's action first and then answers RET_NO, so the abort or
        // time-out arrives while the question is open.
        Recorder::onBox([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
            c.duringFirstRun();
            box->sendReturn(MessageBox::RET_NO());
        });
        runToEnd();
        EXPECT_EQ(script->scriptStateStr(), c.state);
        EXPECT_EQ(results(), c.results);
        // The trace contains "handleMessageBox |" only when boxes are on.
        EXPECT_EQ(Recorder::trace().find("handleMessageBox |") != std::string::npos, c.boxes);
    }
    EXPECT_EQ(Script::SCRIPT_STATE_IDLE(), "Idle");
    EXPECT_EQ(Script::SCRIPT_STATE_ABORTED(), "Aborted");
    EXPECT_EQ(Script::SCRIPT_STATE_MAXTIME_EXCEEDED(), "MaxTimeExceeded");
}

// A definition object whose handle is stale (released, or a kept one after the engine stopped)
// fails with the engine's failure, never reaching a freed object.
TEST_F(ScriptInterface, StaleDefinitionHandlesFail) {
    auto set = std::make_shared<TestSet>("set", "", "", "", "");
    set->addTestMatch(match("quick"));
    script->addTestSet(set, Script::AT_THE_END());
    auto kept = script->firstTestSet();

    struct Case {
        const char* name;
        std::function<void()> call;
    };
    auto parameter = std::make_shared<TestMatchParameter>("k", "v");
    // The raw handle is read before release, so the number survives it. After release the proxy
    // itself reports 0.
    const uint64_t released = TestMatchParameter::getCPtr(parameter);
    parameter->release();
    auto matchProxy = std::make_shared<TestMatch>();
    const uint64_t releasedMatch = TestMatch::getCPtr(matchProxy);
    matchProxy->release();
    EXPECT_EQ(TestMatch::getCPtr(matchProxy), 0u);

    omrelbind::stopEngine(".");
    // After stopEngine every handle here must be refused with EngineFailedException. This includes
    // a live set's handle offered as a TestMatch, which is the wrong type.
    const Case cases[] = {
        {"kept set after the stop", [&] { kept->description(); }},
        {"released parameter", [&] { TestMatchParameter(released, false).key(); }},
        {"released match", [&] { TestMatch(releasedMatch, false).key(); }},
        {"a set's handle as a match", [&] { TestMatch(TestSet::getCPtr(set), false).key(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.call(), EngineFailedException);
    }
    EXPECT_EQ(set->description(), "set");  // the program's own set lives on
    // The engine is started again so TearDown can clear the script.
    startEngine();
}

// A run's own limits and readings, each case one run on the runner's clock.
TEST_F(ScriptInterface, ARunHonoursItsOwnSettings) {
    struct Case {
        const char* name;
        std::string set;
        std::function<void(TestRun&)> before;
        const char* result;
        int64_t elapsedMs;
        int64_t errors;
        bool reaches80;  // the behaviour's step to 80% was done
        size_t boxes;    // questions asked of the run
    };
    const std::string disk = "PCI\\IDE\\0";
    // In the rows, a 3 s minimum on quick gives 3000 ms. A 1 s maximum on slow ends it as
    // MAXTIMEEXCEEDED at 1000 ms. Surface fails but still reaches its 80% step when there is no
    // limit; with an error limit of 1 it ends before that step. The speaker question answered
    // RET_NO gives one box and one error.
    const Case cases[] = {
        {"minimum time", testSet("HardDrive", disk, {"quick"}), [](TestRun& r) { r.setMinTime(3); }, "PASS", 3000, 0, false, 0},
        {"maximum time", testSet("HardDrive", disk, {"slow"}), [](TestRun& r) { r.setMaxTime(1); }, "MAXTIMEEXCEEDED", 1000, 0,
         false, 0},
        {"no error limit", testSet("HardDrive", disk, {"surface"}), [](TestRun&) {}, "FAIL", 0, 1, true, 0},
        {"error limit", testSet("HardDrive", disk, {"surface"}), [](TestRun& r) { r.setErrorLimit(1); }, "FAIL", 0, 1, false, 0},
        // The answer that fails the test reports its failure (a code and a hint): one error.
        {"questions", testSet("SoundCard", "*", {"speaker"}), [](TestRun&) {}, "FAIL", 0, 1, false, 1},
        {"no questions", testSet("SoundCard", "*", {"speaker"}), [](TestRun& r) { r.setMsgBoxSupported(false); }, "PASS", 0,
         0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script->clear();
        Recorder::install();
        manualClock(0, true);
        // Every question is answered RET_NO, which fails the speaker test.
        Recorder::onBox([](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
            box->sendReturn(MessageBox::RET_NO());
        });
        script->loadFromString(std::string(HEADER) + "<script>" + c.set + "</script>");
        // The run is fetched before running and kept, so the readings below come from the same
        // object after the script ended.
        auto run = script->firstTestRun();
        EXPECT_EQ(run->elapsedTime(true), 0);
        c.before(*run);
        runToEnd();
        EXPECT_EQ(run->result()->toString(), c.result);
        EXPECT_EQ(run->elapsedTime(true), c.elapsedMs);
        // elapsedTime(false) reads whole seconds, so 3000 ms reads as 3.
        EXPECT_EQ(run->elapsedTime(false), c.elapsedMs / 1000);
        EXPECT_EQ(run->errorCount(), c.errors);
        EXPECT_EQ(Recorder::trace().find(run->guid() + " RUNNING TESTINGINPROGRESS 80%") != std::string::npos, c.reaches80);
        size_t boxes = 0;
        // The walk starts with nextMessageBox. Each box the run asked names that run as its host.
        for (auto b = run->nextMessageBox(); b; b = run->nextMessageBox()) {
            EXPECT_EQ(b->getHostGuid(), run->guid());
            ++boxes;
        }
        EXPECT_EQ(boxes, c.boxes);
    }

    // Settings and readings that need no run of their own.
    script->clear();
    script->loadFromString(std::string(HEADER) + "<script>" + testSet("HardDrive", disk, {"quick", "surface"}) + "</script>");
    auto first = script->firstTestRun();
    auto second = script->nextTestRun();
    EXPECT_EQ(first->minTime(), 0);
    first->setMaxTime(9);
    first->setErrorLimit(2);
    EXPECT_EQ(first->maxTime(), 9);
    EXPECT_EQ(first->errorLimit(), 2);
    EXPECT_TRUE(first->msgBoxSupported());
    first->setCurrentPass(4);
    EXPECT_EQ(first->currentPass(), 4);
    second->setState(TestState::EXITED());
    // update copies second's state into first, and first's pass count goes from 4 back to 0.
    first->update(second);
    EXPECT_TRUE(first->state()->operatorEquals(TestState::EXITED()));
    EXPECT_EQ(first->currentPass(), 0);
    EXPECT_EQ(first->toString(0, false), first->guid());
    // At level 0 toString gives only the guid. Level 2 adds test @ device, state, result and
    // percent.
    EXPECT_EQ(first->toString(2, false), first->guid() + " disk.quick @ disk-0 EXITED TESTNOTSTARTED 0%");
    ASSERT_NE(first->getImp(), nullptr);
    EXPECT_EQ(first->testSet(), nullptr);  // from a file, not from a set

    // A set's run knows its set; a run can be moved into a set that is in the script.
    auto set = std::make_shared<TestSet>("mine", "", "", "", "");
    // This match finds disk.quick on disk-0, so the set's run is placed after the two runs loaded
    // from text.
    set->addTestMatch(match("quick", "", "HardDrive|IDE"));
    script->addTestSet(set, Script::AT_THE_END());
    auto kept = script->firstTestSet();
    std::shared_ptr<TestRun> last;
    for (auto r = script->firstTestRun(); r; r = script->nextTestRun()) last = r;
    EXPECT_EQ(last->testSet()->description(), "mine");
    // setTestSet accepts the proxy of a set held by the script. A set never added is refused.
    first->setTestSet(kept);
    EXPECT_EQ(first->testSet()->description(), "mine");
    EXPECT_THROW(second->setTestSet(std::make_shared<TestSet>("outside", "", "", "", "")), EngineFailedException);
}

// The value classes: copies own a new engine value, assignment changes only a copy, constants
// refuse it.
TEST_F(ScriptInterface, ValueClassesCopyAssignAndCompare) {
    // A copy gets its own engine handle yet compares equal. operatorAssign returns the same object
    // and changes only that copy. The constant PASS refuses assignment and still reads "PASS"
    // afterwards.
    auto pass = TestResult::PASS();
    auto copy = std::make_shared<TestResult>(*pass);
    EXPECT_NE(TestResult::getCPtr(copy), TestResult::getCPtr(pass));
    EXPECT_TRUE(copy->operatorEquals(pass));
    EXPECT_FALSE(copy->operatorNotEquals(pass));
    auto same = copy->operatorAssign(TestResult::FAIL());
    EXPECT_EQ(TestResult::getCPtr(same), TestResult::getCPtr(copy));
    EXPECT_TRUE(copy->operatorNotEquals(pass));
    EXPECT_EQ(same->toString(), "FAIL");
    EXPECT_EQ(pass->toString(), "PASS");
    EXPECT_THROW(pass->operatorAssign(TestResult::FAIL()), EngineFailedException);
    EXPECT_EQ(TestResult::PASS()->toString(), "PASS");
    // The name and value constructor needs both to agree. An empty name is accepted with the value
    // alone, but a mismatched pair throws.
    EXPECT_TRUE(TestResult("FAIL", static_cast<int32_t>(TestResult::FAIL()->value())).operatorEquals(TestResult::FAIL()));
    EXPECT_TRUE(TestResult("", static_cast<int32_t>(TestResult::NOMEDIA()->value())).operatorEquals(TestResult::NOMEDIA()));
    EXPECT_THROW(TestResult("PASS", static_cast<int32_t>(TestResult::FAIL()->value())), EngineFailedException);

    // TestState follows the same rules: a copy can be reassigned, and the constant cannot.
    auto state = std::make_shared<TestState>(*TestState::RUNNING());
    state->operatorAssign(TestState::EXITED());
    EXPECT_TRUE(state->operatorEquals(TestState::EXITED()));
    EXPECT_TRUE(TestState::RUNNING()->operatorNotEquals(state));
    EXPECT_THROW(TestState::RUNNING()->operatorAssign(state), EngineFailedException);

    // A default EventType equals INFORMATIVE. A copy or an object built from another's getImp
    // compares equal to it. A null handle is refused.
    EventType informative;
    EXPECT_TRUE(informative.operatorEquals(EventType::INFORMATIVE()));
    EventType error(*EventType::ERR());
    EXPECT_TRUE(error.operatorEquals(EventType::ERR()));
    EventType fromImp(error.getImp());
    EXPECT_TRUE(fromImp.operatorEquals(EventType::ERR()));
    EXPECT_TRUE(informative.operatorAssign(EventType::WARNING())->operatorEquals(EventType::WARNING()));
    EXPECT_TRUE(informative.operatorNotEquals(EventType::ERR()));
    EXPECT_THROW(EventType(std::shared_ptr<Handle_vnt__EventTypeImp>()), EngineFailedException);

    EXPECT_EQ(MessageBox::INFINITE_TIMEOUT(), -1);
    EXPECT_EQ(MessageBox::NO_INPUT_YET(), "");
}

// A run's parameters: those of its script, walked in order and found by key; the program may set
// one while the run is idle, and its source then says so.
TEST_F(ScriptInterface, ARunsParametersAreViewsByKey) {
    const std::string params = "<parameter key=\"Blocks\" value=\"8\"/><parameter key=\"Mode\" value=\"fast\"/>";
    script->loadFromString(std::string(HEADER) + "<script>" + testSet("HardDrive", "PCI\\IDE\\0", {"quick", "surface"}, params) +
                           testSet("SoundCard", "*", {"name"}) + "</script>");
    // The runs come in file order: quick and surface on the disk, then name on the sound card,
    // which has no parameters.
    auto quick = script->firstTestRun();
    auto surface = script->nextTestRun();
    auto name = script->nextTestRun();

    struct Case {
        const char* name;
        std::shared_ptr<TestRun> run;
        std::vector<std::string> walk;  // "key=value"
    };
    const Case cases[] = {{"with parameters", quick, {"Blocks=8", "Mode=fast"}}, {"without", name, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> walk;
        // Each parameter from the file has its key as its localized name and SETTINGSFILE as its
        // source. toString(0, false) gives "key=value".
        for (auto p = c.run->firstParameter(); p; p = c.run->nextParameter()) {
            EXPECT_EQ(p->localizedName(), p->key());
            EXPECT_TRUE(p->valueSource()->operatorEquals(ParameterSource::SETTINGSFILE()));
            walk.push_back(p->toString(0, false));
        }
        EXPECT_EQ(walk, c.walk);
    }
    EXPECT_EQ(quick->parameter("none"), nullptr);
    // Lookup by key ignores case, and an unknown key gives nullptr.
    auto mode = quick->parameter("MODE");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->key(), "Mode");

    // Setting a value: another parameter's value, taken by this run only, and its source changes.
    EXPECT_TRUE(mode->setValue(surface->parameter("Blocks")->value(), false));
    EXPECT_EQ(mode->value()->toString(), "8");
    EXPECT_TRUE(mode->valueSource()->operatorEquals(ParameterSource::CLIENT()));
    EXPECT_EQ(surface->parameter("Mode")->value()->toString(), "fast");
    const auto file = dir / "saved.xml";
    script->save(file.string());
    EXPECT_NE(vntrtest::readFile(file).find("key=\"Mode\" value=\"8\""), std::string::npos);

    // While the run executes, a value is refused.
    stepMode(true);
    // The script runs on its own thread under stepMode. The check is made once awaitParked gives a
    // non-empty answer, and the refused value leaves "8" in place after the script ends.
    auto running = std::async(std::launch::async, [this] { script->run(); });
    ASSERT_NE(awaitParked(), "");
    EXPECT_FALSE(quick->parameter("Blocks")->setValue(mode->value(), false));
    stepMode(false);
    mustEnd(running);
    EXPECT_EQ(quick->parameter("Blocks")->value()->toString(), "8");

    // A view outlives nothing: once the engine stopped its handle is stale.
    auto blocks = quick->parameter("Blocks");
    // The view has a live handle before the stop and throws after it.
    ASSERT_NE(blocks->getImp(), nullptr);
    omrelbind::stopEngine(".");
    EXPECT_THROW(blocks->key(), EngineFailedException);
    startEngine();

    // The source values.
    ParameterSource none;
    // A default ParameterSource equals NOTSET. Names are matched exactly, so "client" is refused
    // while "CLIENT" is accepted. The constants refuse assignment.
    EXPECT_TRUE(none.operatorEquals(ParameterSource::NOTSET()));
    EXPECT_TRUE(ParameterSource("CLIENT").operatorEquals(ParameterSource::CLIENT()));
    EXPECT_EQ(ParameterSource(*ParameterSource::SETTINGSFILE()).toString(), "SETTINGSFILE");
    EXPECT_TRUE(none.operatorAssign(ParameterSource::CLIENT())->operatorNotEquals(ParameterSource::NOTSET()));
    EXPECT_THROW(ParameterSource::CLIENT()->operatorAssign(ParameterSource::NOTSET()), EngineFailedException);
    EXPECT_THROW(ParameterSource("client"), EngineFailedException);
}

// Pairings hold a test, a device, times and a parameter list; a list handed on is shared. Their
// test and device are the engine's, stale once the engine stopped.
TEST_F(ScriptInterface, PairingsHoldTheirTestDeviceAndParameters) {
    using ParameterArray = Handle_vnt__ArrayTomrel5__TestMatchParameter_t;
    // The triple takes the pair's parameter list and the times 2 and 9. The deviceless triple
    // holds nulls and zeros.
    auto quick = testOf("disk-0", "disk.quick");
    TestAndParameters empty;
    TestAndParameters pair(quick, nullptr);
    pair.addParameter(std::make_shared<TestMatchParameter>("Blocks", "8"));
    TestDeviceAndParameters triple(device("disk-0"), quick, pair.parameters(), 2, 9);
    TestDeviceAndParameters deviceless(nullptr, nullptr, nullptr, 0, 0);

    struct Case {
        const char* name;
        std::function<std::string()> read;
        const char* expected;
    };
    const Case cases[] = {
        {"no test", [&] { return std::to_string(empty.test() == nullptr); }, "1"},
        {"a list of its own", [&] { return std::to_string(ParameterArray::getCPtr(empty.parameters()) != 0); }, "1"},
        {"the pair's test", [&] { return pair.test()->guid(); }, "disk.quick"},
        {"the triple's device", [&] { return triple.device()->guid(); }, "disk-0"},
        {"the triple's test", [&] { return triple.test()->guid(); }, "disk.quick"},
        {"times", [&] { return std::to_string(triple.minTime()) + "-" + std::to_string(triple.maxTime()); }, "2-9"},
        {"the shared list",
         [&] { return std::to_string(ParameterArray::getCPtr(triple.parameters()) == ParameterArray::getCPtr(pair.parameters())); },
         "1"},
        {"no device", [&] { return std::to_string(deviceless.device() == nullptr); }, "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read(), c.expected) << c.name;

    // Another object's handle as a list fails; so do the engine's objects once it stopped.
    auto notAList = std::make_shared<ParameterArray>(TestAndParameters::getCPtr(&pair), false);
    EXPECT_THROW(TestAndParameters(quick, notAList), EngineFailedException);
    auto disk = triple.device();
    omrelbind::stopEngine(".");
    EXPECT_THROW(disk->guid(), EngineFailedException);
    EXPECT_THROW(triple.test()->guid(), EngineFailedException);
    // The times are held by the triple itself, so they still read after the stop, unlike its test
    // and device.
    EXPECT_EQ(triple.maxTime(), 9);
    startEngine();
}

// Runs made outside the script execute alone, as a script of their own, and leave the script's
// runs as they were.
TEST_F(ScriptInterface, ARunOfItsOwnExecutesAlone) {
    script->loadFromString(std::string(HEADER) + "<script>" + testSet("HardDrive", "PCI\\IDE\\1", {"quick"}) + "</script>");
    // The script's guids and its one run are kept, to check after each case that a run of its own
    // left them alone.
    const auto scriptRuns = guids();
    auto inScript = script->firstTestRun();

    struct Case {
        const char* name;
        std::function<std::shared_ptr<TestRun>()> make;
        bool abortOnQuestion;
        const char* result;
    };
    const Case cases[] = {
        {"a test on a device", [&] { return std::make_shared<TestRun>(testOf("disk-1", "disk.quick"), device("disk-1")); }, false,
         "PASS"},
        {"like another run", [&] { return std::make_shared<TestRun>(inScript->getImp()); }, false, "PASS"},
        {"aborted while it asks",
         [&] { return std::make_shared<TestRun>(testOf("sound-0", "sound.ask"), device("sound-0")); }, true, "USERABORTED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::install();
        auto own = c.make();
        // The handler checks that the asking run is the own run, then aborts it or answers
        // RET_YES.
        Recorder::onBox([&](const std::shared_ptr<TestRun>& asking, const std::shared_ptr<MessageBox>& box) {
            EXPECT_EQ(asking->guid(), own->guid());
            if (c.abortOnQuestion) own->abort();
            else box->sendReturn(MessageBox::RET_YES());
        });
        EXPECT_NE(own->guid(), inScript->guid());
        // run() returns the run it executed, whose guid must be the own run's.
        auto f = std::async(std::launch::async, [&] { EXPECT_EQ(own->run()->guid(), own->guid()); });
        mustEnd(f);
        EXPECT_EQ(own->result()->toString(), c.result);
        const std::string trace = Recorder::trace();
        EXPECT_NE(trace.find("handleScriptStart"), std::string::npos);
        EXPECT_NE(trace.find("handleTestingStart | " + own->guid()), std::string::npos);
        // The trace never names the script's run, and that run stays TESTNOTSTARTED.
        EXPECT_EQ(trace.find(inScript->guid()), std::string::npos);
        EXPECT_EQ(guids(), scriptRuns);
        EXPECT_EQ(inScript->result()->toString(), "TESTNOTSTARTED");
    }
    inScript->abort();  // not executing: nothing happens

    // A default TestRun has no test or device, and running it is refused. So is a handle of the
    // wrong type, and a null test.
    TestRun empty;
    EXPECT_EQ(empty.test(), nullptr);
    EXPECT_EQ(empty.device(), nullptr);
    EXPECT_THROW(empty.run(), EngineFailedException);
    EXPECT_THROW(TestRun(std::make_shared<Handle_vnt__TestRunImp>(TestRun::getCPtr(&empty), false)), EngineFailedException);
    EXPECT_THROW(TestRun(nullptr, device("disk-1")), EngineFailedException);
}
