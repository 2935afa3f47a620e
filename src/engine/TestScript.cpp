/*
 * Builds the engine's single script from a file or from (test, device) pairs, wraps each engine
 * test run in a DiagnosticTest and then registers the TestScript as both script observer and
 * test-run observer. Test-run callbacks find their DiagnosticTests through testsByGuid, which maps
 * each run's case-folded guid to positions in diagnosticTestRunsArray. They fire start, finish,
 * abort, progress, event and message-box notifications on those tests. Script callbacks set
 * isScriptDone and fire the script's own listeners.
 */
#include "TestScript.h"

#include "BindingExceptions.h"
#include "Device.h"
#include "DiagnosticTest.h"
#include "DiagnosticTestNameUpdater.h"
#include "InformativeMessageEvent.h"
#include "MessageEventTypeEnum.h"
#include "Module.h"
#include "Script.h"
#include "Test.h"
#include "TestResult.h"
#include "TestRun.h"
#include "TestRunEvent.h"
#include "TestRunEventMessageEvent.h"
#include "TestState.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

using omrelbind::Script;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.TestScript")

std::shared_ptr<omrelbind::Test> testOf(const omrelbind::TestRun& run) {
    auto test = run.test();
    // Turns a run without a test into an IllegalStateException naming the run's guid, so callers
    // can use the test directly.
    if (!test) throw IllegalStateException("The test run " + run.guid() + " has no test.");
    return test;
}

std::string moduleGuidOf(const omrelbind::Test& test) {
    auto module = test.module();
    if (!module) throw IllegalStateException("The test " + test.guid() + " has no module.");
    return module->guid();
}

// The two lines of a callback whose run belongs to no test of this script.
void notRegistered(bool asError, const std::string& firstLine, const omrelbind::TestRun& run) {
    std::string second = "test guid = " + run.guid();
    if (asError) {
        LOG().error(firstLine);
        LOG().error(second);
    } else {
        LOG().warn(firstLine);
        LOG().warn(second);
    }
}

std::string unregisteredLine(const char* handler, const char* event) {
    // For example, handler "handleTestEvent" and event "TestEvent" give "handleTestEvent(...)
    // received a TestEvent for a test run that isn't registered with this cycle."
    return std::string(handler) + "(...) received a " + event + " for a test run that isn't registered with this cycle.";
}
}  // namespace

TestScript::TestScript() = default;
TestScript::~TestScript() = default;

std::shared_ptr<TestScript> TestScript::create(const std::filesystem::path& scriptFile) {
    // An empty path is reported like a missing argument, naming "scriptFile".
    if (scriptFile.empty()) NullChecker::fail("scriptFile");
    // The constructor is private, so the object is made with new inside a shared_ptr.
    // wrapRunsAndRegister needs that owner because it calls shared_from_this, which is why it
    // cannot run in the constructor.
    std::shared_ptr<TestScript> script(new TestScript());
    // The engine script must be filled before its runs can be wrapped.
    script->loadFile(scriptFile);
    script->wrapRunsAndRegister();
    return script;
}

std::shared_ptr<TestScript> TestScript::create(const PairArray& pairs, int64_t passes) {
    // Checked before the engine script is cleared, so a bad array loses nothing.
    for (const auto& pair : pairs) NullChecker::check("pairs", pair);
    std::shared_ptr<TestScript> script(new TestScript());
    script->addPairs(pairs, passes);
    script->wrapRunsAndRegister();
    return script;
}

