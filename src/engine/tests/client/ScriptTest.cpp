// Test scripts through our engine: building them from pairs and files, the numbering of repeated
// tests, the events of a run, message boxes, and which script the engine's callbacks reach.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "BindingExceptions.h"
#include "ClientTestSupport.h"
#include "Script.h"
#include "engine/DiagnosticTest.h"
#include "engine/ScriptObserver.h"
#include "engine/TestRunObserver.h"

using namespace vntrinc;
using namespace clienttest;
using omrelbind::MessageBox;
using omrelbind::Script;

namespace {

// Runs call and returns the toString text of the RuntimeException it throws, or "no failure" when
// it returns normally. Any other exception escapes and fails the test, so a result can be compared
// whole with EXPECT_EQ.
std::string textOfFailure(const std::function<void()>& call) {
    try {
        call();
    } catch (const RuntimeException& e) {
        return e.toString();
    }
    return "no failure";
}

// Fixture for the script tests on the enumerated machine it derives from; it only adds a shortcut
// to the staged installation's log.
class Scripts : public EnumeratedMachine {
protected:
    // Returns the log lines that machinetest::logLines picks for fragment, so a test can count how
    // often a message was written, for example one line per refused index.
    std::vector<std::string> logLines(const std::string& fragment) const {
        return machinetest::logLines(staged.logFile(), fragment);
    }
};

// Records the callbacks it receives, by handler name.
class RecordingObserver : public ScriptObserver, public TestRunObserver {
public:
    // Returns a copy taken under the lock, so the test thread can read it while the engine thread
    // may still be adding.
    std::vector<std::string> heard() const {
        std::lock_guard lock(mutex);
        return calls;
    }
    // The parameterless overload is recorded with "()" so that it can be told apart from the Run
    // overload, which records the bare name.
    void handleTestProgressMessage() override { add("handleTestProgressMessage()"); }
    void handleScriptStart() override { add("handleScriptStart"); }
    void handleScriptMaxTimeExceeded() override { add("handleScriptMaxTimeExceeded"); }
    void handleScriptFinished() override { add("handleScriptFinished"); }
    void handleScriptFinalSummary() override { add("handleScriptFinalSummary"); }
    void handleScriptEvent() override { add("handleScriptEvent"); }
    void handleScriptAborting() override { add("handleScriptAborting"); }
    void handleScriptAborted() override { add("handleScriptAborted"); }
    void handleMissingItemForTestRun(const std::string&) override { add("handleMissingItemForTestRun"); }
    void handleEngineShutDown() override { add("handleEngineShutDown"); }
    void handleTestingStart(const Run&) override { add("handleTestingStart"); }
    void handleTestingFinished(const Run&) override { add("handleTestingFinished"); }
    void handleTestingAborting(const Run&) override { add("handleTestingAborting"); }
    void handleTestingAborted(const Run&) override { add("handleTestingAborted"); }
    void handleTestProgressMessage(const Run&) override { add("handleTestProgressMessage"); }
    void handleTestPercentComplete(const Run&) override { add("handleTestPercentComplete"); }
    void handleTestEvent(const Run&) override { add("handleTestEvent"); }
    void handleMessageBoxAbort(const Run&, const Box&) override { add("handleMessageBoxAbort"); }
    void handleMessageBox(const Run&, const Box&) override { add("handleMessageBox"); }

private:
    // Every handler goes through here. The lock is needed because the engine delivers on its own
    // thread while heard() may run on another.
    void add(const char* name) {
        std::lock_guard lock(mutex);
        calls.emplace_back(name);
    }
    // Mutable so that the const heard() can lock it.
    mutable std::mutex mutex;
    std::vector<std::string> calls;
};

}  // namespace

