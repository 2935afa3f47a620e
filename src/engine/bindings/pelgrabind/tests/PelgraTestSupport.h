#pragma once
// Helpers of the system-information engine's tests: the engine library loaded from the built
// installation, the machine it reads, its clock, and a profiling call with its three holders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineCall.h"
#include "TestSupport.h"
#include "pelgrabind/Pelgrabind.h"

namespace pelgratest {

namespace fs = std::filesystem;
using namespace vntrinc;

inline fs::path machines() { return vntrtest::sourceDir() / "src/engine/bindings/pelgrabind/tests/machines"; }
inline fs::path shippedFilter() { return vntrtest::installTree() / "Configuration/profileFilter.xml"; }

inline void loadEngine() {
    ASSERT_EQ(bindings::loadEngineLibrary((vntrtest::installTree() / "libPelgraBind.so").string()), "");
}

// The machine the engine reads at its next inventory.
inline void useMachine(const fs::path& fixture) { ::setenv("VNTR_MACHINE", fixture.c_str(), 1); }

// Fixes the clock that names the profiles (seconds since the epoch, UTC).
inline void fixClock(std::time_t t) {
    bindings::invoke(VNTR_PELGRA_ENTRY("__clock_set"), {bindings::I(static_cast<int64_t>(t))});
}

// Live engine objects per class (owned values and copies; kept devices too).
inline std::map<std::string, long> liveCounts() {
    std::map<std::string, long> counts;
    std::string text = bindings::invoke(VNTR_PELGRA_ENTRY("__liveCounts")).str();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        size_t eq = line.find('=');
        counts[line.substr(0, eq)] = std::stol(line.substr(eq + 1));
        start = end + 1;
    }
    return counts;
}

// Live engine objects of one class.
inline long live(const std::string& className) {
    auto counts = liveCounts();
    auto it = counts.find(className);
    return it == counts.end() ? 0 : it->second;
}

struct Profiled {
    bool result = false;
    std::string current;  // what the current-profile holder holds afterwards
    std::string error;
};

inline Profiled profile(const std::string& baseline, const std::string& filter, const std::string& folder) {
    auto current = std::make_shared<VntStringReference>("");
    auto error = std::make_shared<VntStringReference>();
    auto base = std::make_shared<VntStringReference>(baseline);
    Profiled p;
    p.result = pelgrabind::profiling(current, error, base, filter, folder, true);
    p.current = current->toString();
    p.error = error->toString();
    return p;
}

// The devices of a walk, in order.
template <class First, class Next>
std::vector<std::shared_ptr<pelgrabind::Device>> collect(First first, Next next) {
    std::vector<std::shared_ptr<pelgrabind::Device>> devices;
    for (auto d = first(); d; d = next()) devices.push_back(d);
    return devices;
}

inline std::vector<std::shared_ptr<pelgrabind::Device>> newDevices() {
    return collect([] { return pelgrabind::firstNewDevice(pelgrabind::DeviceCapability::ALL()); }, pelgrabind::nextNewDevice);
}
inline std::vector<std::shared_ptr<pelgrabind::Device>> missingDevices() {
    return collect([] { return pelgrabind::firstMissingDevice(pelgrabind::DeviceCapability::ALL()); },
                   pelgrabind::nextMissingDevice);
}
inline std::vector<std::shared_ptr<pelgrabind::Device>> allDevices() {
    return collect([] { return pelgrabind::firstDevice(""); }, pelgrabind::nextDevice);
}

inline std::vector<std::string> namesOf(const std::vector<std::shared_ptr<pelgrabind::Device>>& devices) {
    std::vector<std::string> names;
    for (const auto& d : devices) names.push_back(d->name());
    return names;
}

// The files in a folder, by name.
inline std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// 2024-05-06 07:08:09 UTC.
constexpr std::time_t T0 = 1714979289;

}  // namespace pelgratest
