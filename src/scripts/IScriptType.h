#pragma once
// A test scenario as the desktop pages reach it: its engine script, the devices and test runs in
// it, the texts the pages show, its picture (an image file name of the images folder, so this
// library stays free of the toolkit), its loop count and three summary flags.
//
// Test runs are addressed by their position in script order, from 0; devices are told apart by
// their guid. Every answer is asked of the engine anew. The engine keeps one script and one run
// cursor for the whole process, so every scenario walks it under one process-wide lock
// (scenarioLock): the UI thread and the running pages' workers both call in.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vntrinc {

namespace omrelbind {
class Device;
class Test;
class TestResult;
class TestRun;
}  // namespace omrelbind
class DiagnosticTestNameUpdater;
class TestScript;

class IScriptType {
public:
    using DeviceArray = std::vector<std::shared_ptr<omrelbind::Device>>;
    using TestArray = std::vector<std::shared_ptr<omrelbind::Test>>;
    using RunArray = std::vector<std::shared_ptr<omrelbind::TestRun>>;

    virtual ~IScriptType() = default;

    // Only a count above 0 is taken.
    virtual void setLoopCount(int64_t count) = 0;
    virtual bool isMultipleTestingDevices() = 0;
    virtual bool isAnyTestFailure() = 0;
    virtual std::shared_ptr<DiagnosticTestNameUpdater> getUpdatedTestNames(
        const std::shared_ptr<omrelbind::Device>& device) = 0;
    // None when the scenario has no engine script (a file that could not be loaded).
    virtual std::shared_ptr<TestScript> getTestScript() = 0;
    virtual std::string getTestRunningTitle() = 0;
    virtual std::string getTestPrompt() = 0;
    virtual std::string getTestConfirmationTitle() = 0;
    // The picture's file name in the images folder (the toolkit shows the unknown-device picture
    // when there is no such file).
    virtual std::string getScriptTestImage() = 0;
    virtual int64_t getLoopCount() = 0;
    virtual std::vector<std::string> getHardwareToolTip(int32_t testRunIndex) = 0;
    virtual std::shared_ptr<omrelbind::Test> getHardwareTest(int32_t index) = 0;
    virtual std::shared_ptr<omrelbind::Device> getHardwareDevice(int32_t index) = 0;
    virtual RunArray getDiagnosticTestRuns(const std::shared_ptr<omrelbind::Device>& device) = 0;
    virtual RunArray getDiagnosticTestRuns() = 0;
    virtual std::shared_ptr<omrelbind::TestResult> getDiagnosticTestResult(int32_t index) = 0;
    virtual TestArray getAllHardwareTests() = 0;
    virtual DeviceArray getAllHardwareDevices() = 0;
    virtual bool containsInteractiveTests() = 0;

    // The lock every scenario holds over its fields and over each walk of the engine script.
    static std::recursive_mutex& scenarioLock();
};

// What a scenario needs of the desktop: a file that cannot be loaded is said to the user and the
// main window goes home. The shell installs its own; without one (headless, tests) the scenario
// only logs. warnInvalidScript may be called on any thread and must not return before the user
// was told (the shell runs it on the UI thread); the scenario never calls it under its lock.
class ScenarioShell {
public:
    virtual ~ScenarioShell() = default;
    virtual void warnInvalidScript(const std::string& title, const std::string& message) = 0;

    static void install(std::shared_ptr<ScenarioShell> shell);
    static std::shared_ptr<ScenarioShell> installed();
};

}  // namespace vntrinc
