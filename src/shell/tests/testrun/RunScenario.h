/*
 * Wraps a finished TestScript as an IScriptType, with a Collector that gathers the message events
 * its tests send. The constructor snapshots each diagnostic test's native run once, and every
 * index or device query reads that snapshot rather than the script. The two public fields feed the
 * title, prompt and loop answers, so changing them changes later calls.
 */
#pragma once
// A finished run's scenario as the running pages hand it over: a script made of device-test pairs,
// its test messages collected by a listener. For the results page's tests and pictures.

#include <mutex>

#include "TestResultsPage.h"
#include "TestRun.h"
#include "engine/DiagnosticTest.h"
#include "engine/DiagnosticTestNameUpdater.h"
#include "engine/EngineListeners.h"
#include "engine/TestScript.h"
#include "scripts/IScriptType.h"
#include "scripts/ScenarioSupport.h"

namespace resultstest {

using namespace vntrinc;
using EventArray = TestResultsPage::EventArray;

class Collector : public MessageEventListener {
public:
    // Locks because the script runs on a worker thread and can deliver events while taken() is
    // reading.
    void handleMessageEvent(const std::shared_ptr<ITestMessageEvent>& event) override {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    // Returns a copy, so the collector keeps its events and callers can't alter them.
    EventArray taken() {
        std::lock_guard lock(mutex);
        return events;
    }

private:
    std::mutex mutex;
    EventArray events;
};

// A scenario over a script made of pairs, as a device scenario answers: devices in first-run
// order (and extra ones without runs), numbered names per device.
class RunScenario : public IScriptType {
public:
    RunScenario(std::shared_ptr<TestScript> s, DeviceArray extra) : script(std::move(s)) {
        for (const auto& test : script->getDiagnosticTests()) runs.push_back(test->getNativeTestRun());
        devices = scenario::distinctDevices(runs);
        // Extra devices are appended as given after the devices found in the runs; they have no
        // runs of their own.
        devices.insert(devices.end(), extra.begin(), extra.end());
    }
    void setLoopCount(int64_t count) override { loops = count; }
    bool isMultipleTestingDevices() override { return devices.size() > 1; }
    bool isAnyTestFailure() override { return scenario::anyFailure(runs); }
    // Builds a new updater on every call from the script's tests for d.
    std::shared_ptr<DiagnosticTestNameUpdater> getUpdatedTestNames(const std::shared_ptr<omrelbind::Device>& d) override {
        return std::make_shared<DiagnosticTestNameUpdater>(script->getDiagnosticTests(d));
    }
    std::shared_ptr<TestScript> getTestScript() override { return script; }
    std::string getTestRunningTitle() override { return title + " running"; }
    std::string getTestPrompt() override { return title + " prompt"; }
    std::string getTestConfirmationTitle() override { return title; }
    std::string getScriptTestImage() override { return "harddrive.jpg"; }
    int64_t getLoopCount() override { return loops; }
    // runs.at throws std::out_of_range for any index outside the runs; a negative int32_t converts
    // to a huge size_t, so -1 throws too.
    std::vector<std::string> getHardwareToolTip(int32_t i) override { return scenario::tipsOf(runs.at(i)); }
    std::shared_ptr<omrelbind::Test> getHardwareTest(int32_t i) override { return runs.at(i)->test(); }
    std::shared_ptr<omrelbind::Device> getHardwareDevice(int32_t i) override { return runs.at(i)->device(); }
    RunArray getDiagnosticTestRuns(const std::shared_ptr<omrelbind::Device>& d) override {
        return scenario::runsOfDevice(runs, d);
    }
    RunArray getDiagnosticTestRuns() override { return runs; }
    std::shared_ptr<omrelbind::TestResult> getDiagnosticTestResult(int32_t i) override { return runs.at(i)->result(); }
    TestArray getAllHardwareTests() override { return scenario::testsOf(runs); }
    DeviceArray getAllHardwareDevices() override { return devices; }
    bool containsInteractiveTests() override { return false; }

    // With the default title, the running title reads "Results running" and the prompt "Results
    // prompt".
    std::string title = "Results";
    int64_t loops = 1;

private:
    std::shared_ptr<TestScript> script;
    RunArray runs;
    DeviceArray devices;
};

}  // namespace resultstest