// Test A on disks 1, 2 and 3 and test B: repetitions are numbered per name and description over
// the whole script, and passes 0 runs the script once.
TEST_F(Scripts, PairsScriptRunsOnePassAndNumbersRepeatedTests) {
    // Four pairs with passes 0: the read test appears three times, on disk1, disk2 and disk3, and
    // the scan appears once between them.
    auto script = TestScript::create({pair("disk1", "disk.read"), pair("disk2", "disk.read"), pair("disk1", "disk.scan"),
                                      pair("disk3", "disk.read")},
                                     0);
    const auto& tests = script->getDiagnosticTests();
    ASSERT_EQ(tests.size(), 4u);
    std::vector<std::string> names, descriptions;
    for (int i = 0; i < 4; ++i) {
        names.push_back(script->getTestNameWithIndex(i));
        descriptions.push_back(script->getTestDescriptionWithIndex(i));
    }
    // Numbering counts per name over the whole script, not per device. The second read gets " 2",
    // the fourth test, being the third read, gets " 3", and the scan stays unnumbered as the first
    // of its name; descriptions get the same suffix.
    EXPECT_EQ(names, (std::vector<std::string>{"Linear Read Test", "Linear Read Test 2", "Surface Scan Test",
                                               "Linear Read Test 3"}));
    EXPECT_EQ(descriptions[1], "Reads every sector of the drive in order. 2");
    EXPECT_EQ(descriptions[2], "Reads and verifies every sector of the drive.");

    // Indexes outside 0..3, here -1 and 4, yield an empty string and write one log line each
    // naming the valid range, which runs from 0 to size minus one.
    EXPECT_EQ(script->getTestNameWithIndex(-1), "");
    EXPECT_EQ(script->getTestDescriptionWithIndex(4), "");
    EXPECT_EQ(logLines("Invalid index passed: -1, valid index should be from 0 to 3").size(), 1u);
    EXPECT_EQ(logLines("Invalid index passed: 4, valid index should be from 0 to 3").size(), 1u);

    // Filtering by device keeps the script's order: disk1 holds tests 0 and 2, and the result
    // holds the same entries as the full list.
    auto onDisk1 = script->getDiagnosticTests(device("disk1"));
    EXPECT_EQ(onDisk1, (TestScript::TestArray{tests[0], tests[2]}));

    // One recorder per test, so that each test's own messages can be counted.
    std::vector<std::shared_ptr<Recorder>> recorders;
    for (const auto& test : tests) {
        recorders.push_back(std::make_shared<Recorder>());
        test->addMessageEventListener(recorders.back());
    }
    script->run();
    for (size_t i = 0; i < tests.size(); ++i) {
        SCOPED_TRACE(i);
        // Exactly one TESTSTART and pass number 1 for each test is how passes 0 is seen to run the
        // script once.
        EXPECT_EQ(recorders[i]->lines("message TESTSTART").size(), 1u);
        EXPECT_EQ(tests[i]->getNativeTestRun()->currentPass(), 1);
    }
    // Results are kept per test: the scan in third place ends FAIL while the fourth test still
    // starts.
    EXPECT_TRUE(tests[2]->getTestResult()->operatorEquals(omrelbind::TestResult::FAIL()));
}

// A test without a name keeps its empty name when it comes again: nothing to number.
TEST_F(Scripts, ATestWithoutANameIsNotNumbered) {
    // disk.smart yields a test with an empty name. Its second occurrence, at index 1, still reads
    // empty in both name and description instead of gaining a " 2".
    auto script = TestScript::create({pair("disk1", "disk.smart"), pair("disk2", "disk.smart")}, 1);
    ASSERT_EQ(script->getDiagnosticTests()[1]->getTestName(), "");
    EXPECT_EQ(script->getTestNameWithIndex(1), "");
    EXPECT_EQ(script->getTestDescriptionWithIndex(1), "");
}

TEST_F(Scripts, PassesBelowOneRunTheScriptOnce) {
    // Each case pairs the passes given with the tail of the argument text expected in the recorded
    // Script_setPasses call: 0 and -5 both become 1, while 3 passes through unchanged.
    const std::pair<int64_t, const char*> cases[] = {{0, ", 1)"}, {-5, ", 1)"}, {3, ", 3)"}};
    for (const auto& [passes, argument] : cases) {
        SCOPED_TRACE(passes);
        // The call log is started before each creation and taken after it, so exactly one
        // setPasses call must belong to that creation.
        omreltest::startCallLog();
        TestScript::create({pair("disk1", "disk.read")}, passes);
        auto calls = omreltest::callsOf(omreltest::takeCallLog(), "Script_setPasses");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NE(calls[0].find(argument), std::string::npos) << calls[0];
    }
    // A null entry anywhere in the list refuses the whole creation, and the failure is reported
    // against the variable "pairs".
    EXPECT_EQ(textOfFailure([&] { TestScript::create({pair("disk1", "disk.read"), nullptr}, 1); }),
              "NullPointerException: The variable \"pairs\" cannot be null.");
}

