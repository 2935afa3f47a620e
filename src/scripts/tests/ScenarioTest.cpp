// The test scenarios on the sample machine, without a display: file scenarios over the prepared
// scripts and a missing file, device scenarios of enumerated devices, their titles, the index
// checks and the loop count as the engine script sees it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "ScriptsTestSupport.h"
#include "TestResult.h"
#include "engine/DiagnosticAgent.h"
#include "engine/DiagnosticTestNameUpdater.h"
#include "engine/SorvexTypeMaps.h"
#include "engine/TestScript.h"
#include "runtime/Exceptions.h"
#include "runtime/Msg.h"
#include "scripts/DeviceScriptType.h"
#include "scripts/FileScriptType.h"
#include "scripts/ScriptFactory.h"

using vntrtest::failureOf;
using namespace vntrinc;
using namespace scriptstest;

namespace {

// Records the warnings; asks the scenario lock on another thread, as the UI thread would, so a
// warning given under the lock hangs the test instead of passing.
class RecordingShell : public ScenarioShell {
public:
    // Only the order matters here: the helper thread must take and release the lock before the
    // warning is recorded, so a caller still holding the lock never gets past the join below.
    void warnInvalidScript(const std::string& title, const std::string& message) override {
        std::thread([] { std::lock_guard lock(IScriptType::scenarioLock()); }).join();
        // Each warning is stored as title, " | ", message, the form
        // AMissingFileWarnsOncePerAttemptAndAnswersEmpty compares against.
        warnings.push_back(title + " | " + message);
    }
    // Warnings in call order; tests count them before and after a step rather than clearing them.
    std::vector<std::string> warnings;
};

class Scenarios : public SampleMachine {
protected:
    // A fatal failure in the base setup stops here, so no messages or shell are installed over a
    // machine that did not come up.
    void SetUp() override {
        SampleMachine::SetUp();
        if (HasFatalFailure()) return;
        Msg::initialise();
        shell = std::make_shared<RecordingShell>();
        ScenarioShell::install(shell);
    }
    // The shell is uninstalled first, so nothing torn down by the base class can still report into
    // this fixture's recorder.
    void TearDown() override {
        ScenarioShell::install(nullptr);
        SampleMachine::TearDown();
    }

    // Searches the machine's hardware devices by the guid of their engine device; when none
    // matches it records a non-fatal failure and returns null, so the caller's later checks fail
    // too.
    static std::shared_ptr<IDevice> tested(const std::string& guid) {
        for (const auto& d : Machine::getInstance().getHardwareDevices())
            if (d->getNativeDevice()->guid() == guid) return d;
        ADD_FAILURE() << "no tested device " << guid;
        return nullptr;
    }
    // The pass count held by the engine's single script, which is how a scenario's loop count is
    // seen once a script is loaded.
    static int64_t enginePasses() { return omrelbind::Script::getInstance()->passes(); }
    // Counts matching lines in the whole log of this test, so an expected count includes lines
    // written by earlier steps.
    size_t logged(const std::string& fragment) const { return machinetest::logLines(staged.logFile(), fragment).size(); }

    DiagnosticAgent* agent() { return &DiagnosticAgent::getInstance(); }
    std::shared_ptr<RecordingShell> shell;
};

// A device that offers no test: the engine device of a tested one, without its tests.
class NoTestDevice : public IDevice {
public:
    // Forwards every question to the wrapped device except getTests, which answers an empty list.
    explicit NoTestDevice(std::shared_ptr<IDevice> d) : inner(std::move(d)) {}
    std::vector<std::shared_ptr<omrelbind::Test>> getTests() const override { return {}; }
    std::shared_ptr<omrelbind::Device> getNativeDevice() const override { return inner->getNativeDevice(); }
    std::string getDisplayCaption() const override { return inner->getDisplayCaption(); }
    std::shared_ptr<omrelbind::DeviceCapability> getDeviceType() const override { return inner->getDeviceType(); }
    std::shared_ptr<IDevice> inner;
};

}  // namespace

