#pragma once
// A copy of another scenario's answers taken at one moment, for the results page: the live
// scenario may be reset, reloaded or replaced once its run has ended. The devices and runs it holds
// are engine proxies, so results, tests and events read through them still come from the engine
// (valid as long as the engine keeps that script).
//
// Numbered test names are kept per device object: the copy holds each device it was given as a key
// (shared ownership), and only that very object finds its names, not another proxy of the same
// device.

#include <utility>

#include "IScriptType.h"

namespace vntrinc {

class CachedScriptType : public IScriptType {
public:
    // NullPointerException naming "scriptType".
    explicit CachedScriptType(const std::shared_ptr<IScriptType>& scriptType);

    // Asks the source in a fixed order (its engine script first, so a file scenario loads before
    // the rest is read) and replaces every field. An error of the source passes to the caller; the
    // fields already set keep their new values.
    void cacheTestInformation(const std::shared_ptr<IScriptType>& scriptType);

    // Ignored: the copy keeps the source's count.
    void setLoopCount(int64_t count) override;
    bool isMultipleTestingDevices() override;
    bool isAnyTestFailure() override;
    // NullPointerException naming "device"; none for an object that is not one of the copy's devices.
    std::shared_ptr<DiagnosticTestNameUpdater> getUpdatedTestNames(const std::shared_ptr<omrelbind::Device>& device) override;
    std::shared_ptr<TestScript> getTestScript() override;
    std::string getTestRunningTitle() override;
    std::string getTestPrompt() override;
    std::string getTestConfirmationTitle() override;
    std::string getScriptTestImage() override;
    int64_t getLoopCount() override;
    // The distinct non-empty tips of the cached run's events still held by the engine; a bad
    // index logs and gives one empty text.
    std::vector<std::string> getHardwareToolTip(int32_t testRunIndex) override;
    // IllegalArgumentException for an index that is negative or not below the number of runs.
    std::shared_ptr<omrelbind::Test> getHardwareTest(int32_t index) override;
    std::shared_ptr<omrelbind::Device> getHardwareDevice(int32_t index) override;
    // The cached runs whose device has the guid of device, in order.
    RunArray getDiagnosticTestRuns(const std::shared_ptr<omrelbind::Device>& device) override;
    RunArray getDiagnosticTestRuns() override;
    // None (and a log line) for a bad index.
    std::shared_ptr<omrelbind::TestResult> getDiagnosticTestResult(int32_t index) override;
    TestArray getAllHardwareTests() override;
    DeviceArray getAllHardwareDevices() override;
    bool containsInteractiveTests() override;

    // The source the copy was taken from (never asked again).
    const std::shared_ptr<IScriptType>& getCachedScriptType() const { return cachedScriptType; }

private:
    std::shared_ptr<IScriptType> cachedScriptType;
    std::shared_ptr<TestScript> cachedTestScript;
    DeviceArray cachedDeviceArray;
    RunArray cachedTestRunArray;
    std::string cachedTestConfirmationTitle, cachedTestPrompt, cachedTestRunningTitle;
    std::vector<std::pair<std::shared_ptr<omrelbind::Device>, std::shared_ptr<DiagnosticTestNameUpdater>>>
        cachedDeviceToDiagnosticTestNameUpdaterMap;
    bool isContainInteractiveTests = false, isAnyTestFailureCached = false, isMultipleTestingDevicesCached = false;
    int64_t cachedTestLoopCount = 0;
    std::string cachedScriptImage;
};

}  // namespace vntrinc
