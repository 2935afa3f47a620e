// Whole script runs through the binding: the order of the callbacks, message boxes, abort,
// maximum time, step mode, passes and parallel runs.

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "BindingExceptions.h"
#include "Device.h"
#include "EngineCall.h"
#include "ScriptTestSupport.h"
#include "Test.h"
#include "TestResult.h"
#include "TestState.h"
#include "TestSupport.h"

using namespace scripttest;
using namespace vntrinc;
using namespace vntrinc::omrelbind;
using namespace std::chrono_literals;

namespace {

// Builds one testSet fragment with a single device and one test element per key. capabilities and
// hwLocator are pasted in as they are, so backslashes in locators such as PCI\IDE\0 go into the
// XML unchanged.
std::string indentedTestSet(const std::string& capabilities, const std::string& hwLocator, const std::vector<std::string>& keys) {
    std::string s = "\t<testSet>\n\t\t<device capabilities=\"" + capabilities + "\" hwLocator=\"" + hwLocator + "\"/>\n";
    for (const auto& k : keys) s += "\t\t\t<test key=\"" + k + "\"/>\n";
    return s + "\t</testSet>\n";
}

// Fixture: each test starts the engine, installs a fresh recorder and takes the script singleton.
class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        startEngine();
        Recorder::install();
        script = Script::getInstance();
    }
    // A test that ends in step mode would leave the next one's runs waiting for permits.
    void TearDown() override { stepMode(false); }

    // Wraps the test sets in a full script document and writes it to the same script.xml in the
    // temporary directory each time, overwriting the previous content, before loading it.
    void load(const std::string& sets) {
        fs::path file = dir / "script.xml";
        vntrtest::writeFile(file, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"script.xml\">\n" +
                                      sets + "</script>\n");
        script->load(file.string());
    }

    // Walks the script's cursor from firstTestRun through nextTestRun until it returns empty.
    // Because firstTestRun restarts the walk, each call sees all runs from the start.
    std::vector<std::shared_ptr<TestRun>> runs() {
        std::vector<std::shared_ptr<TestRun>> all;
        for (auto r = script->firstTestRun(); r; r = script->nextTestRun()) all.push_back(r);
        return all;
    }

    // Runs the script on another thread.
    std::future<void> start() {
        return std::async(std::launch::async, [this] { script->run(); });
    }
    static void finish(std::future<void>& f) { mustEnd(f); }
    void runToEnd() {
        auto f = start();
        finish(f);
    }

    // rfind(prefix, 0) == 0 is a starts-with test on each recorded line.
    std::vector<std::string> linesStarting(const std::string& prefix) {
        std::vector<std::string> found;
        for (const auto& e : Recorder::entries())
            if (e.text.rfind(prefix, 0) == 0) found.push_back(e.text);
        return found;
    }

    // toString of a new result proxy for the run, e.g. "PASS" or "USERABORTED".
    std::string resultOf(const std::shared_ptr<TestRun>& r) { return r->result()->toString(); }

    vntrtest::TempDir dir;
    std::shared_ptr<Script> script;
};

}  // namespace

