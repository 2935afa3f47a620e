/*
 * Takes a snapshot of another script type. The constructor copies every answer of the source once
 * through cacheTestInformation, and each getter then answers from those fields without asking the
 * source again. The methods that take an index share one range check: the tooltip and result
 * lookups log and return a neutral value, while the test and device lookups throw. Only the
 * tooltip read takes the recursive scenario lock, around reading a run's events through its engine
 * proxy.
 */
#include "CachedScriptType.h"

#include "ScenarioSupport.h"
#include "TestRun.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {

// Logger used by the bad-index messages below.
VNTR_CLASS_LOGGER("com.vntrinc.qel.scripts.CachedScriptType")

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

CachedScriptType::CachedScriptType(const std::shared_ptr<IScriptType>& scriptType) {
    NullChecker::check("scriptType", scriptType);
    cacheTestInformation(scriptType);
}

void CachedScriptType::cacheTestInformation(const std::shared_ptr<IScriptType>& s) {
    NullChecker::check("scriptType", s);
    cachedScriptType = s;
    cachedTestScript = s->getTestScript();
    cachedDeviceArray = s->getAllHardwareDevices();
    cachedTestRunArray = s->getDiagnosticTestRuns();
    cachedTestConfirmationTitle = s->getTestConfirmationTitle();
    cachedTestPrompt = s->getTestPrompt();
    cachedTestRunningTitle = s->getTestRunningTitle();
    // Cleared before rebuilding, so a second call keeps no pairs from an earlier source's devices;
    // each device of the new device list gets the updater the source gives for it.
    cachedDeviceToDiagnosticTestNameUpdaterMap.clear();
    for (const auto& device : cachedDeviceArray)
        cachedDeviceToDiagnosticTestNameUpdaterMap.emplace_back(device, s->getUpdatedTestNames(device));
    isContainInteractiveTests = s->containsInteractiveTests();
    isAnyTestFailureCached = s->isAnyTestFailure();
    isMultipleTestingDevicesCached = s->isMultipleTestingDevices();
    cachedTestLoopCount = s->getLoopCount();
    cachedScriptImage = s->getScriptTestImage();
}

void CachedScriptType::setLoopCount(int64_t) {}
bool CachedScriptType::isMultipleTestingDevices() { return isMultipleTestingDevicesCached; }
bool CachedScriptType::isAnyTestFailure() { return isAnyTestFailureCached; }

std::shared_ptr<DiagnosticTestNameUpdater> CachedScriptType::getUpdatedTestNames(
    const std::shared_ptr<omrelbind::Device>& device) {
    NullChecker::check("device", device);
    // Linear search by pointer identity; if the same device object appears twice, the first pair's
    // updater wins.
    for (const auto& [key, updater] : cachedDeviceToDiagnosticTestNameUpdaterMap)
        if (key == device) return updater;
    return nullptr;
}

std::shared_ptr<TestScript> CachedScriptType::getTestScript() { return cachedTestScript; }
std::string CachedScriptType::getTestRunningTitle() { return cachedTestRunningTitle; }
std::string CachedScriptType::getTestPrompt() { return cachedTestPrompt; }
std::string CachedScriptType::getTestConfirmationTitle() { return cachedTestConfirmationTitle; }
std::string CachedScriptType::getScriptTestImage() { return cachedScriptImage; }
int64_t CachedScriptType::getLoopCount() { return cachedTestLoopCount; }

std::vector<std::string> CachedScriptType::getHardwareToolTip(int32_t testRunIndex) {
    // With three runs, indexes -1 and 3 both fail; the answer is then a list holding one empty
    // text, not an empty list.
    if (!scenario::inRange(testRunIndex, cachedTestRunArray.size())) {
        scenario::logBadRunIndex(LOG(), testRunIndex, cachedTestRunArray.size());
        return {""};
    }
    // Held only while the tips are read through the run's proxy.
    Lock lock(scenarioLock());
    return scenario::tipsOf(cachedTestRunArray[testRunIndex]);
}

std::shared_ptr<omrelbind::Test> CachedScriptType::getHardwareTest(int32_t index) {
    if (!scenario::inRange(index, cachedTestRunArray.size())) scenario::throwInvalidIndex(cachedTestRunArray.size());
    // Read from the cached run proxy at call time, so the test comes from the engine now.
    return cachedTestRunArray[index]->test();
}

std::shared_ptr<omrelbind::Device> CachedScriptType::getHardwareDevice(int32_t index) {
    if (!scenario::inRange(index, cachedTestRunArray.size())) scenario::throwInvalidIndex(cachedTestRunArray.size());
    return cachedTestRunArray[index]->device();
}

IScriptType::RunArray CachedScriptType::getDiagnosticTestRuns(const std::shared_ptr<omrelbind::Device>& device) {
    NullChecker::check("device", device);
    return scenario::runsOfDevice(cachedTestRunArray, device);
}

IScriptType::RunArray CachedScriptType::getDiagnosticTestRuns() { return cachedTestRunArray; }

std::shared_ptr<omrelbind::TestResult> CachedScriptType::getDiagnosticTestResult(int32_t index) {
    if (!scenario::inRange(index, cachedTestRunArray.size())) {
        scenario::logBadRunIndex(LOG(), index, cachedTestRunArray.size());
        return nullptr;
    }
    // The result is read through the proxy when asked, so it can differ from the state at the
    // moment the copy was taken.
    return cachedTestRunArray[index]->result();
}

// Built from the cached runs on every call instead of being stored as its own field.
IScriptType::TestArray CachedScriptType::getAllHardwareTests() { return scenario::testsOf(cachedTestRunArray); }
IScriptType::DeviceArray CachedScriptType::getAllHardwareDevices() { return cachedDeviceArray; }
bool CachedScriptType::containsInteractiveTests() { return isContainInteractiveTests; }

}  // namespace vntrinc