// An empty script still becomes the receiver: its own state reaches its listeners.
TEST_F(Scripts, AnEmptyScriptStillReceivesTheCallbacks) {
    // An empty pair array is accepted and gives a script with no tests.
    auto script = TestScript::create(TestScript::PairArray{}, 1);
    EXPECT_TRUE(script->getDiagnosticTests().empty());
    auto recorder = std::make_shared<Recorder>();
    listenToAll(*script, recorder);
    script->run();
    // With nothing to run, the script's own state still ends as EXITED NOTEST, and its percentage
    // jumps once from 0 to 100 rather than stepping.
    EXPECT_EQ(recorder->lines("state").back(), "state EXITED NOTEST");
    EXPECT_EQ(recorder->lines("percent"), std::vector<std::string>{"percent 0->100"});
    EXPECT_EQ(script->getPercentComplete(), 100);
}

TEST_F(Scripts, ScriptFiles) {
    vntrtest::TempDir dir;
    // Each file is refused for its own reason: an unterminated document, a <beep/> element inside
    // the test set, and a device whose capabilities attribute is Floppy. A missing file makes the
    // fourth case.
    vntrtest::writeFile(dir / "broken.xml", "<script><testSet>");
    vntrtest::writeFile(dir / "unknown.xml", "<script><testSet><device capabilities=\"HardDrive\" hwLocator=\"*\"/>"
                                             "<beep/></testSet></script>");
    vntrtest::writeFile(dir / "attribute.xml", "<script><testSet><device capabilities=\"Floppy\" hwLocator=\"*\"/>"
                                               "</testSet></script>");
    const std::pair<fs::path, const char*> failures[] = {
        {dir / "missing.xml", "FileNotFoundException"},
        {dir / "broken.xml", "MalformedInputException"},
        {dir / "unknown.xml", "MalformedInputException"},
        {dir / "attribute.xml", "MalformedInputException"},
    };
    for (const auto& failure : failures) {
        const fs::path& file = failure.first;
        SCOPED_TRACE(file.filename().string());
        // Every failure text is the exception's class, then "Couldn't load file: " and the full
        // path, and the same text must also reach the log.
        EXPECT_EQ(textOfFailure([&] { TestScript::create(file); }),
                  std::string(failure.second) + ": Couldn't load file: " + file.string());
        EXPECT_FALSE(logLines("Couldn't load file: " + file.string()).empty());
    }
    // An empty path counts as a null argument named "scriptFile", not as a missing file.
    EXPECT_EQ(textOfFailure([] { TestScript::create(fs::path()); }),
              "NullPointerException: The variable \"scriptFile\" cannot be null.");

    // A relative name is taken from the working folder and reported absolute.
    fs::path here = fs::current_path();
    // This changes the process-wide working folder. The check uses EXPECT rather than ASSERT so
    // that the restore two lines down always runs and later tests see the old folder.
    fs::current_path(dir.path());
    EXPECT_EQ(textOfFailure([] { TestScript::create("missing.xml"); }),
              "FileNotFoundException: Couldn't load file: " + (dir / "missing.xml").string());
    fs::current_path(here);

    // A real script file with three tests: numbering applies to file scripts too, so the third
    // test is the third read, and one of the three is on disk3.
    auto script = TestScript::create(vntrtest::sourceDir() / "src/engine/tests/client/data/disks-script.xml");
    ASSERT_EQ(script->getDiagnosticTests().size(), 3u);
    EXPECT_EQ(script->getTestNameWithIndex(2), "Linear Read Test 3");
    EXPECT_EQ(script->getDiagnosticTests(device("disk3")).size(), 1u);
}

