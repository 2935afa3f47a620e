#pragma once
// A scenario over a script file of the scripts folder: the whole-system script, the motherboard
// script or a generated device script. It loads the file into the engine on first use, keeps the
// engine script, and reloads it after resetScript. A file that cannot be loaded is logged, said to
// the user through the installed ScenarioShell (outside the scenario lock) and leaves the state as
// it was.

#include <optional>

#include "IScriptType.h"

namespace vntrinc {

class DiagnosticAgent;
class ScriptFactory;

class FileScriptType : public IScriptType {
public:
    // NullPointerException naming "script" or "agent".
    FileScriptType(std::shared_ptr<const ScriptFactory> script, DiagnosticAgent* agent);

    void setLoopCount(int64_t count) override;
    bool isMultipleTestingDevices() override;
    bool isAnyTestFailure() override;
    std::shared_ptr<DiagnosticTestNameUpdater> getUpdatedTestNames(const std::shared_ptr<omrelbind::Device>& device) override;
    std::shared_ptr<TestScript> getTestScript() override;
    std::string getTestRunningTitle() override;
    std::string getTestPrompt() override;
    std::string getTestConfirmationTitle() override;
    std::string getScriptTestImage() override;
    int64_t getLoopCount() override;
    std::vector<std::string> getHardwareToolTip(int32_t testRunIndex) override;
    // A negative index, or one not below the number of runs: IllegalArgumentException.
    std::shared_ptr<omrelbind::Test> getHardwareTest(int32_t index) override;
    std::shared_ptr<omrelbind::Device> getHardwareDevice(int32_t index) override;
    RunArray getDiagnosticTestRuns(const std::shared_ptr<omrelbind::Device>& device) override;
    RunArray getDiagnosticTestRuns() override;
    std::shared_ptr<omrelbind::TestResult> getDiagnosticTestResult(int32_t index) override;
    TestArray getAllHardwareTests() override;
    DeviceArray getAllHardwareDevices() override;
    bool containsInteractiveTests() override;

    // Clears the engine script of an earlier run and marks the scenario for a fresh load. The one
    // load attempt it makes warns at most once; when it fails (or there is no engine script at all)
    // nothing is cleared and NullPointerException naming "createdScript" is raised.
    void resetScript();
    bool isMotherboardOrSystemScript() const;
    std::shared_ptr<const ScriptFactory> getTestingScript() const;

private:
    enum class Kind { SYSTEM, MOTHERBOARD, OTHER };
    Kind kind() const;
    // The engine script, loading it when needed; failed tells whether a load was tried and failed.
    std::shared_ptr<TestScript> ensureScript(bool* failed = nullptr);
    RunArray runsOf(const std::shared_ptr<TestScript>& testScript) const;

    std::shared_ptr<TestScript> createdScript;
    int64_t loopCount = 1;
    std::shared_ptr<const ScriptFactory> script;
    DiagnosticAgent* agent;
    bool isScriptStateReseted = false;
};

}  // namespace vntrinc
