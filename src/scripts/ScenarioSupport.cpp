/*
 * Holds the process-wide scenario lock, the registry of the installed ScenarioShell, and the
 * stateless helpers the scenario classes call. Each helper takes a run or test list that the
 * caller has already fetched. The helpers filter runs by device, remove duplicates by guid or by
 * tip text, compute the summary flags, format bundle messages and check indexes.
 */
#include "ScenarioSupport.h"

#include <mutex>
#include <unordered_set>

#include "Device.h"
#include "Test.h"
#include "TestResult.h"
#include "TestRun.h"
#include "TestRunEvent.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/StringUtil.h"

namespace vntrinc {

// A function-local static is built once, safely, at the first call. It is recursive because a
// method holding it calls others that take it again.
std::recursive_mutex& IScriptType::scenarioLock() {
    static std::recursive_mutex lock;
    return lock;
}

namespace {
// Guards only shellInstance, so installed() never waits on scenarioLock and can be asked after
// that lock is released.
std::mutex shellMutex;
std::shared_ptr<ScenarioShell> shellInstance;
}  // namespace

void ScenarioShell::install(std::shared_ptr<ScenarioShell> shell) {
    std::lock_guard lock(shellMutex);
    shellInstance = std::move(shell);
}

std::shared_ptr<ScenarioShell> ScenarioShell::installed() {
    std::lock_guard lock(shellMutex);
    return shellInstance;
}

namespace scenario {

// Scans one character at a time. With "It''s {0}" and "vda", the doubled quote becomes one quote,
// the {0} is replaced and i skips its remaining two characters, giving "It's vda". A lone quote is
// copied as it stands.
std::string formatMessage(const std::string& pattern, const std::string& argument) {
    std::string out;
    out.reserve(pattern.size() + argument.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 3, "{0}") == 0) {
            out += argument;
            i += 2;
        } else if (pattern[i] == '\'' && i + 1 < pattern.size() && pattern[i + 1] == '\'') {
            out += '\'';
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string formatKey(const char* key, const std::string& argument) { return formatMessage(Msg::getString(key), argument); }

std::string invalidIndexText(size_t count) {
    return "The index should be less greater than 0 and less than " + std::to_string(count);
}

void throwInvalidIndex(size_t count) { throw IllegalArgumentException(invalidIndexText(count)); }

// The sign is tested before the cast, so a negative index never wraps to a large size_t. With
// count 3, index -1 and index 3 are false, and index 2 is true.
bool inRange(int32_t index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

void logBadRunIndex(Logger& log, int32_t index, size_t count) {
    log.error("Incorrect testRunIndex passed: " + std::to_string(index) +
              ".  The max test run index is: " + std::to_string(count));
}

std::vector<std::string> tipsOf(const std::shared_ptr<omrelbind::TestRun>& run) {
    std::vector<std::string> tips;
    std::unordered_set<std::string> seen;
    // Advances the run's event cursor through nextEvent until it gives null. Empty tips and
    // repeated tip texts are dropped.
    for (auto event = run->nextEvent(); event; event = run->nextEvent()) {
        auto tip = event->tip();
        if (!tip || tip->empty() || !seen.insert(*tip).second) continue;
        tips.push_back(*tip);
    }
    return tips;
}

IScriptType::DeviceArray distinctDevices(const IScriptType::RunArray& runs) {
    IScriptType::DeviceArray devices;
    std::unordered_set<std::string> seen;
    for (const auto& run : runs) {
        auto device = run->device();
        if (!device) continue;
        // Runs without a device are skipped. The first proxy seen for a guid is kept, and later
        // runs of that guid add nothing.
        if (seen.insert(device->guid()).second) devices.push_back(device);
    }
    return devices;
}

IScriptType::RunArray runsOfDevice(const IScriptType::RunArray& runs, const std::shared_ptr<omrelbind::Device>& device) {
    const std::string guid = device->guid();
    IScriptType::RunArray found;
    for (const auto& run : runs) {
        auto d = run->device();
        if (d && d->guid() == guid) found.push_back(run);
    }
    return found;
}

IScriptType::TestArray testsOf(const IScriptType::RunArray& runs) {
    IScriptType::TestArray tests;
    tests.reserve(runs.size());
    // Null tests are kept, so the result has one entry per run. anyInteractive skips the nulls.
    for (const auto& run : runs) tests.push_back(run->test());
    return tests;
}

bool anyInteractive(const IScriptType::TestArray& tests) {
    for (const auto& test : tests)
        if (test && test->isInteractive()) return true;
    return false;
}

bool anyFailure(const IScriptType::RunArray& runs) {
    for (const auto& run : runs) {
        auto result = run->result();
        // Runs without a result count as no failure.
        if (result && result->operatorEquals(omrelbind::TestResult::FAIL())) return true;
    }
    return false;
}

}  // namespace scenario
}  // namespace vntrinc