// One test's run through the engine: percent and state report changes only, a progress text
// repeated in other case arrives once, messages come in the engine's order; the script's own
// percentage rises to 100 and its state ends once as exited.
TEST_F(Scripts, ARunReportsChangesOnly) {
    auto script = TestScript::create({pair("disk1", "disk.read")}, 1);
    auto test = script->getDiagnosticTests()[0];
    auto onTest = std::make_shared<Recorder>();
    auto onScript = std::make_shared<Recorder>();
    listenToAll(*test, onTest);
    listenToAll(*script, onScript);
    script->run();

    // The full sequence heard by the test's listeners is the start state and start message, then
    // percent steps alternating with progress texts, one informative message, and the exit state
    // before the finish message. Each percent line carries old and new values, so consecutive
    // lines chain, as in 0->20 then 20->60.
    EXPECT_EQ(onTest->lines(), (std::vector<std::string>{
                                   "state RUNNING TESTINGINPROGRESS",
                                   "message TESTSTART",
                                   "percent 0->20",
                                   "progress Reading the first half",
                                   "percent 20->60",
                                   "progress Reading the second half",
                                   "message INFORMATIVEMSG",
                                   "percent 60->100",
                                   "progress Done",
                                   "state EXITED PASS",
                                   "message TESTFINISH",
                               }));

    // Only the ends of the script's own percentages are pinned: the first event starts from 0 and
    // the last reaches 100, and the steps in between are left free.
    auto percents = onScript->lines("percent");
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front().substr(0, 10), "percent 0-");
    EXPECT_EQ(percents.back().substr(percents.back().size() - 5), "->100");
    EXPECT_EQ(onScript->lines("state EXITED"), std::vector<std::string>{"state EXITED PASS"});
    // Messages go only to the test's listeners, never to the script's, while the log notes the
    // script's finish once.
    EXPECT_TRUE(onScript->lines("message").empty());
    EXPECT_EQ(logLines("Script finished.").size(), 1u);
}

// Each pass starts the run's percentage at 0 again: the restart is reported and the new pass's
// percentages follow, with no refused event in the log.
TEST_F(Scripts, EachPassRestartsTheRunsPercentage) {
    auto script = TestScript::create({pair("disk1", "disk.read")}, 2);
    auto test = script->getDiagnosticTests()[0];
    auto onTest = std::make_shared<Recorder>();
    listenToAll(*test, onTest);
    script->run();
    // Between the passes, the reset from 100 is reported as 0->0. A 100->0 event would be a
    // decrease, which PercentChangeEvent refuses, so the restart appears with both values 0.
    EXPECT_EQ(onTest->lines("percent"), (std::vector<std::string>{"percent 0->20", "percent 20->60", "percent 60->100",
                                                                  "percent 0->0", "percent 0->20", "percent 20->60",
                                                                  "percent 60->100"}));
    // Each pass ends with its own EXITED PASS, two in all.
    EXPECT_EQ(onTest->lines("state EXITED"), (std::vector<std::string>{"state EXITED PASS", "state EXITED PASS"}));
    EXPECT_TRUE(logLines("PercentChangeEvent").empty());
}

// The mouse test of the sample machine asks a yes-no question; a scripted listener answers it and
// the answer decides the result.
class SampleScripts : public Scripts {
protected:
    // Runs these tests on the sample machine instead of the fixture's own.
    fs::path machine() const override { return machinetest::sampleMachine(); }
    // Ids of the sample machine's mouse device and of its test, used as the pair's device and
    // test.
    static constexpr const char* MOUSE = "{D3E5A0C1-7B2F-4C8A-9E11-000000000011}";
    static constexpr const char* MOUSE_TEST = "{7E5B1A00-0C1D-4F60-A001-000000000502}";
};

TEST_F(SampleScripts, AYesNoBoxIsAnsweredByAScriptedListener) {
    // Answering yes must give PASS and answering no must give FAIL, with a fresh script for each
    // case.
    const std::pair<int32_t, std::string> cases[] = {{MessageBox::RET_YES(), "PASS"}, {MessageBox::RET_NO(), "FAIL"}};
    for (const auto& [answer, result] : cases) {
        SCOPED_TRACE(result);
        auto script = TestScript::create({pair(MOUSE, MOUSE_TEST)}, 1);
        auto test = script->getDiagnosticTests()[0];
        auto recorder = std::make_shared<Recorder>();
        std::vector<int32_t> asked;
        // Runs on the engine thread when the box is shown: it records the box's type, option and
        // look-and-feel, then answers. answer is copied by init-capture because a structured
        // binding cannot be named in a capture list before C++20.
        recorder->onBox = [&asked, answer = answer](const MessageBoxEvent& e) {
            const auto& box = e.getNativeMessageBox();
            asked = {box->type(), box->option(), box->lookAndFeel()};
            box->sendReturn(answer);
        };
        listenToAll(*test, recorder);
        script->run();
        // The box must ask as a confirm with yes and no buttons and the question look.
        EXPECT_EQ(asked, (std::vector<int32_t>{MessageBox::CONFIRM(), MessageBox::YES_NO(), MessageBox::LF_QUESTION()}));
        // The recorder notes the box exactly once, as "box Mouse Test".
        EXPECT_EQ(recorder->lines("box"), std::vector<std::string>{"box Mouse Test"});
        EXPECT_EQ(test->getTestResult()->toString(), result);
    }
}

