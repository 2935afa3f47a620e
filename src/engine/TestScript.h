#pragma once
// One diagnostic script as the program runs it through the engine. The engine holds a single
// script: a TestScript clears it, fills it from a script file or from (device, test) pairs, wraps
// each of the engine's test runs in a DiagnosticTest and becomes the receiver of the engine's
// script and test-run callbacks, which it turns into events for the listeners of the script and
// of its tests. The script created last receives every callback; creating one also empties the
// engine script that an earlier one was built on.
//
// Threads: run() blocks a worker thread of the caller for the whole script; the callbacks arrive
// meanwhile on engine threads and fire their events synchronously there. A message-box request
// holds the engine's thread until every listener has returned. Aborting goes through
// getNativeScript()->abort() from any other thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "AbstractDiagnosticAction.h"
#include "DeviceTestPair.h"
#include "ScriptObserver.h"
#include "TestRunObserver.h"
#include "runtime/Exceptions.h"

namespace vntrinc {

namespace omrelbind {
class Device;
class Script;
}  // namespace omrelbind

class DiagnosticTest;
class DiagnosticTestNameUpdater;
class MessageEventTypeEnum;

// A script file that the engine refuses as malformed.
VNTR_DECLARE_EXCEPTION(MalformedInputException, IOException)

class TestScript final : public AbstractDiagnosticAction,
                         public ScriptObserver,
                         public TestRunObserver,
                         public std::enable_shared_from_this<TestScript> {
public:
    using TestArray = std::vector<std::shared_ptr<DiagnosticTest>>;
    using PairArray = std::vector<std::shared_ptr<DeviceTestPair>>;

    // A script loaded from a file. FileNotFoundException or MalformedInputException with the
    // message "Couldn't load file: " + the file's absolute path; NullPointerException naming
    // "scriptFile" for an empty path. Engine failures pass through.
    static std::shared_ptr<TestScript> create(const std::filesystem::path& scriptFile);
    // A script of the pairs, in order, run passes times (once for passes <= 0).
    // NullPointerException naming "pairs" for a missing pair.
    static std::shared_ptr<TestScript> create(const PairArray& pairs, int64_t passes);

    ~TestScript() override;

    // Runs the engine script on the calling thread and returns when the engine has ended it.
    std::shared_ptr<omrelbind::Script> run();
    const std::shared_ptr<omrelbind::Script>& getNativeScript() const;
    // The tests in run order.
    const TestArray& getDiagnosticTests() const;
    // The tests, in run order, whose run's device has the device's guid (exact text).
    TestArray getDiagnosticTests(const std::shared_ptr<omrelbind::Device>& device) const;
    // The numbered names and descriptions of the tests ("A", "A 2", ...); "" for an index outside
    // the tests.
    std::string getTestNameWithIndex(int index) const;
    std::string getTestDescriptionWithIndex(int index) const;

    std::shared_ptr<omrelbind::TestState> getTestState() const override;
    std::shared_ptr<omrelbind::TestResult> getTestResult() const override;
    // Always "": the script has no progress text of its own.
    std::string getTestProgressMessage() const override;
    // The engine script's percentage clamped to 0..100 (logged when out of range); 100 once the
    // script has finished, aborted or run out of time.
    int32_t getPercentComplete() const override;

    // Script callbacks.
    void handleTestProgressMessage() override;
    void handleScriptStart() override;
    void handleScriptMaxTimeExceeded() override;
    void handleScriptFinished() override;
    void handleScriptFinalSummary() override;
    void handleScriptEvent() override;
    void handleScriptAborting() override;
    void handleScriptAborted() override;
    void handleMissingItemForTestRun(const std::string& item) override;
    void handleEngineShutDown() override;

    // Test-run callbacks: each finds the test of the run by its guid, ignoring case. A run that
    // belongs to no test of this script is logged and ignored.
    void handleTestingStart(const Run& testRun) override;
    void handleTestingFinished(const Run& testRun) override;
    void handleTestingAborting(const Run& testRun) override;
    void handleTestingAborted(const Run& testRun) override;
    void handleTestProgressMessage(const Run& testRun) override;
    void handleTestPercentComplete(const Run& testRun) override;
    void handleTestEvent(const Run& testRun) override;
    void handleMessageBoxAbort(const Run& testRun, const Box& messageBox) override;
    void handleMessageBox(const Run& testRun, const Box& messageBox) override;

private:
    friend class DiagnosticTest;
    TestScript();

    void loadFile(const std::filesystem::path& scriptFile);
    void addPairs(const PairArray& pairs, int64_t passes);
    // Steps shared by both kinds: wrap the runs, number the names, register as the observer.
    void wrapRunsAndRegister();
    void updateUpwards();

    // The tests whose run has the guid of the callback's run (every one, or the first only).
    TestArray testsOf(const Run& testRun) const;
    std::shared_ptr<DiagnosticTest> firstTestOf(const Run& testRun) const;
    // Start, finish and abort: update the test and fire its start, finish or abort message.
    void informTest(const char* handler, const Run& testRun, const MessageEventTypeEnum& type);

    std::shared_ptr<omrelbind::Script> nativeScript;
    TestArray diagnosticTestRunsArray;
    std::unique_ptr<DiagnosticTestNameUpdater> updatedTestNames;
    // Run guids in lower case to the indices of their tests; a run's guid never changes.
    std::unordered_map<std::string, std::vector<size_t>> testsByGuid;
    std::atomic<bool> isScriptDone{false};
};

}  // namespace vntrinc