void TestScript::loadFile(const std::filesystem::path& scriptFile) {
    nativeScript = Script::getInstance();
    // The engine holds a single script, so clearing it discards whatever an earlier TestScript was
    // built on.
    nativeScript->clear();
    // The absolute path is both what the engine loads and what the error message shows.
    std::string path = std::filesystem::absolute(scriptFile).string();
    std::string message = "Couldn't load file: " + path;
    // The engine's file and XML failures are logged with their own text and rethrown as this
    // program's exceptions, carrying only the path message. Any other exception passes through
    // unchanged.
    try {
        nativeScript->load(path);
    } catch (const FileNotFoundException& e) {
        LOG().error(std::string(e.what()) + "\n" + message);
        throw FileNotFoundException(message);
    } catch (const omrelbind::BadXmlAttribute& e) {
        LOG().error(std::string(e.what()) + "\n" + message);
        throw MalformedInputException(message);
    } catch (const omrelbind::MalformedXmlDocument& e) {
        LOG().error(std::string(e.what()) + "\n" + message);
        throw MalformedInputException(message);
    } catch (const omrelbind::BadXmlNode& e) {
        // An element the engine does not know makes the file just as unusable.
        LOG().error(std::string(e.what()) + "\n" + message);
        throw MalformedInputException(message);
    }
}

void TestScript::addPairs(const PairArray& pairs, int64_t passes) {
    nativeScript = Script::getInstance();
    nativeScript->clear();
    // A passes value of 0 or below runs the script once: -2 gives 1, while 3 gives 3.
    nativeScript->setPasses(passes > 0 ? passes : 1);
    for (const auto& pair : pairs) {
        // Each pair is added at the end and in no parallel group, which keeps the order of the
        // array.
        nativeScript->add(pair->getTest(), pair->getDevice(), Script::AT_THE_END(), Script::NOT_IN_PAR_GROUP());
        LOG().debug("Adding Test: " + pair->getTest()->localizedDescription() + ", Device: " +
                    pair->getDevice()->description() + " combo to the script.");
    }
}

void TestScript::wrapRunsAndRegister() {
    auto self = shared_from_this();
    // The engine's runs are walked with firstTestRun and nextTestRun until a null run is returned.
    for (auto run = nativeScript->firstTestRun(); run; run = nativeScript->nextTestRun()) {
        // The index is taken before the push, so it equals the test's position. Guids are
        // case-folded so that lookups ignore case, and a guid seen twice gets both positions.
        testsByGuid[StringUtil::foldCase(run->guid())].push_back(diagnosticTestRunsArray.size());
        diagnosticTestRunsArray.push_back(std::make_shared<DiagnosticTest>(run, self));
    }
    // The name updater is built over the complete list, so its numbering covers every test.
    updatedTestNames = std::make_unique<DiagnosticTestNameUpdater>(diagnosticTestRunsArray);
    // Registration comes last, after every test has been wrapped and indexed, so the lookups made
    // by callbacks see the full map.
    ScriptObserverSingleton::registerScriptObserver(self);
    TestRunObserverSingleton::registerTestRunObserver(self);
}

std::shared_ptr<Script> TestScript::run() { return getNativeScript()->run(); }

const std::shared_ptr<Script>& TestScript::getNativeScript() const {
    // A TestScript whose nativeScript was never set fails here through NullChecker, naming
    // "nativeScript".
    NullChecker::check("nativeScript", nativeScript);
    return nativeScript;
}

const TestScript::TestArray& TestScript::getDiagnosticTests() const { return diagnosticTestRunsArray; }

// Matches the device by exact guid text, unlike the case-folded callback lookup. It throws
// IllegalStateException if any run lacks a device, even a run that would not have matched.
TestScript::TestArray TestScript::getDiagnosticTests(const std::shared_ptr<omrelbind::Device>& device) const {
    NullChecker::check("device", device);
    std::string guid = device->guid();
    TestArray found;
    for (const auto& test : diagnosticTestRunsArray) {
        const auto& run = test->getNativeTestRun();
        auto runDevice = run->device();
        if (!runDevice) throw IllegalStateException("The test run " + run->guid() + " has no device.");
        if (runDevice->guid() == guid) found.push_back(test);
    }
    return found;
}

// Index handling, including the "" returned outside the range, belongs to the name updater.
std::string TestScript::getTestNameWithIndex(int index) const { return updatedTestNames->getTestNameWithIndex(index); }
std::string TestScript::getTestDescriptionWithIndex(int index) const {
    return updatedTestNames->getTestDescriptionWithIndex(index);
}