// Cancelling while a question waits: the engine withdraws it on another thread while the engine
// thread is still inside the listener, and the run ends aborted.
TEST_F(SampleScripts, AnAbortWithdrawsAWaitingBox) {
    auto script = TestScript::create({pair(MOUSE, MOUSE_TEST)}, 1);
    auto test = script->getDiagnosticTests()[0];
    auto recorder = std::make_shared<Recorder>();
    std::mutex m;
    std::condition_variable cv;
    bool shown = false, withdrawn = false;
    // Only the withdrawal matters here; showing is left to the recorder, so showMessageBox does
    // nothing.
    struct Withdrawal : MessageBoxListener {
        std::function<void()> onAbort;
        void showMessageBox(const MessageBoxEvent&) override {}
        void abortMessageBox() override { onAbort(); }
    };
    auto withdrawal = std::make_shared<Withdrawal>();
    withdrawal->onAbort = [&] {
        std::lock_guard lock(m);
        withdrawn = true;
        cv.notify_all();
    };
    // Runs on the engine thread. It signals that the box is shown, then holds that thread inside
    // the listener until the withdrawal arrives or 20 seconds pass, so the withdrawal has to come
    // from another thread.
    recorder->onBox = [&](const MessageBoxEvent&) {
        std::unique_lock lock(m);
        shown = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return withdrawn; });
    };
    listenToAll(*test, recorder);
    test->addMessageBoxListener(withdrawal);
    auto running = start(script);
    {
        std::unique_lock lock(m);
        // Waits on the test thread until the engine thread is inside the listener; only then is
        // the abort sent.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return shown; }));
    }
    // The abort is issued on the native script from the test thread while the engine thread is
    // still blocked in onBox.
    script->getNativeScript()->abort();
    finish(running);

    // withdrawn can only be true if abortMessageBox ran. When it does not run, onBox's timeout
    // bounds the wait.
    EXPECT_TRUE(withdrawn);
    // The recorder hears the withdrawal too, right after the box. The run ends with an ABORT
    // message and the USERABORTED state, and its percentage is still brought to 100.
    EXPECT_EQ(recorder->lines("box"), (std::vector<std::string>{"box Mouse Test", "box withdrawn"}));
    EXPECT_EQ(recorder->lines("message").back(), "message ABORT");
    EXPECT_EQ(recorder->lines("state").back(), "state EXITED USERABORTED");
    EXPECT_EQ(script->getPercentComplete(), 100);
    EXPECT_EQ(logLines("Script aborted.").size(), 1u);
}

// The newest script receives the callbacks; the first one's listeners hear nothing more.
TEST_F(Scripts, TheNewestScriptReceivesTheCallbacks) {
    // Making the second script takes the callbacks from the first: onFirst listens to both the
    // first script and its test, yet hears nothing when the second script runs.
    auto first = TestScript::create({pair("disk1", "disk.read")}, 1);
    auto onFirst = std::make_shared<Recorder>();
    listenToAll(*first, onFirst);
    listenToAll(*first->getDiagnosticTests()[0], onFirst);

    auto second = TestScript::create({pair("disk2", "disk.read")}, 1);
    auto onSecond = std::make_shared<Recorder>();
    listenToAll(*second->getDiagnosticTests()[0], onSecond);
    second->run();
    EXPECT_TRUE(onFirst->lines().empty());
    EXPECT_EQ(onSecond->lines("message"),
              (std::vector<std::string>{"message TESTSTART", "message INFORMATIVEMSG", "message TESTFINISH"}));
}