TEST_F(Scenarios, SystemScriptAnswersFromTheEngineScript) {
    FileScriptType system(ScriptFactory::SYSTEM_SCRIPT(), agent());
    EXPECT_TRUE(system.isMotherboardOrSystemScript());
    auto runs = system.getDiagnosticTestRuns();
    // More than three runs and more than one device, so the order and filtering checks below have
    // something to tell apart.
    ASSERT_GT(runs.size(), 3u);
    const auto devices = system.getAllHardwareDevices();
    ASSERT_GT(devices.size(), 1u);
    // Distinct by guid, first seen first.
    std::vector<std::string> expected;
    // Expected device order: each guid the first time a run names it; runs on devices A, B, A, C
    // give A, B, C.
    for (const auto& run : runs)
        if (std::find(expected.begin(), expected.end(), run->device()->guid()) == expected.end())
            expected.push_back(run->device()->guid());
    std::vector<std::string> got;
    for (const auto& d : devices) got.push_back(d->guid());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(system.isMultipleTestingDevices());
    // One test per run, so a test run twice counts twice.
    EXPECT_EQ(system.getAllHardwareTests().size(), runs.size());
    // Asking for one device's runs must give as many as the runs filtered by that device's guid.
    EXPECT_EQ(system.getDiagnosticTestRuns(devices[0]).size(),
              size_t(std::count_if(runs.begin(), runs.end(), [&](auto& r) { return r->device()->guid() == got[0]; })));
    EXPECT_EQ(system.getTestConfirmationTitle(), Msg::getString("AbstractTestConfirmationPage.runSystemTestScript"));
    EXPECT_EQ(system.getTestPrompt(), Msg::getString("AbstractTestConfirmationPage.systemScript"));
    EXPECT_EQ(system.getTestRunningTitle(), "Running " + Msg::getString("QELWindow.systemTest"));
    EXPECT_EQ(system.getScriptTestImage(), "results.jpg");
    EXPECT_FALSE(system.isAnyTestFailure());
    // Index 0 answers from the first run, for both its device and its result.
    EXPECT_EQ(system.getHardwareDevice(0)->guid(), runs[0]->device()->guid());
    EXPECT_EQ(system.getDiagnosticTestResult(0)->value(), runs[0]->result()->value());

    FileScriptType motherboard(ScriptFactory::MOTHERBOARD_SCRIPT(), agent());
    EXPECT_EQ(motherboard.getTestConfirmationTitle(), Msg::getString("AbstractTestConfirmationPage.runMotherboardTestScript"));
    EXPECT_EQ(motherboard.getTestRunningTitle(), "Running " + Msg::getString("QELWindow.motherboardTest"));
}

// Indices outside the runs, negative ones included, never reach the engine's lists.
TEST_F(Scenarios, BadRunIndicesOfAFileScenario) {
    FileScriptType system(ScriptFactory::SYSTEM_SCRIPT(), agent());
    const int32_t n = int32_t(system.getDiagnosticTestRuns().size());
    const std::string invalid = "IllegalArgumentException: The index should be less greater than 0 and less than " + std::to_string(n);
    // Below the range, at its end and well past it; n itself is out of range because indices run
    // from 0 to n - 1.
    for (int32_t index : {-1, n, n + 7}) {
        // The tooltip answers a single empty line and the result null, while the two calls below
        // throw the same IllegalArgumentException.
        EXPECT_EQ(system.getHardwareToolTip(index), std::vector<std::string>{""}) << index;
        EXPECT_EQ(system.getDiagnosticTestResult(index), nullptr) << index;
        EXPECT_EQ(failureOf([&] { system.getHardwareTest(index); }), invalid) << index;
        EXPECT_EQ(failureOf([&] { system.getHardwareDevice(index); }), invalid) << index;
        // Across the four calls each bad index leaves exactly two log lines with this text.
        EXPECT_EQ(logged("Incorrect testRunIndex passed: " + std::to_string(index) + ".  The max test run index is: " +
                         std::to_string(n)),
                  2u)
            << index;
    }
}

TEST_F(Scenarios, LoopCountOfAFileScenario) {
    FileScriptType system(ScriptFactory::SYSTEM_SCRIPT(), agent());
    // Zero and negative counts are ignored, leaving the default of 1.
    for (int64_t ignored : {0, -3}) system.setLoopCount(ignored);
    EXPECT_EQ(system.getLoopCount(), 1);
    // Before the first load only the field changes; the load keeps the file's passes.
    system.setLoopCount(5);
    EXPECT_EQ(system.getLoopCount(), 5);
    ASSERT_NE(system.getTestScript(), nullptr);
    // The load keeps the passes from the file (1), even though the scenario's own count reads 5.
    EXPECT_EQ(enginePasses(), 1);
    system.setLoopCount(7);
    // Once a script exists, a valid count goes straight to the engine script.
    EXPECT_EQ(enginePasses(), 7);
    // Zero is still ignored after the load, so both the engine and the scenario keep 7.
    system.setLoopCount(0);
    EXPECT_EQ(enginePasses(), 7);
    EXPECT_EQ(system.getLoopCount(), 7);
}

TEST_F(Scenarios, ResetClearsAndTheNextUseLoadsAFreshScript) {
    FileScriptType system(ScriptFactory::SYSTEM_SCRIPT(), agent());
    auto first = system.getTestScript();
    ASSERT_NE(first, nullptr);
    // A second call returns the loaded script instead of loading again.
    EXPECT_EQ(system.getTestScript(), first);
    system.resetScript();
    // The reset empties the engine script's runs.
    EXPECT_EQ(omrelbind::Script::getInstance()->firstTestRun(), nullptr);
    auto second = system.getTestScript();
    ASSERT_NE(second, nullptr);
    // The next use loads a new script object, which has runs again.
    EXPECT_NE(second, first);
    EXPECT_FALSE(system.getDiagnosticTestRuns().empty());
    EXPECT_TRUE(shell->warnings.empty());
}