// Three test sets, and the box comes from the speaker test in the second one. The listener holds
// the box until the withdrawal has arrived and abort() has returned, then answers YES, and that
// answer must have no effect. The test checks that the withdrawal comes on a different thread from
// the box and sets RET_USER_ABORTED_TEST. The first run keeps PASS and the third never starts.
TEST_F(ScriptRun, AbortFromAThirdThreadWithdrawsThePendingBox) {
    load(indentedTestSet("HardDrive", "PCI\\IDE\\0", {"quick"}) + indentedTestSet("SoundCard", "*", {"speaker"}) +
         indentedTestSet("HardDrive", "PCI\\IDE\\1", {"quick"}));
    Latch shown, withdrawn, abortReturned;
    std::thread::id boxThread, withdrawalThread;
    std::shared_ptr<MessageBox> theBox;
    Recorder::onBox([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
        boxThread = std::this_thread::get_id();
        theBox = box;
        shown.open();
        EXPECT_TRUE(withdrawn.wait());
        // The abort has returned while the box's listener still holds the run.
        EXPECT_TRUE(abortReturned.wait());
        box->sendReturn(MessageBox::RET_YES());  // too late: ignored
    });
    Recorder::onBoxAbort([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) {
        withdrawalThread = std::this_thread::get_id();
        withdrawn.open();
    });

    auto running = start();
    ASSERT_TRUE(shown.wait());
    // abort() runs on a thread of its own and must return while the box listener is still blocked;
    // otherwise abortReturned would never open and the listener's wait would fail.
    std::thread aborter([&] {
        script->abort();
        abortReturned.open();
    });
    aborter.join();
    finish(running);
    // Adding "run() returned" lets the golden trace also fix where run() returns relative to the
    // callbacks.
    std::string trace = Recorder::trace() + "run() returned\n";

    EXPECT_EQ(vntrtest::compareWithGolden(trace, "src/engine/bindings/tests/script/data/abort.trace"), "");
    EXPECT_NE(withdrawalThread, std::thread::id());
    EXPECT_NE(withdrawalThread, boxThread);
    EXPECT_EQ(theBox->getReturn(), MessageBox::RET_USER_ABORTED_TEST());
    auto all = runs();
    EXPECT_EQ(resultOf(all[0]), "PASS");
    EXPECT_EQ(resultOf(all[1]), "USERABORTED");
    EXPECT_EQ(resultOf(all[2]), "TESTNOTSTARTED");  // never started
    EXPECT_TRUE(all[2]->state()->operatorEquals(TestState::UNDEFINED()));
    EXPECT_TRUE(script->result()->operatorEquals(TestResult::USERABORTED()));
    EXPECT_EQ(script->scriptStateStr(), "Aborted");
}

