/*
 * Serves one device's tests as a scenario. The engine script is built lazily from one (device,
 * test) pair per test of the device and is then reused, and the run, test and result queries all
 * read that script's diagnostic tests. The methods that touch the script hold the scenario lock, a
 * recursive mutex, so they can nest: containsInteractiveTests holds it while getAllHardwareTests
 * and getDiagnosticTestRuns take it again.
 */
#include "DeviceScriptType.h"

#include "Device.h"
#include "Script.h"
#include "ScenarioSupport.h"
#include "Test.h"
#include "TestRun.h"
#include "engine/DeviceTestPair.h"
#include "engine/DiagnosticAgent.h"
#include "engine/DiagnosticTest.h"
#include "engine/DiagnosticTestNameUpdater.h"
#include "engine/IDevice.h"
#include "engine/SorvexTypeMaps.h"
#include "engine/TestScript.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.scripts.DeviceScriptType")

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

// The agent may be null; getTestScript then uses the shared DiagnosticAgent.
DeviceScriptType::DeviceScriptType(std::shared_ptr<IDevice> device, DiagnosticAgent* diagnosticAgent) {
    NullChecker::check("device", device);
    testingDevice = std::move(device);
    agent = diagnosticAgent;
}

const std::shared_ptr<IDevice>& DeviceScriptType::device() const {
    NullChecker::check("testingDevice", testingDevice);
    return testingDevice;
}

std::shared_ptr<omrelbind::Device> DeviceScriptType::getHardwareDevice() { return device()->getNativeDevice(); }

std::shared_ptr<TestScript> DeviceScriptType::getTestScript() {
    Lock lock(scenarioLock());
    // Once built, the script is returned on every later call; nothing here rebuilds it.
    if (createdScript) return createdScript;
    auto native = device()->getNativeDevice();
    std::vector<std::shared_ptr<DeviceTestPair>> pairs;
    for (const auto& test : device()->getTests()) pairs.push_back(std::make_shared<DeviceTestPair>(native, test));
    DiagnosticAgent& engineAgent = agent ? *agent : DiagnosticAgent::getInstance();
    // The loop count is handed over at creation: 1 unless setLoopCount ran earlier with a positive
    // count.
    createdScript = engineAgent.createDiagnosticScript(pairs, loopCount);
    return createdScript;
}

DeviceScriptType::RunArray DeviceScriptType::getDiagnosticTestRuns() {
    Lock lock(scenarioLock());
    RunArray runs;
    for (const auto& test : getTestScript()->getDiagnosticTests()) {
        const auto& run = test->getNativeTestRun();
        // A test without an engine run throws rather than being skipped, which keeps run indexes
        // aligned with the script's tests.
        NullChecker::check("nativeTestRun", run);
        runs.push_back(run);
    }
    return runs;
}

DeviceScriptType::RunArray DeviceScriptType::getDiagnosticTestRuns(const std::shared_ptr<omrelbind::Device>& other) {
    NullChecker::check("device", other);
    Lock lock(scenarioLock());
    // Runs belong only to this scenario's device, compared by engine guid; any other device gets
    // an empty list.
    if (other->guid() != getHardwareDevice()->guid()) return {};
    return getDiagnosticTestRuns();
}

bool DeviceScriptType::isMultipleTestingDevices() {
    // Called for its null check of the device; the answer is always false because the scenario
    // holds one device.
    getHardwareDevice();
    return false;
}

DeviceScriptType::DeviceArray DeviceScriptType::getAllHardwareDevices() { return {getHardwareDevice()}; }

// The index is ignored: every index maps to the one device that getAllHardwareDevices also
// returns.
std::shared_ptr<omrelbind::Device> DeviceScriptType::getHardwareDevice(int32_t) { return getHardwareDevice(); }

DeviceScriptType::TestArray DeviceScriptType::getAllHardwareTests() {
    Lock lock(scenarioLock());
    return scenario::testsOf(getDiagnosticTestRuns());
}