// A file that cannot be loaded: one warning per load attempt, given outside the lock, nothing to
// walk, and a reset that clears nothing.
TEST_F(Scenarios, AMissingFileWarnsOncePerAttemptAndAnswersEmpty) {
    // A relative name that exists in no scripts folder, so every load fails.
    auto missing = std::make_shared<const ScriptFactory>(std::string("no-such-script.xml"));
    FileScriptType scenario(missing, agent());
    EXPECT_FALSE(scenario.isMotherboardOrSystemScript());
    EXPECT_EQ(scenario.getTestScript(), nullptr);
    // The first failed load gives exactly one warning, titled with the message "title".
    ASSERT_EQ(shell->warnings.size(), 1u);
    EXPECT_EQ(shell->warnings[0], Msg::getString("title") + " | The test script " + missing->getScriptPathAndName() +
                                      " could not be found.");
    // Walking the runs tries to load again and so warns a second time.
    EXPECT_TRUE(scenario.getDiagnosticTestRuns().empty());
    EXPECT_EQ(shell->warnings.size(), 2u);
    EXPECT_TRUE(scenario.getAllHardwareDevices().empty());
    EXPECT_EQ(scenario.getTestConfirmationTitle(), Msg::getString("AbstractTestConfirmationPage.noTestFound"));
    EXPECT_EQ(scenario.getTestRunningTitle(), "Running " + Msg::getString("QELWindow.testScripts"));
    // With no runs the running title falls back to the generic one and logs the index check once,
    // with 0 as the limit.
    EXPECT_EQ(logged("No appropriate test running title could be found!  The index should be less greater than 0 and less than 0"), 1u);
    const size_t before = shell->warnings.size();
    // Nothing was ever created, so the reset throws for the null script and still warns once.
    EXPECT_EQ(failureOf([&] { scenario.resetScript(); }),
              "NullPointerException: The variable \"createdScript\" cannot be null.");
    EXPECT_EQ(shell->warnings.size(), before + 1);
    // Without a shell (the headless mode) the failure is only logged.
    ScenarioShell::install(nullptr);
    // With no shell installed the load still fails, but the recorder receives nothing.
    EXPECT_EQ(scenario.getTestScript(), nullptr);
    EXPECT_EQ(shell->warnings.size(), before + 1);
}

TEST_F(Scenarios, AGeneratedScriptIsOtherAndNamesItsDevice) {
    auto disk = device(DISK_1);
    // A script the factory generates for one disk, so it is neither the system nor the motherboard
    // script.
    auto file = ScriptFactory::getFileScript({{ScriptConstansts::TESTTYPE_VALUE_SHORTHARDDRIVE(), disk}});
    FileScriptType scenario(file, agent());
    EXPECT_FALSE(scenario.isMotherboardOrSystemScript());
    EXPECT_FALSE(scenario.isMultipleTestingDevices());
    // Confirmation title, prompt and running title are all built from the disk's name.
    EXPECT_EQ(scenario.getTestConfirmationTitle(), "Test " + disk->name());
    EXPECT_EQ(scenario.getTestPrompt(), "These tests run on " + disk->name() + ".");
    EXPECT_EQ(scenario.getTestRunningTitle(), "Running " + disk->name());
    EXPECT_EQ(scenario.getScriptTestImage(), SorvexTypeMaps::getImageNameFromDeviceType(disk->deviceType()));
    EXPECT_EQ(scenario.getUpdatedTestNames(disk)->getTestNameWithIndex(0),
              scenario.getHardwareTest(0)->localizedName());
    // The generated script covers only the disk, so the optical drive has no runs in it.
    EXPECT_TRUE(scenario.getDiagnosticTestRuns(device(OPTICAL)).empty());
}