TEST_F(ScriptRun, TheAnswerToABoxDecidesTheResult) {
    struct Case {
        const char* test;
        std::function<void(MessageBox&)> answer;
        const char* result;
    };
    const Case cases[] = {
        {"speaker", [](MessageBox& b) { b.sendReturn(MessageBox::RET_YES()); }, "PASS"},
        {"speaker", [](MessageBox& b) { b.sendReturn(MessageBox::RET_NO()); }, "FAIL"},
        {"speaker", [](MessageBox& b) { b.sendReturn(MessageBox::RET_RETRY()); }, "PASS"},  // no outcome: go on
        {"speaker", [](MessageBox&) {}, "CANNOTRUN"},                                      // not set
        {"speaker",  // the last answer before the listener returns counts
         [](MessageBox& b) {
             b.sendReturn(MessageBox::RET_YES());
             b.sendReturn(MessageBox::RET_NO());
         },
         "FAIL"},
        {"name",
         [](MessageBox& b) {
             b.setInput("Card A");
             b.sendReturn(MessageBox::OK());  // input boxes are closed with the option constant
         },
         "PASS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.test) + " expecting " + c.result);
        // Each case starts from an empty script. The recorder is installed again after load, so
        // the trace holds only this case's callbacks.
        script->clear();
        load(indentedTestSet("SoundCard", "*", {c.test}));
        Recorder::install();  // this case's lines only
        std::string shown;
        Recorder::onBox([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
            shown = box->toString();
            c.answer(*box);
        });
        runToEnd();
        EXPECT_EQ(resultOf(runs().at(0)), c.result);
        EXPECT_FALSE(shown.empty());
        // The answer that fails the test reports its failure's code first; no other answer does.
        const bool reported = Recorder::trace().find("AUD-0001 \"No tone was heard.\"") != std::string::npos;
        EXPECT_EQ(reported, std::string(c.result) == "FAIL");
    }
}

// The script's result: PASS when every run passed, FAIL when any run failed, whatever came before
// it, else the first other result; NOTEST without runs.
TEST_F(ScriptRun, TheScriptsResultIsFailWhenAnyRunFailedElseTheFirstOtherResult) {
    manualClock(0, true);  // the slow test's delays end at once, past its maximum time
    const std::string disk = "PCI\\IDE\\0";
    const std::string speaker = indentedTestSet("SoundCard", "*", {"speaker"});  // its box stays unanswered: CANNOTRUN
    struct Case {
        std::string sets;
        std::vector<std::string> runResults;
        const char* script;
    };
    // Worked cases: PASS, CANNOTRUN, INTERNALERROR has no FAIL, so the first other result,
    // CANNOTRUN, is the script's result. MAXTIMEEXCEEDED, PASS, FAIL gives FAIL even though
    // another result came first. The CDROM set matches no device and makes no runs, which gives
    // NOTEST.
    const Case cases[] = {
        {indentedTestSet("HardDrive", disk, {"quick"}), {"PASS"}, "PASS"},
        {indentedTestSet("HardDrive", disk, {"quick", "surface", "quick"}), {"PASS", "FAIL", "PASS"}, "FAIL"},
        {indentedTestSet("HardDrive", disk, {"quick"}) + speaker + indentedTestSet("SoundCard", "*", {"broken"}),
         {"PASS", "CANNOTRUN", "INTERNALERROR"}, "CANNOTRUN"},
        {speaker + indentedTestSet("HardDrive", disk, {"surface"}), {"CANNOTRUN", "FAIL"}, "FAIL"},
        {indentedTestSet("SoundCard", "*", {"broken"}) + indentedTestSet("HardDrive", disk, {"surface"}), {"INTERNALERROR", "FAIL"}, "FAIL"},
        {indentedTestSet("HardDrive", disk, {"slow", "quick", "surface"}), {"MAXTIMEEXCEEDED", "PASS", "FAIL"}, "FAIL"},
        {indentedTestSet("HardDrive", disk, {"surface", "slow"}), {"FAIL", "MAXTIMEEXCEEDED"}, "FAIL"},
        {indentedTestSet("CDROM", "*", {"quick"}), {}, "NOTEST"},
    };
    for (const Case& c : cases) {
        script->clear();
        load(c.sets);
        // A one-second limit per test, with the manual clock jumping over each delay, is what
        // turns every "slow" run into MAXTIMEEXCEEDED.
        script->setMaxTimePerTestInSeconds(1);
        runToEnd();
        std::vector<std::string> results;
        for (const auto& r : runs()) results.push_back(resultOf(r));
        std::string trace;
        for (const auto& r : results) trace += r + " ";
        SCOPED_TRACE("runs: " + trace);
        EXPECT_EQ(results, c.runResults);
        EXPECT_EQ(script->result()->toString(), c.script);
        // The state is "Finished" whatever the results are, because each of these cases ends
        // normally.
        EXPECT_EQ(script->scriptStateStr(), "Finished");
    }
}

// The clock only moves when the test advances it. After 4999 ms the box must still be open,
// checked with a 100 ms wait, and one more millisecond withdraws it, so the timeout falls at
// exactly 5000 ms. Input set after the withdrawal is not kept, so input() stays empty.
TEST_F(ScriptRun, AnUnansweredBoxIsWithdrawnAtItsTimeout) {
    manualClock(0, false);
    load(indentedTestSet("SoundCard", "*", {"name"}));
    std::shared_ptr<MessageBox> asked;
    Latch withdrawn;
    Recorder::onBox([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
        asked = box;
        EXPECT_EQ(box->type(), MessageBox::INPUT());
        EXPECT_EQ(box->lookAndFeel(), MessageBox::LF_PLAIN());
        advanceClock(4999);
        EXPECT_FALSE(withdrawn.wait(100ms));
        advanceClock(1);
        EXPECT_TRUE(withdrawn.wait());
        box->setInput("too late");
    });
    Recorder::onBoxAbort([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) { withdrawn.open(); });
    runToEnd();
    EXPECT_EQ(resultOf(runs().at(0)), "NOTSUPPORTED");  // the test's outcome of RET_TIMEOUT
    EXPECT_EQ(asked->getReturn(), MessageBox::RET_TIMEOUT());
    EXPECT_EQ(asked->input(), "");
}

TEST_F(ScriptRun, APassOverItsMaximumTimeEndsTheScript) {
    // With a two-second pass limit, the slow first run goes over it. The second run never starts,
    // and the script reports one max-time line instead of handleScriptFinished, though the final
    // summary still comes. The script's 25% is half of the first run's 50%, spread over two runs.
    manualClock(0, true);  // each delay moves the clock to its end at once
    load(indentedTestSet("HardDrive", "PCI\\IDE\\0", {"slow", "quick"}));
    script->setMaxTimePerPassInSeconds(2);
    runToEnd();
    auto all = runs();
    EXPECT_EQ(resultOf(all[0]), "MAXTIMEEXCEEDED");
    EXPECT_EQ(resultOf(all[1]), "TESTNOTSTARTED");
    EXPECT_EQ(linesStarting("handleScriptMaxTimeExceeded"),
              std::vector<std::string>{"handleScriptMaxTimeExceeded | script EXITED MAXTIMEEXCEEDED 25% MaxTimeExceeded"});
    std::string trace = Recorder::trace();
    EXPECT_NE(trace.find("handleTestingFinished | " + all[0]->guid() + " EXITED MAXTIMEEXCEEDED 50%"), std::string::npos);
    EXPECT_EQ(trace.find("handleScriptFinished"), std::string::npos);
    EXPECT_NE(trace.find("handleScriptFinalSummary"), std::string::npos);
}

// A limit per test ends only that run. The next run still passes, the script's result is the first
// non-pass result, and the state is "Finished" rather than MaxTimeExceeded.
TEST_F(ScriptRun, ATestOverItsMaximumTimeEndsOnlyThatRun) {
    manualClock(0, true);
    load(indentedTestSet("HardDrive", "PCI\\IDE\\0", {"slow", "quick"}));
    script->setMaxTimePerTestInSeconds(1);
    runToEnd();
    auto all = runs();
    EXPECT_EQ(resultOf(all[0]), "MAXTIMEEXCEEDED");
    EXPECT_EQ(resultOf(all[1]), "PASS");
    EXPECT_TRUE(script->result()->operatorEquals(TestResult::MAXTIMEEXCEEDED()));
    EXPECT_EQ(script->scriptStateStr(), "Finished");
}

// Advancing 60000 ms reaches the 60-second pass limit while the box is open. The box is withdrawn
// on a thread other than the box's own thread, with RET_TIMEOUT, and the run ends as
// MAXTIMEEXCEEDED.
TEST_F(ScriptRun, APendingBoxIsWithdrawnWhenThePassRunsOutOfTime) {
    manualClock(0, false);
    load(indentedTestSet("SoundCard", "*", {"speaker"}));
    script->setMaxTimePerPassInSeconds(60);
    Latch withdrawn;
    std::thread::id boxThread, withdrawalThread;
    Recorder::onBox([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) {
        boxThread = std::this_thread::get_id();
        advanceClock(60000);
        EXPECT_TRUE(withdrawn.wait());
    });
    Recorder::onBoxAbort([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
        withdrawalThread = std::this_thread::get_id();
        EXPECT_EQ(box->getReturn(), MessageBox::RET_TIMEOUT());
        withdrawn.open();
    });
    runToEnd();
    EXPECT_NE(withdrawalThread, boxThread);
    EXPECT_EQ(resultOf(runs().at(0)), "MAXTIMEEXCEEDED");
    EXPECT_EQ(linesStarting("handleScriptMaxTimeExceeded").size(), 1u);
}

// In step mode the run parks before each step; awaitParked returns "guid step". Aborting while
// parked at step 2 ends the run there, so the warning from the earlier steps appears and the error
// step's code does not.
TEST_F(ScriptRun, StepModeStopsTheRunAtTheStepWhereItWasAborted) {
    load(indentedTestSet("HardDrive", "PCI\\IDE\\0", {"surface"}));
    stepMode(true);
    auto running = start();
    std::string guid = runs().at(0)->guid();
    EXPECT_EQ(awaitParked(), guid + " 0");
    advance(2);  // the 30 percent step and the warning
    EXPECT_EQ(awaitParked(), guid + " 2");
    EXPECT_EQ(runs().at(0)->percentComplete(), 30);
    script->abort();
    finish(running);
    std::string trace = Recorder::trace();
    EXPECT_NE(trace.find("W-0007"), std::string::npos);
    EXPECT_EQ(trace.find("E-1234"), std::string::npos);  // the error step never ran
    EXPECT_NE(trace.find("handleTestingAborted | " + guid + " EXITED USERABORTED 30%"), std::string::npos);
}

// The "*" locator matches two disks, so there are two runs. Two passes give 4 handleTestingStart
// lines and one handleScriptEvent per pass, and the second run's currentPass ends at 2.
TEST_F(ScriptRun, PassesRepeatEveryRun) {
    load(indentedTestSet("HardDrive", "*", {"quick"}));
    script->setPasses(2);
    runToEnd();
    auto all = runs();
    ASSERT_EQ(all.size(), 2u);  // both disks
    EXPECT_EQ(linesStarting("handleTestingStart").size(), 4u);
    EXPECT_EQ(linesStarting("handleScriptEvent").size(), 2u);  // one per pass
    EXPECT_EQ(all[1]->currentPass(), 2);
    EXPECT_TRUE(Recorder::violations().empty());
    // The script's percentage only grows, up to 100 at the end.
    int last = 0;
    for (const auto& line : linesStarting("handleTestProgressMessage | script")) {
        // Takes the three characters before '%' as the percentage: " 50%" gives " 50", which
        // std::stoi reads as 50, and "100%" gives 100.
        int p = std::stoi(line.substr(line.find('%') - 3, 3));
        EXPECT_GT(p, last);
        last = p;
    }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(linesStarting("handleScriptFinished"),
              std::vector<std::string>{"handleScriptFinished | script EXITED PASS 100% Finished"});
}

// The recorder reports each item that matches nothing right after handleScriptStart, in the order
// the items appear in the script. The CDROM device, the "surface" key and the PCI\IDE\9 device
// match nothing, while "quick" and "disk.quick" both make runs.
TEST_F(ScriptRun, ItemsMatchingNothingAreReportedAfterTheStart) {
    load(indentedTestSet("CDROM", "*", {"quick"}) + indentedTestSet("HardDrive", "PCI\\IDE\\1", {"quick", "surface", "disk.quick"}) +
         indentedTestSet("HardDrive", "PCI\\IDE\\9", {"quick"}));
    ASSERT_EQ(runs().size(), 2u);  // by key and by guid
    runToEnd();
    auto lines = Recorder::entries();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].text.rfind("handleScriptStart", 0), 0u);
    EXPECT_EQ(lines[1].text, "handleMissingItemForTestRun | device capabilities=\"CDROM\" hwLocator=\"*\"");
    EXPECT_EQ(lines[2].text, "handleMissingItemForTestRun | test key=\"surface\"");
    EXPECT_EQ(lines[3].text, "handleMissingItemForTestRun | device capabilities=\"HardDrive\" hwLocator=\"PCI\\IDE\\9\"");
}

