/*
 * Builds one test run's message around a kept TestRun and reads each field from the engine at call
 * time; only the time stamp is fixed at construction. runDevice and runTest turn a missing device
 * or test into IllegalStateException naming the run's guid, and the name getters build on them. A
 * process-wide clock hook, swapped atomically, supplies the time stamps when it is set.
 */
#include "AbstractTestMessageEvent.h"

#include <atomic>

#include "Device.h"
#include "DeviceCapability.h"
#include "Module.h"
#include "Test.h"
#include "TestResult.h"
#include "TestRun.h"
#include "runtime/Exceptions.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

using omrelbind::DeviceCapability;

namespace {
// Null means the system clock. It is atomic so that setClock on one thread and now on another do
// not race on the pointer.
std::atomic<AbstractTestMessageEvent::Clock> clockHook{nullptr};
}  // namespace

void AbstractTestMessageEvent::setClock(Clock clock) { clockHook.store(clock); }

ITestMessageEvent::TimeStamp AbstractTestMessageEvent::now() {
    // Loaded once, so a hook cleared between the test and the call is never called as null.
    if (Clock clock = clockHook.load()) return clock();
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

AbstractTestMessageEvent::AbstractTestMessageEvent(const std::shared_ptr<omrelbind::TestRun>& run)
    : currentTimeStamp(now()), testRun(run) {
    // The null check makes a run required, so the other methods use testRun without checking it.
    NullChecker::check("testRun", run);
}

std::shared_ptr<omrelbind::Device> AbstractTestMessageEvent::runDevice() const {
    auto device = testRun->device();
    if (!device) throw IllegalStateException("The test run " + testRun->guid() + " has no device.");
    return device;
}

std::shared_ptr<omrelbind::Test> AbstractTestMessageEvent::runTest() const {
    auto test = testRun->test();
    if (!test) throw IllegalStateException("The test run " + testRun->guid() + " has no test.");
    return test;
}

std::string AbstractTestMessageEvent::getTestName() const {
    auto capabilities = runDevice()->capabilities();
    // The device is looked up first, so a run without a device throws before its test is read.
    bool optical = capabilities->isCapable(DeviceCapability::Optical()) || capabilities->isCapable(DeviceCapability::CDROM());
    auto test = runTest();
    return optical ? test->localizedDescription() : test->localizedName();
}

std::string AbstractTestMessageEvent::getModuleName() const {
    auto test = runTest();
    auto module = test->module();
    if (!module) throw IllegalStateException("The test " + test->guid() + " has no module.");
    std::string guid = module->guid();
    return guid.empty() ? "-" : guid;
}

std::string AbstractTestMessageEvent::getEngineExitCode() const {
    auto result = testRun->result();
    if (!result) throw IllegalStateException("The test run " + testRun->guid() + " has no result.");
    int64_t value = result->value();
    // Compared by value with the engine's in-progress result, so any result carrying that value
    // gives "-".
    if (value == omrelbind::TestResult::TESTINGINPROGRESS()->value()) return "-";
    return std::to_string(value);
}

std::string AbstractTestMessageEvent::getDeviceName() const { return runDevice()->name(); }

// Read from the run at each call, so it follows the run's current pass.
int64_t AbstractTestMessageEvent::getCurrentPassCount() const { return testRun->currentPass(); }

}  // namespace vntrinc