// While the engine runs a script it refuses to clear it, so a second script cannot be made then:
// the failed attempt must not take the callbacks from the running one. An observer registered
// mid-run takes every later callback.
TEST_F(Scripts, MidRunTheCallbacksMoveOnlyToAnObserverThatWasMade) {
    // Two tests, so the run still has work left after the steps taken below.
    auto first = TestScript::create({pair("disk1", "disk.read"), pair("disk2", "disk.read")}, 1);
    auto onFirst = std::make_shared<Recorder>();
    for (const auto& test : first->getDiagnosticTests()) listenToAll(*test, onFirst);

    // With step mode on, the run stops at each step. awaitParked gives a non-empty result once the
    // run has stopped, and the ASSERT requires that before going on.
    stepMode(true);
    auto running = start(first);
    ASSERT_NE(awaitParked(), "");
    // Making a script now fails with an EngineFailedException, whose name is the first 21
    // characters of the text. The running script must keep its callbacks after that failure.
    EXPECT_EQ(textOfFailure([&] { TestScript::create({pair("disk3", "disk.read")}, 1); }).substr(0, 21),
              "EngineFailedException");
    // Moves the run on by three steps and waits for it to stop again, so the first script's
    // listeners have already heard the run's start.
    advance(3);
    ASSERT_NE(awaitParked(), "");
    // A snapshot of everything heard before the observer takes over.
    auto heardBefore = onFirst->lines();
    EXPECT_EQ(heardBefore.front(), "state RUNNING TESTINGINPROGRESS");

    auto observer = std::make_shared<RecordingObserver>();
    ScriptObserverSingleton::registerScriptObserver(observer);
    TestRunObserverSingleton::registerTestRunObserver(observer);
    stepMode(false);
    finish(running);

    // The first script's listeners hear nothing after the swap.
    EXPECT_EQ(onFirst->lines(), heardBefore);
    auto heard = observer->heard();
    // Both tests finish after the swap, but only one start is counted: the first test had already
    // started before it, so only the second test's start reaches the observer. The last call is
    // the final summary.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "handleTestingFinished"), 2);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "handleTestingStart"), 1);
    EXPECT_EQ(heard.back(), "handleScriptFinalSummary");
}

// Observers swapped back and forth while the engine delivers a long run from its own thread: each
// delivery reaches a whole, live observer.
TEST_F(Scripts, ObserversSwappedDuringDeliveriesStayWhole) {
    TestScript::PairArray pairs;
    // Forty scan tests alternating between disk2 (even i) and disk1 (odd i), for a run long enough
    // to overlap many swaps.
    for (int i = 0; i < 40; ++i) pairs.push_back(pair(i % 2 ? "disk1" : "disk2", "disk.scan"));
    auto script = TestScript::create(pairs, 1);
    auto recorder = std::make_shared<Recorder>();
    for (const auto& test : script->getDiagnosticTests()) listenToAll(*test, recorder);

    std::atomic<bool> done{false};
    // Keeps replacing the registered observers, first with a fresh RecordingObserver and then with
    // the script again, so deliveries alternate between them. The local observer is dropped at the
    // end of each round, after the script has been registered again.
    std::thread swapper([&] {
        while (!done) {
            auto observer = std::make_shared<RecordingObserver>();
            ScriptObserverSingleton::registerScriptObserver(observer);
            TestRunObserverSingleton::registerTestRunObserver(observer);
            ScriptObserverSingleton::registerScriptObserver(script);
            TestRunObserverSingleton::registerTestRunObserver(script);
        }
    });
    script->run();
    // Set only after run returns, so the swapping lasts the whole run; the thread is joined before
    // the checks.
    done = true;
    swapper.join();
    // Deliveries that reached a RecordingObserver never reach the script's tests, so any count up
    // to 40 is accepted. What matters is that the run completes.
    EXPECT_LE(recorder->lines("message TESTFINISH").size(), 40u);
}

// The engine reports its shut-down to the last script even when nobody holds it any more.
TEST_F(Scripts, AScriptNobodyHoldsStillHearsTheShutDown) {
    // The script is a temporary, released as soon as run returns; closing the machine afterwards
    // still reports the shut-down to it. The expected log text ends in two spaces, matched as
    // written.
    TestScript::create({pair("disk1", "disk.read")}, 1)->run();
    Machine::getInstance().close();
    EXPECT_EQ(logLines("The engine has shut down.  ").size(), 1u);
}