TEST_F(ScriptRun, AFailingHandlerDoesNotStopTheScript) {
    load(indentedTestSet("HardDrive", "PCI\\IDE\\0", {"quick", "surface"}));
    // The listener throws a std::exception for some callbacks and a non-exception int for
    // handleScriptStart. The script must still finish both runs and report its end.
    Recorder::onCallback([](const std::string& handler) {
        if (handler == "handleTestingStart" || handler == "handleTestEvent") throw std::runtime_error("listener fault");
        if (handler == "handleScriptStart") throw 42;
    });
    runToEnd();
    EXPECT_EQ(linesStarting("handleTestingFinished").size(), 2u);
    EXPECT_EQ(linesStarting("handleScriptFinished").size(), 1u);
    EXPECT_EQ(resultOf(runs().at(1)), "FAIL");
}

TEST_F(ScriptRun, AnInvalidBehaviourEndsTheRunWithAnInternalError) {
    load(indentedTestSet("SoundCard", "*", {"broken"}));
    runToEnd();
    EXPECT_EQ(resultOf(runs().at(0)), "INTERNALERROR");
    // Exactly one ERR event, naming the test, the path of the bad element and the unknown element
    // name.
    auto events = linesStarting("handleTestEvent");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("[ERR - \"test sound.broken: behaviour/beep[2]: unknown element <beep>\"]"), std::string::npos)
        << events[0];
}

