/*
 * Implements the IScriptType scenario for one script file. It turns a ScriptFactory into an engine
 * TestScript through the DiagnosticAgent and keeps the result in createdScript. Each query gets
 * its runs from getDiagnosticTestRuns, which calls ensureScript and then runsOf, and hands that
 * run list to a helper of the scenario namespace under scenarioLock. resetScript clears the engine
 * script and sets isScriptStateReseted, so the next ensureScript loads the file again.
 * ensureScript gives up the lock before warning through the ScenarioShell, and the public methods
 * take the lock again only after the runs are fetched.
 */
#include "FileScriptType.h"

#include "Device.h"
#include "Script.h"
#include "ScenarioSupport.h"
#include "ScriptFactory.h"
#include "Test.h"
#include "TestRun.h"
#include "engine/DiagnosticAgent.h"
#include "engine/DiagnosticTestNameUpdater.h"
#include "engine/SorvexTypeMaps.h"
#include "engine/TestScript.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.scripts.FileScriptType")

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

// Both arguments are checked before any field is set, so a null argument throws before the object
// exists. The agent is held as a raw pointer and must outlive this scenario.
FileScriptType::FileScriptType(std::shared_ptr<const ScriptFactory> scriptFactory, DiagnosticAgent* diagnosticAgent) {
    NullChecker::check("script", scriptFactory);
    NullChecker::check("agent", diagnosticAgent);
    script = std::move(scriptFactory);
    agent = diagnosticAgent;
}

// Compares shared_ptr identity, not file names. Only the very factories that SYSTEM_SCRIPT and
// MOTHERBOARD_SCRIPT hand out count. Another ScriptFactory built for "system.xml" is OTHER.
FileScriptType::Kind FileScriptType::kind() const {
    if (script == ScriptFactory::SYSTEM_SCRIPT()) return Kind::SYSTEM;
    if (script == ScriptFactory::MOTHERBOARD_SCRIPT()) return Kind::MOTHERBOARD;
    return Kind::OTHER;
}

bool FileScriptType::isMotherboardOrSystemScript() const {
    NullChecker::check("script", script);
    return kind() != Kind::OTHER;
}

std::shared_ptr<const ScriptFactory> FileScriptType::getTestingScript() const {
    NullChecker::check("script", script);
    return script;
}

// Returns the cached script unless a reset asked for a fresh load. A successful load replaces
// createdScript and clears the reset mark. On IOException neither field changes, so the caller
// gets the previous script: null before any load, or the cleared script after a reset. The next
// call then tries again. *failed is first set to false under the lock and set to true only on the
// failure path.
std::shared_ptr<TestScript> FileScriptType::ensureScript(bool* failed) {
    std::string file;
    std::shared_ptr<TestScript> current;
    {
        Lock lock(scenarioLock());
        if (failed) *failed = false;
        if (createdScript && !isScriptStateReseted) return createdScript;
        NullChecker::check("script", script);
        try {
            createdScript = agent->createDiagnosticScript(script->getScriptFile());
            isScriptStateReseted = false;
            return createdScript;
        } catch (const IOException& e) {
            LOG().error(describeException(e));
            // The file name and the current script are copied while the lock is still held. The
            // warning below runs after the lock is released and must not read the fields.
            file = script->getScriptPathAndName();
            current = createdScript;
        }
    }
    // Told outside the lock: the shell waits for the UI thread, which may be asking this scenario.
    if (failed) *failed = true;
    // Without an installed shell the failure is only logged.
    if (auto shell = ScenarioShell::installed())
        shell->warnInvalidScript(Msg::getString("title"), scenario::formatKey("FileScriptType.invalidScriptFile", file));
    return current;
}

std::shared_ptr<TestScript> FileScriptType::getTestScript() { return ensureScript(); }

// The engine has one run cursor for the process, so the whole walk from firstTestRun to the null
// that ends nextTestRun stays under the lock. A null script gives an empty list without taking the
// lock.
FileScriptType::RunArray FileScriptType::runsOf(const std::shared_ptr<TestScript>& testScript) const {
    RunArray runs;
    if (!testScript) return runs;
    Lock lock(scenarioLock());
    const auto& native = testScript->getNativeScript();
    NullChecker::check("nativeScript", native);
    for (auto run = native->firstTestRun(); run; run = native->nextTestRun()) runs.push_back(run);
    return runs;
}