std::shared_ptr<omrelbind::TestState> TestScript::getTestState() const { return nativeScript->state(); }
std::shared_ptr<omrelbind::TestResult> TestScript::getTestResult() const { return nativeScript->result(); }
std::string TestScript::getTestProgressMessage() const { return ""; }

// Out-of-range values are clamped and logged before isScriptDone is consulted. For example, 130
// gives 100 with an error and -5 gives 0; 40 gives 100 once the script is done and 40 while it is
// still running.
int32_t TestScript::getPercentComplete() const {
    int32_t percent = nativeScript->percentComplete();
    if (percent > 100) {
        LOG().error("TestScript percent: " + std::to_string(percent) + ", Setting to 100%");
        return 100;
    }
    if (percent < 0) {
        LOG().error("TestScript percent: " + std::to_string(percent) + ", Setting to 0%");
        return 0;
    }
    return isScriptDone ? 100 : percent;
}

void TestScript::updateUpwards() { fireListeners(); }

// ---- Script callbacks ----

void TestScript::handleTestProgressMessage() { updateUpwards(); }

void TestScript::handleScriptStart() { LOG().info("Script started."); }

// Running out of time ends the script just as finishing does. The done flag is set before the
// listeners fire, so they read 100 percent.
void TestScript::handleScriptMaxTimeExceeded() {
    LOG().info("Script max time exceeded.");
    isScriptDone = true;
    updateUpwards();
}

void TestScript::handleScriptFinished() {
    LOG().info("Script finished.");
    isScriptDone = true;
    updateUpwards();
}

void TestScript::handleScriptFinalSummary() {}

void TestScript::handleScriptEvent() { updateUpwards(); }

// Aborting and aborted only mark the script as done; no listener is fired here.
void TestScript::handleScriptAborting() {
    LOG().info("Script aborting.");
    isScriptDone = true;
}

void TestScript::handleScriptAborted() {
    LOG().info("Script aborted.");
    isScriptDone = true;
}

void TestScript::handleMissingItemForTestRun(const std::string& item) { LOG().info("missing xml script item: " + item); }

void TestScript::handleEngineShutDown() { LOG().info("The engine has shut down.  " + nativeScript->scriptStateStr()); }

// ---- Test-run callbacks ----

TestScript::TestArray TestScript::testsOf(const Run& testRun) const {
    TestArray found;
    // Looks up the case-folded guid; a run with no entry gives an empty list.
    auto it = testsByGuid.find(StringUtil::foldCase(testRun->guid()));
    if (it != testsByGuid.end())
        for (size_t index : it->second) found.push_back(diagnosticTestRunsArray[index]);
    return found;
}

std::shared_ptr<DiagnosticTest> TestScript::firstTestOf(const Run& testRun) const {
    auto it = testsByGuid.find(StringUtil::foldCase(testRun->guid()));
    // Returns only the first test for a guid, and null for a guid missing from the map.
    return it == testsByGuid.end() ? nullptr : diagnosticTestRunsArray[it->second.front()];
}

void TestScript::informTest(const char* handler, const Run& testRun, const MessageEventTypeEnum& type) {
    auto test = firstTestOf(testRun);
    if (!test) {
        // Picks the event's name for the log by the identity of type: TESTSTART and TESTFINISH get
        // their own names, and anything else is reported as TestAborted.
        const char* event = &type == &MessageEventTypeEnum::TESTSTART    ? "TestStart"
                            : &type == &MessageEventTypeEnum::TESTFINISH ? "TestFinished"
                                                                         : "TestAborted";
        notRegistered(false, unregisteredLine(handler, event), *testRun);
        return;
    }
    try {
        // The test is updated before its message is fired.
        test->updateUpwards();
        test->fireMessageEventListeners(std::make_shared<InformativeMessageEvent>(test->getNativeTestRun(), &type));
    } catch (const std::exception& e) {
        // The failure is logged here with the handler's name and then rethrown to the caller.
        LOG().error(std::string("An exception occurred in the callback ") + handler + ".", e);
        throw;
    }
}