TEST_F(ScriptRun, TheScriptCannotChangeWhileItRuns) {
    load(indentedTestSet("SoundCard", "*", {"speaker"}));
    std::vector<std::string> refused;
    // From inside the box, every call that would change the script must be refused with
    // EngineFailedException and return value fffffffb. After the run, the single run and passes ==
    // 1 show that nothing changed.
    Recorder::onBox([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) {
        const std::pair<const char*, std::function<void()>> calls[] = {
            {"clear", [&] { script->clear(); }},
            {"load", [&] { script->load((dataDir() / "three-runs.xml").string()); }},
            {"run", [&] { script->run(); }},
            {"setPasses", [&] { script->setPasses(3); }},
        };
        for (const auto& [name, call] : calls) {
            try {
                call();
            } catch (const EngineFailedException& e) {
                refused.push_back(std::string(name) + " " + e.getReturnValue());
            }
        }
    });
    runToEnd();
    EXPECT_EQ(refused, (std::vector<std::string>{"clear fffffffb", "load fffffffb", "run fffffffb", "setPasses fffffffb"}));
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_EQ(script->passes(), 1);
}

TEST_F(ScriptRun, RunsOfOneParallelGroupAskAtTheSameTime) {
    load(indentedTestSet("SoundCard", "*", {"speaker", "name"}));
    auto loaded = runs();
    auto speaker = loaded[0]->test(), name = loaded[1]->test();
    auto card = loaded[0]->device();
    script->clear();
    // Both runs are added with the same group number 7 on the same device. The listener waits up
    // to 5 s for the second box, so the test passes only if both boxes are open at once on two
    // threads.
    script->add(speaker, card, Script::AT_THE_END(), 7);
    script->add(name, card, Script::AT_THE_END(), 7);
    ASSERT_EQ(runs().size(), 2u);

    std::mutex m;
    std::condition_variable cv;
    int open = 0;
    std::set<std::thread::id> threads;
    Recorder::onBox([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
        std::unique_lock lock(m);
        ++open;
        threads.insert(std::this_thread::get_id());
        cv.notify_all();
        // Each box stays open until the other one has come too.
        EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return open == 2; }));
        // Input boxes are closed with OK, yes/no boxes with RET_YES, so both runs pass.
        box->sendReturn(box->type() == MessageBox::INPUT() ? MessageBox::OK() : MessageBox::RET_YES());
    });
    runToEnd();
    EXPECT_EQ(threads.size(), 2u);
    for (const auto& r : runs()) EXPECT_EQ(resultOf(r), "PASS");
    EXPECT_EQ(linesStarting("handleScriptAborting").size(), 0u);
    EXPECT_TRUE(Recorder::violations().empty());
}

