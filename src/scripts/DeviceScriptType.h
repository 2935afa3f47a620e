#pragma once
// The scenario of one device of a device page: all the tests the device offers, built into the
// engine script on first use from (device, test) pairs and the loop count, and kept for the life of
// the scenario.

#include "IScriptType.h"

namespace vntrinc {

class DiagnosticAgent;
class IDevice;

class DeviceScriptType : public IScriptType {
public:
    // NullPointerException naming "device".
    DeviceScriptType(std::shared_ptr<IDevice> device, DiagnosticAgent* agent);

    // The device's engine device.
    std::shared_ptr<omrelbind::Device> getHardwareDevice();
    const std::shared_ptr<IDevice>& getTestingDevice() const { return testingDevice; }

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
    // None for an index outside the runs (negative included).
    std::shared_ptr<omrelbind::Test> getHardwareTest(int32_t index) override;
    std::shared_ptr<omrelbind::Device> getHardwareDevice(int32_t index) override;
    RunArray getDiagnosticTestRuns(const std::shared_ptr<omrelbind::Device>& device) override;
    RunArray getDiagnosticTestRuns() override;
    std::shared_ptr<omrelbind::TestResult> getDiagnosticTestResult(int32_t index) override;
    TestArray getAllHardwareTests() override;
    DeviceArray getAllHardwareDevices() override;
    bool containsInteractiveTests() override;

private:
    const std::shared_ptr<IDevice>& device() const;

    std::shared_ptr<TestScript> createdScript;
    std::shared_ptr<IDevice> testingDevice;
    int64_t loopCount = 1;
    DiagnosticAgent* agent;
};

}  // namespace vntrinc