void TestScript::handleTestingStart(const Run& testRun) {
    NullChecker::check("testRun", testRun);
    // A run without a test or a module throws here, before informTest is reached.
    auto test = testOf(*testRun);
    LOG().info("Handling TestStart Event for Module: " + moduleGuidOf(*test) + ", Test: " + test->localizedName());
    informTest("handleTestingStart", testRun, MessageEventTypeEnum::TESTSTART);
}

void TestScript::handleTestingFinished(const Run& testRun) {
    NullChecker::check("testRun", testRun);
    auto test = testOf(*testRun);
    LOG().info("[Test Finished Event] Module: " + moduleGuidOf(*test) + ", test: " + test->localizedName() +
               ", Test Result: " + testRun->result()->toString());
    informTest("handleTestingFinished", testRun, MessageEventTypeEnum::TESTFINISH);
}

// Aborting only logs; the test is informed when the run reports that it has aborted.
void TestScript::handleTestingAborting(const Run& testRun) {
    NullChecker::check("testRun", testRun);
    LOG().info("[Test Aborting Event] Test " + testOf(*testRun)->localizedName() + " is aborting.");
}

void TestScript::handleTestingAborted(const Run& testRun) {
    NullChecker::check("testRun", testRun);
    LOG().info("[**Aborted Event**] Test " + testOf(*testRun)->localizedName() + " is aborted.");
    informTest("handleTestingAborted", testRun, MessageEventTypeEnum::ABORT);
}

void TestScript::handleTestProgressMessage(const Run& testRun) {
    NullChecker::check("testRun", testRun);
    auto tests = testsOf(testRun);
    // Progress text goes to every test that shares the run's guid, and an unknown run is logged as
    // an error.
    if (tests.empty()) {
        notRegistered(true, unregisteredLine("handleTestProgressMessage", "ProgressMessage"), *testRun);
        return;
    }
    // One event built from the run's progress information is passed to each test.
    ProgressMessageEvent event(testRun->progressInformation());
    for (const auto& test : tests) test->fireTestProgressMessageListeners(event);
}

void TestScript::handleTestPercentComplete(const Run& testRun) {
    NullChecker::check("testRun", testRun);
    // Percent changes update only the first test with the guid, and an unknown run is logged as a
    // warning.
    auto test = firstTestOf(testRun);
    if (!test) {
        notRegistered(false, unregisteredLine("handleTestPercentComplete", "TestPercentComplete"), *testRun);
        return;
    }
    test->updateUpwards();
}

void TestScript::handleTestEvent(const Run& testRun) {
    NullChecker::check("testRun", testRun);
    auto test = firstTestOf(testRun);
    if (!test) {
        notRegistered(false, unregisteredLine("handleTestEvent", "TestEvent"), *testRun);
        return;
    }
    // Drains the run's pending events: nextEvent is called until it returns none, and each event
    // is wrapped with the test's own native run.
    for (auto event = testRun->nextEvent(); event; event = testRun->nextEvent())
        test->fireMessageEventListeners(std::make_shared<TestRunEventMessageEvent>(test->getNativeTestRun(), event));
}

void TestScript::handleMessageBoxAbort(const Run& testRun, const Box& messageBox) {
    NullChecker::check("testRun", testRun);
    // Both arguments are checked before the lookup, so a missing box is reported even for an
    // unknown run.
    NullChecker::check("messageBox", messageBox);
    auto tests = testsOf(testRun);
    if (tests.empty()) {
        notRegistered(true, unregisteredLine("handleMessageBoxAbort", "MessageBoxAbort"), *testRun);
        return;
    }
    for (const auto& test : tests) test->fireMessageBoxListenersAbort();
}

void TestScript::handleMessageBox(const Run& testRun, const Box& messageBox) {
    NullChecker::check("testRun", testRun);
    NullChecker::check("messageBox", messageBox);
    auto tests = testsOf(testRun);
    if (tests.empty()) {
        notRegistered(true, unregisteredLine("handleMessageBox", "MessageBox"), *testRun);
        return;
    }
    // The run and the box travel together in one event, which is given to each test in turn.
    MessageBoxEvent event(testRun, messageBox);
    for (const auto& test : tests) test->fireMessageBoxListeners(event);
}

}  // namespace vntrinc