TEST_F(Scenarios, DeviceScenarioBuildsOnceWithItsLoopCount) {
    auto disk = tested(DISK_1);
    DeviceScriptType scenario(disk, agent());
    // 3 is kept and the -2 after it is ignored, so the script is built with 3 passes.
    scenario.setLoopCount(3);
    scenario.setLoopCount(-2);
    auto script = scenario.getTestScript();
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(enginePasses(), 3);
    // The script is built once and returned again on later calls.
    EXPECT_EQ(scenario.getTestScript(), script);
    const auto runs = scenario.getDiagnosticTestRuns();
    EXPECT_EQ(runs.size(), disk->getTests().size());
    EXPECT_EQ(scenario.getAllHardwareTests().size(), runs.size());
    // After the build a new count reaches the engine at once.
    scenario.setLoopCount(4);
    EXPECT_EQ(enginePasses(), 4);
    EXPECT_FALSE(scenario.isMultipleTestingDevices());
    ASSERT_EQ(scenario.getAllHardwareDevices().size(), 1u);
    // A single-device scenario answers its device for any index, out of range and negative
    // included.
    EXPECT_EQ(scenario.getHardwareDevice(7)->guid(), DISK_1);
    EXPECT_EQ(scenario.getHardwareDevice(-7)->guid(), DISK_1);
    // Tests at bad indices answer null, and unlike the file scenario nothing is logged.
    EXPECT_EQ(scenario.getHardwareTest(7), nullptr);
    EXPECT_EQ(scenario.getHardwareTest(-1), nullptr);
    EXPECT_EQ(logged("Incorrect testRunIndex"), 0u);
    EXPECT_TRUE(scenario.getDiagnosticTestRuns(device(OPTICAL)).empty());
    EXPECT_EQ(scenario.getDiagnosticTestRuns(device(DISK_1)).size(), runs.size());
    const std::string name = disk->getNativeDevice()->name();
    // A device scenario's running title reads "Testing ...", where file scenarios use "Running
    // ...".
    EXPECT_EQ(scenario.getTestRunningTitle(), "Testing " + name + "...");
    EXPECT_EQ(scenario.getTestConfirmationTitle(), "Test " + name);
    EXPECT_EQ(scenario.getTestPrompt(), "These tests run on " + disk->getDisplayCaption() + ".");
    EXPECT_EQ(scenario.getScriptTestImage(), SorvexTypeMaps::getImageNameFromDeviceType(disk->getDeviceType()));
    // A null device is refused before the agent is checked.
    EXPECT_EQ(failureOf([] { DeviceScriptType(nullptr, nullptr); }), "NullPointerException: The variable \"device\" cannot be null.");
}

TEST_F(Scenarios, DeviceWithoutTestsHasNoRuns) {
    // A real device and its engine device, but with no tests to run.
    DeviceScriptType scenario(std::make_shared<NoTestDevice>(tested(DISK_1)), agent());
    EXPECT_TRUE(scenario.getAllHardwareTests().empty());
    EXPECT_FALSE(scenario.containsInteractiveTests());
    // With no runs, index 0 is already out of range: the tooltip is one empty line and the check
    // is logged once with 0 as the maximum.
    EXPECT_EQ(scenario.getHardwareToolTip(0), std::vector<std::string>{""});
    EXPECT_EQ(logged("Incorrect testRunIndex passed: 0.  The max test run index is: 0"), 1u);
    EXPECT_EQ(scenario.getDiagnosticTestResult(-1), nullptr);
}

TEST_F(Scenarios, ConstructorChecks) {
    // Each constructor argument is checked, and the failure names the variable.
    EXPECT_EQ(failureOf([&] { FileScriptType(nullptr, agent()); }), "NullPointerException: The variable \"script\" cannot be null.");
    EXPECT_EQ(failureOf([] { FileScriptType(ScriptFactory::SYSTEM_SCRIPT(), nullptr); }),
              "NullPointerException: The variable \"agent\" cannot be null.");
}

// A device without a name: the running title without it (and a warning), the no-test title.
TEST_F(Scenarios, DeviceWithoutANameKeepsItsTitlesWhole) {
    // Reads the sample machine description so that one device can be edited before it is
    // enumerated again.
    std::ifstream in(machinetest::sampleMachine());
    std::stringstream xml;
    xml << in.rdbuf();
    std::string machine = xml.str();
    const std::string named = "name=\"Communications Port (COM1)\" ";
    const auto at = machine.find(named);
    ASSERT_NE(at, std::string::npos);
    // Removes the name attribute of the COM1 device together with its trailing space.
    machine.erase(at, named.size());
    // The name in other languages goes too, or the engine would name the device by it.
    const std::string german = "<name lang=\"de\">Kommunikationsanschluss (COM1)</name>";
    if (const auto de = machine.find(german); de != std::string::npos) machine.erase(de, german.size());
    // The edited description is written to the staged folder, made the machine in use and
    // enumerated again, so tested finds the COM1 device without its name.
    vntrtest::writeFile(staged / "machine.xml", machine);
    machinetest::useMachine(staged / "machine.xml");
    enumerate();
    DeviceScriptType scenario(tested(COM1), agent());
    // Without a name the running title drops it entirely, and the missing name is logged once.
    EXPECT_EQ(scenario.getTestRunningTitle(), "Testing...");
    EXPECT_EQ(logged("The Device has a missing String name."), 1u);
    EXPECT_EQ(scenario.getTestConfirmationTitle(), Msg::getString("AbstractTestConfirmationPage.noTestFound"));
}