FileScriptType::RunArray FileScriptType::getDiagnosticTestRuns() { return runsOf(ensureScript()); }

// Runs are matched by device guid, so another proxy for the same device finds the same runs.
FileScriptType::RunArray FileScriptType::getDiagnosticTestRuns(const std::shared_ptr<omrelbind::Device>& device) {
    NullChecker::check("device", device);
    auto runs = getDiagnosticTestRuns();
    Lock lock(scenarioLock());
    return scenario::runsOfDevice(runs, device);
}

FileScriptType::DeviceArray FileScriptType::getAllHardwareDevices() {
    auto runs = getDiagnosticTestRuns();
    Lock lock(scenarioLock());
    return scenario::distinctDevices(runs);
}

bool FileScriptType::isMultipleTestingDevices() { return getAllHardwareDevices().size() > 1; }

FileScriptType::TestArray FileScriptType::getAllHardwareTests() {
    auto runs = getDiagnosticTestRuns();
    Lock lock(scenarioLock());
    return scenario::testsOf(runs);
}

bool FileScriptType::containsInteractiveTests() {
    auto tests = getAllHardwareTests();
    Lock lock(scenarioLock());
    return scenario::anyInteractive(tests);
}

bool FileScriptType::isAnyTestFailure() {
    auto runs = getDiagnosticTestRuns();
    Lock lock(scenarioLock());
    return scenario::anyFailure(runs);
}

std::shared_ptr<DiagnosticTestNameUpdater> FileScriptType::getUpdatedTestNames(const std::shared_ptr<omrelbind::Device>& device) {
    NullChecker::check("device", device);
    auto testScript = ensureScript();
    Lock lock(scenarioLock());
    // With no engine script the updater still gets built, over an empty test list.
    if (!testScript) return std::make_shared<DiagnosticTestNameUpdater>(TestScript::TestArray{});
    return std::make_shared<DiagnosticTestNameUpdater>(testScript->getDiagnosticTests(device));
}

// A count of 0 or below leaves the earlier value, so setLoopCount(0) after setLoopCount(5) keeps
// 5. An already loaded engine script receives the new pass count at once.
void FileScriptType::setLoopCount(int64_t count) {
    if (count <= 0) return;
    Lock lock(scenarioLock());
    loopCount = count;
    if (createdScript) createdScript->getNativeScript()->setPasses(count);
}

int64_t FileScriptType::getLoopCount() {
    Lock lock(scenarioLock());
    return loopCount;
}

// Runs ensureScript once and clears the engine script's state. The next ensureScript then loads
// the file anew.
void FileScriptType::resetScript() {
    bool failed = false;
    auto testScript = ensureScript(&failed);
    Lock lock(scenarioLock());
    // A load that failed has already been said; the old engine script stays as it was.
    if (failed) testScript.reset();
    // Throws when the load failed or when no engine script exists, before anything is cleared.
    NullChecker::check("createdScript", testScript);
    const auto& native = testScript->getNativeScript();
    NullChecker::check("nativeScript", native);
    native->clear();
    isScriptStateReseted = true;
}

std::string FileScriptType::getTestRunningTitle() {
    // The title's verb has a key of its own: the row state "TestRunningPage.running" reads
    // differently in a heading in some languages ("Läuft" against "Es laufen die Systemtests").
    const std::string verb = StringUtil::trim(Msg::getString("TestRunningPage.runningTitle"));
    // System and motherboard titles come from their own keys without loading the script. Only
    // other scripts need the runs.
    switch (kind()) {
        case Kind::SYSTEM: return verb + " " + Msg::getString("QELWindow.systemTest");
        case Kind::MOTHERBOARD: return verb + " " + Msg::getString("QELWindow.motherboardTest");
        case Kind::OTHER: break;
    }
    auto runs = getDiagnosticTestRuns();
    Lock lock(scenarioLock());
    if (runs.empty()) {
        LOG().error("No appropriate test running title could be found!  " + scenario::invalidIndexText(0));
        return verb + " " + Msg::getString("QELWindow.testScripts");
    }
    // Before a device's name the heading reads differently again ("Es laufen die Systemtests"
    // against "Test von Datenträger vda").
    auto device = runs.front()->device();
    return StringUtil::trim(Msg::getString("TestRunningPage.runningDeviceTitle")) + " " +
           (device ? device->name() : std::string());
}