bool DeviceScriptType::containsInteractiveTests() {
    Lock lock(scenarioLock());
    return scenario::anyInteractive(getAllHardwareTests());
}

bool DeviceScriptType::isAnyTestFailure() {
    Lock lock(scenarioLock());
    return scenario::anyFailure(getDiagnosticTestRuns());
}

std::shared_ptr<DiagnosticTestNameUpdater> DeviceScriptType::getUpdatedTestNames(const std::shared_ptr<omrelbind::Device>& other) {
    NullChecker::check("device", other);
    Lock lock(scenarioLock());
    return std::make_shared<DiagnosticTestNameUpdater>(getTestScript()->getDiagnosticTests(other));
}

void DeviceScriptType::setLoopCount(int64_t count) {
    // Zero or negative counts are ignored without taking the lock, and the previous count stays.
    if (count <= 0) return;
    Lock lock(scenarioLock());
    loopCount = count;
    // Before the script exists, only the stored count changes, and getTestScript passes it on at
    // creation.
    if (createdScript) createdScript->getNativeScript()->setPasses(count);
}

int64_t DeviceScriptType::getLoopCount() {
    Lock lock(scenarioLock());
    return loopCount;
}

std::string DeviceScriptType::getTestRunningTitle() {
    const std::string verb = StringUtil::trim(Msg::getString("TestRunningPage.testing"));
    Lock lock(scenarioLock());
    const std::string name = getHardwareDevice()->name();
    // With the verb "Testing" and the name "Disk 0", the title is "Testing Disk 0...". An empty
    // name gives "Testing..." and a warning.
    if (name.empty()) {
        LOG().warn("The Device has a missing String name.");
        return verb + "...";
    }
    return verb + " " + name + "...";
}

std::string DeviceScriptType::getTestPrompt() {
    return scenario::formatKey("AbstractTestConfirmationPage.testDescriptionPrompt", device()->getDisplayCaption());
}

std::string DeviceScriptType::getTestConfirmationTitle() {
    Lock lock(scenarioLock());
    const std::string name = getHardwareDevice()->name();
    // An empty device name is shown as the no-test-found message instead of a formatted title.
    if (name.empty()) return Msg::getString("AbstractTestConfirmationPage.noTestFound");
    return scenario::formatKey("AbstractTestConfirmationPage.test", name);
}

std::string DeviceScriptType::getScriptTestImage() {
    return SorvexTypeMaps::getImageNameFromDeviceType(device()->getDeviceType());
}

std::vector<std::string> DeviceScriptType::getHardwareToolTip(int32_t testRunIndex) {
    Lock lock(scenarioLock());
    auto runs = getDiagnosticTestRuns();
    // An index outside the runs, whether negative or too large, is logged and gives one empty tip
    // line rather than an empty list.
    if (!scenario::inRange(testRunIndex, runs.size())) {
        scenario::logBadRunIndex(LOG(), testRunIndex, runs.size());
        return {""};
    }
    return scenario::tipsOf(runs[testRunIndex]);
}

std::shared_ptr<omrelbind::Test> DeviceScriptType::getHardwareTest(int32_t index) {
    Lock lock(scenarioLock());
    auto runs = getDiagnosticTestRuns();
    // Unlike the tooltip and result lookups, a bad index here returns none without logging.
    if (!scenario::inRange(index, runs.size())) return nullptr;
    return runs[index]->test();
}

std::shared_ptr<omrelbind::TestResult> DeviceScriptType::getDiagnosticTestResult(int32_t index) {
    Lock lock(scenarioLock());
    auto runs = getDiagnosticTestRuns();
    if (!scenario::inRange(index, runs.size())) {
        scenario::logBadRunIndex(LOG(), index, runs.size());
        return nullptr;
    }
    return runs[index]->result();
}

}  // namespace vntrinc