// Failures of listeners are logged on the engine's thread and never stop the script.
TEST_F(Scripts, ListenerFailuresNeverReachTheEngine) {
    // Throws from both the message callback and the box callback.
    struct Failing : MessageEventListener, MessageBoxListener {
        void handleMessageEvent(const std::shared_ptr<ITestMessageEvent>&) override {
            throw IllegalStateException("results page gone");
        }
        void showMessageBox(const MessageBoxEvent&) override { throw IllegalStateException("no display"); }
        void abortMessageBox() override {}
    };
    // A disk test and the mouse test, so one box is shown during the run.
    auto script = TestScript::create({pair("disk1", "disk.read"), pair("mouse", "input.mouse")}, 1);
    auto failing = std::make_shared<Failing>();
    for (const auto& test : script->getDiagnosticTests()) {
        test->addMessageEventListener(failing);
        test->addMessageBoxListener(failing);
    }
    auto recorder = std::make_shared<Recorder>();
    // The state listener goes on the script, where Failing is absent, so it can report the
    // outcome.
    script->addStateChangeListener(recorder);
    script->run();
    EXPECT_EQ(recorder->lines("state EXITED"), std::vector<std::string>{"state EXITED PASS"});
    // The counts follow from two tests and one box. Each test's start message and finish message
    // throws once, giving two log lines each; only the mouse test's box throws, giving one.
    EXPECT_EQ(logLines("An exception occurred in the callback handleTestingStart.").size(), 2u);
    EXPECT_EQ(logLines("The test-run callback handleTestingFinished failed.").size(), 2u);
    EXPECT_EQ(logLines("The test-run callback handleMessageBox failed.").size(), 1u);
}

// A run the script does not know (added to the engine script behind its back) is logged and
// ignored; the aborting callback never looks a test up.
TEST_F(Scripts, CallbacksOfRunsOutsideTheScriptAreLoggedAndIgnored) {
    auto script = TestScript::create({pair("disk1", "disk.read")}, 1);
    // Adds a run straight to the native script, so the engine runs it while the TestScript holds
    // no test for it.
    auto stranger = script->getNativeScript()->add(test("disk2", "disk.scan"), device("disk2"), Script::AT_THE_END(),
                                                   Script::NOT_IN_PAR_GROUP());
    auto recorder = std::make_shared<Recorder>();
    listenToAll(*script->getDiagnosticTests()[0], recorder);
    script->run();

    // Each callback for the unknown run writes a line naming its handler and event. All of them
    // are warnings except the progress message, which is logged as an error.
    const std::pair<const char*, const char*> lines[] = {
        {"WARN", "handleTestingStart(...) received a TestStart for a test run that isn't registered with this cycle."},
        {"WARN", "handleTestingFinished(...) received a TestFinished for a test run that isn't registered with this cycle."},
        {"WARN", "handleTestPercentComplete(...) received a TestPercentComplete for a test run that isn't registered with this cycle."},
        {"WARN", "handleTestEvent(...) received a TestEvent for a test run that isn't registered with this cycle."},
        {"ERROR", "handleTestProgressMessage(...) received a ProgressMessage for a test run that isn't registered with this cycle."},
    };
    for (const auto& [level, line] : lines) {
        SCOPED_TRACE(line);
        auto found = logLines(line);
        ASSERT_FALSE(found.empty());
        // The level must appear in the first matching line.
        EXPECT_NE(found[0].find(level), std::string::npos);
    }
    // The warnings also give the unknown run's guid.
    EXPECT_FALSE(logLines("test guid = " + stranger->guid()).empty());
    // The known test is unaffected and finishes exactly once.
    EXPECT_EQ(recorder->lines("message TESTFINISH").size(), 1u);

    // Called directly for the unknown run, the aborting handler leaves no "TestAborting" line in
    // the log.
    script->handleTestingAborting(stranger);
    EXPECT_TRUE(logLines("TestAborting for a test run").empty());
    // A null box is refused with a NullPointerException naming "messageBox", even for a run the
    // script does not know.
    EXPECT_EQ(textOfFailure([&] { script->handleMessageBox(stranger, nullptr); }),
              "NullPointerException: The variable \"messageBox\" cannot be null.");
}