std::string FileScriptType::getTestPrompt() {
    auto devices = getAllHardwareDevices();
    // With more than one device the prompt depends on the kind. With exactly one device, its name
    // is set into the description prompt.
    if (devices.size() > 1) {
        switch (kind()) {
            case Kind::MOTHERBOARD: return Msg::getString("AbstractTestConfirmationPage.motherboardScript");
            case Kind::SYSTEM: return Msg::getString("AbstractTestConfirmationPage.systemScript");
            case Kind::OTHER: return Msg::getString("AbstractTestConfirmationPage.runCustomTestScript");
        }
    }
    // No device: nothing to name, so the page says no test was found.
    if (devices.empty()) return Msg::getString("AbstractTestConfirmationPage.noTestFound");
    Lock lock(scenarioLock());
    return scenario::formatKey("AbstractTestConfirmationPage.testDescriptionPrompt", devices.front()->name());
}

std::string FileScriptType::getTestConfirmationTitle() {
    switch (kind()) {
        case Kind::MOTHERBOARD: return Msg::getString("AbstractTestConfirmationPage.runMotherboardTestScript");
        case Kind::SYSTEM: return Msg::getString("AbstractTestConfirmationPage.runSystemTestScript");
        case Kind::OTHER: break;
    }
    auto devices = getAllHardwareDevices();
    if (devices.empty()) return Msg::getString("AbstractTestConfirmationPage.noTestFound");
    Lock lock(scenarioLock());
    return scenario::formatKey("AbstractTestConfirmationPage.test", devices.front()->name());
}

std::string FileScriptType::getScriptTestImage() {
    // The first run's device picks the picture. With no runs at all, getHardwareDevice(0) raises
    // IllegalArgumentException.
    if (isMultipleTestingDevices()) return "results.jpg";
    auto device = getHardwareDevice(0);
    Lock lock(scenarioLock());
    return SorvexTypeMaps::getImageNameFromDeviceType(device ? device->deviceType() : nullptr);
}

std::vector<std::string> FileScriptType::getHardwareToolTip(int32_t testRunIndex) {
    auto runs = getDiagnosticTestRuns();
    Lock lock(scenarioLock());
    // A bad index yields a list holding one empty string, not an empty list.
    if (!scenario::inRange(testRunIndex, runs.size())) {
        scenario::logBadRunIndex(LOG(), testRunIndex, runs.size());
        return {""};
    }
    return scenario::tipsOf(runs[testRunIndex]);
}

std::shared_ptr<omrelbind::Test> FileScriptType::getHardwareTest(int32_t index) {
    auto runs = getDiagnosticTestRuns();
    Lock lock(scenarioLock());
    // A negative index, or one equal to or above the run count, raises IllegalArgumentException.
    // For example, index 3 with 3 runs throws.
    if (!scenario::inRange(index, runs.size())) scenario::throwInvalidIndex(runs.size());
    return runs[index]->test();
}

std::shared_ptr<omrelbind::Device> FileScriptType::getHardwareDevice(int32_t index) {
    auto runs = getDiagnosticTestRuns();
    Lock lock(scenarioLock());
    if (!scenario::inRange(index, runs.size())) scenario::throwInvalidIndex(runs.size());
    return runs[index]->device();
}

std::shared_ptr<omrelbind::TestResult> FileScriptType::getDiagnosticTestResult(int32_t index) {
    auto runs = getDiagnosticTestRuns();
    Lock lock(scenarioLock());
    // Unlike getHardwareTest, a bad index here is only logged and answered with null.
    if (!scenario::inRange(index, runs.size())) {
        scenario::logBadRunIndex(LOG(), index, runs.size());
        return nullptr;
    }
    return runs[index]->result();
}

}  // namespace vntrinc
