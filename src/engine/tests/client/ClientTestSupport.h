#pragma once
// Helpers of the engine client's tests: an installation with our engine and an enumerated machine
// (the sample machine or this folder's client machine), the engine's clock standing still so that
// behaviours run without their delays, and a listener that records what it hears.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "Device.h"
#include "EngineCall.h"
#include "MachineTestSupport.h"
#include "MessageBox.h"
#include "Test.h"
#include "TestResult.h"
#include "TestRun.h"
#include "TestState.h"
#include "engine/DiagnosticTest.h"
#include "engine/EngineListeners.h"
#include "engine/IDevice.h"
#include "engine/Machine.h"
#include "engine/MessageEventTypeEnum.h"
#include "engine/TestScript.h"
#include "runtime/Settings.h"

namespace clienttest {

namespace fs = std::filesystem;
using namespace vntrinc;

inline fs::path clientMachine() { return vntrtest::sourceDir() / "src/engine/tests/client/data/client.xml"; }

// The engine's test controls (docs/script-runner.md).
inline void stepMode(bool on) { bindings::invoke(VNTR_OMREL_ENTRY("__script_stepMode"), {bindings::B(on)}); }
inline void advance(int64_t steps) { bindings::invoke(VNTR_OMREL_ENTRY("__script_advance"), {bindings::I(steps)}); }
// "<run guid> <action index>" per run waiting for its next step; "" after ten seconds.
inline std::string awaitParked() {
    return bindings::invoke(VNTR_OMREL_ENTRY("__script_awaitParked"), {bindings::I(10000)}).str();
}
// The engine's clock stands still; a behaviour's delay moves it at once.
inline void instantDelays() {
    bindings::invoke(VNTR_OMREL_ENTRY("__clock_manual"), {bindings::I(0), bindings::B(true)});
}

// Records every event it hears, one line each; a message box is answered by the scripted answer.
class Recorder : public StateChangeListener,
                 public PercentChangeListener,
                 public ProgressMessageEventListener,
                 public MessageEventListener,
                 public MessageBoxListener {
public:
    void stateChanged(const StateChangeEvent& e) override {
        add("state " + e.getTestState()->toString() + " " + e.getTestResult()->toString());
    }
    void percentChanged(const PercentChangeEvent& e) override {
        add("percent " + std::to_string(e.getOldPercent()) + "->" + std::to_string(e.getNewPercent()));
    }
    void progressChanged(const ProgressMessageEvent& e) override { add("progress " + e.getTestProgressMessage()); }
    void handleMessageEvent(const std::shared_ptr<ITestMessageEvent>& e) override {
        {
            std::lock_guard lock(mutex);
            messageEvents.push_back(e);
        }
        add("message " + e->getEventType().toString());
    }
    void showMessageBox(const MessageBoxEvent& e) override {
        add("box " + e.getNativeMessageBox()->title());
        if (onBox) onBox(e);
    }
    void abortMessageBox() override { add("box withdrawn"); }

    // The lines that start with prefix, in order.
    std::vector<std::string> lines(const std::string& prefix = "") const {
        std::lock_guard lock(mutex);
        std::vector<std::string> found;
        for (const auto& l : heard)
            if (l.compare(0, prefix.size(), prefix) == 0) found.push_back(l);
        return found;
    }
    std::vector<std::shared_ptr<ITestMessageEvent>> messages() const {
        std::lock_guard lock(mutex);
        return messageEvents;
    }

    std::function<void(const MessageBoxEvent&)> onBox;

private:
    void add(std::string line) {
        std::lock_guard lock(mutex);
        heard.push_back(std::move(line));
    }
    mutable std::mutex mutex;
    std::vector<std::string> heard;
    std::vector<std::shared_ptr<ITestMessageEvent>> messageEvents;
};

inline void listenToAll(DiagnosticAction& action, const std::shared_ptr<Recorder>& r) {
    action.addStateChangeListener(r);
    action.addPercentChangeListener(r);
    action.addProgressMessageEventListener(r);
    action.addMessageEventListener(r);
    action.addMessageBoxListener(r);
}

// The installed engine with an enumerated machine. Each test runs in its own process.
class EnumeratedMachine : public machinetest::InstalledEngine {
protected:
    void SetUp() override {
        InstalledEngine::SetUp();
        machinetest::useMachine(machine());
        Machine::getInstance().enumerateHardware();
        instantDelays();
    }
    void TearDown() override {
        stepMode(false);
        Machine::getInstance().close();
        InstalledEngine::TearDown();
    }
    virtual fs::path machine() const { return clientMachine(); }

    // The engine device of a tested device, by guid.
    static std::shared_ptr<omrelbind::Device> device(const std::string& guid) {
        for (const auto& d : Machine::getInstance().getHardwareDevices())
            if (d->getNativeDevice()->guid() == guid) return d->getNativeDevice();
        ADD_FAILURE() << "no device " << guid;
        return nullptr;
    }
    static std::shared_ptr<omrelbind::Test> test(const std::string& deviceGuid, const std::string& testGuid) {
        for (const auto& d : Machine::getInstance().getHardwareDevices())
            if (d->getNativeDevice()->guid() == deviceGuid)
                for (const auto& t : Machine::getInstance().getHardwareTests(d))
                    if (t->guid() == testGuid) return t;
        ADD_FAILURE() << "no test " << testGuid << " on " << deviceGuid;
        return nullptr;
    }
    static std::shared_ptr<DeviceTestPair> pair(const std::string& deviceGuid, const std::string& testGuid) {
        return std::make_shared<DeviceTestPair>(device(deviceGuid), test(deviceGuid, testGuid));
    }

    // Runs the script on a worker thread; a run that hangs fails the test instead of the suite.
    static std::future<void> start(const std::shared_ptr<TestScript>& script) {
        return std::async(std::launch::async, [script] { script->run(); });
    }
    static void finish(std::future<void>& running) {
        ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        running.get();
    }
};

}  // namespace clienttest