TEST_F(ScriptRun, AbortingParallelRunsDeliversTheScriptsAbortingFirstAndOnce) {
    load(indentedTestSet("SoundCard", "*", {"speaker", "name"}));
    auto loaded = runs();
    auto speaker = loaded[0]->test(), name = loaded[1]->test();
    auto card = loaded[0]->device();
    script->clear();
    // Both runs are in group 1. Once both boxes are open, each listener calls abort(), so abort is
    // called twice. The script's aborting callback must still come once and before any run's
    // aborting callback.
    script->add(speaker, card, Script::AT_THE_END(), 1);
    script->add(name, card, Script::AT_THE_END(), 1);
    std::mutex m;
    std::condition_variable cv;
    int open = 0;
    Recorder::onBox([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) {
        std::unique_lock lock(m);
        ++open;
        cv.notify_all();
        EXPECT_TRUE(cv.wait_for(lock, 5s, [&] { return open == 2; }));
        lock.unlock();
        script->abort();
    });
    runToEnd();
    auto entries = Recorder::entries();
    // firstRunAbort starts at entries.size() so that std::min picks the first
    // handleTestingAborting. aborting keeps the last match, which is the only one when the count
    // below is 1.
    size_t aborting = 0, firstRunAbort = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].text.rfind("handleScriptAborting", 0) == 0) aborting = i;
        if (entries[i].text.rfind("handleTestingAborting", 0) == 0) firstRunAbort = std::min(firstRunAbort, i);
    }
    EXPECT_EQ(linesStarting("handleScriptAborting").size(), 1u);
    EXPECT_LT(aborting, firstRunAbort);
    EXPECT_EQ(linesStarting("handleTestingAborted").size(), 2u);
    EXPECT_EQ(linesStarting("handleScriptAborted").size(), 1u);
}
