#pragma once
// Helpers for tests that drive our diagnostic engine through the binding: loading the engine,
// its live-object counters, call log and fault injection, and machine fixture files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceCapability.h"
#include "EngineCall.h"
#include "Omrelbind.h"
#include "TestSupport.h"

namespace omreltest {

using namespace vntrinc;
using namespace vntrinc::bindings;

inline void loadEngine() {
    ASSERT_EQ(loadEngineLibrary((vntrtest::installTree() / "libOmrelBind.so").string()), "");
}

// Live engine objects per class (constants left out).
inline std::map<std::string, long> liveCounts() {
    std::map<std::string, long> counts;
    std::istringstream in(invoke(VNTR_OMREL_ENTRY("__liveCounts")).str());
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) counts[line.substr(0, eq)] = std::stol(line.substr(eq + 1));
    }
    return counts;
}

inline void startCallLog() { invoke(VNTR_OMREL_ENTRY("__callLog_start")); }
inline std::vector<std::string> takeCallLog() {
    std::vector<std::string> lines;
    std::istringstream in(invoke(VNTR_OMREL_ENTRY("__callLog_take")).str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
// The call log lines that start with an entry name.
inline std::vector<std::string> callsOf(const std::vector<std::string>& log, const std::string& entry) {
    std::vector<std::string> found;
    for (const auto& l : log)
        if (l.compare(0, entry.size() + 1, entry + "(") == 0) found.push_back(l);
    return found;
}
inline void injectFailure(const std::string& entry, int32_t rv) { invoke(VNTR_OMREL_ENTRY("__fault_fail"), {S(entry), I(rv)}); }
inline void injectNoObject(const std::string& entry) { invoke(VNTR_OMREL_ENTRY("__fault_noObject"), {S(entry)}); }

// A machine fixture file that the engine reads at its next enumeration.
class MachineFile {
public:
    explicit MachineFile(const std::string& xml) : file(dir / "machine.xml") {
        vntrtest::writeFile(file, xml);
        use();
    }
    ~MachineFile() { ::unsetenv("VNTR_MACHINE"); }
    void use() const { ::setenv("VNTR_MACHINE", file.c_str(), 1); }
    void rewrite(const std::string& xml) const { vntrtest::writeFile(file, xml); }

private:
    vntrtest::TempDir dir;
    std::filesystem::path file;
};

// Loads the engine; at the end stops it and checks that no engine object outlived the test.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        loadEngine();
        baseline = liveCounts();
    }
    void TearDown() override {
        omrelbind::stopEngine(".");
        EXPECT_EQ(liveCounts(), baseline) << "engine objects outlived the test";
    }
    static void enumerate(bool detailed = true) {
        omrelbind::openConnectionAndEnumerate(omrelbind::DeviceCapability::ALL(), detailed, ".", false);
        omrelbind::getEnumerationData(omrelbind::DeviceCapability::ALL(), false, detailed);
    }

private:
    std::map<std::string, long> baseline;
};

// The guids of a walk: first, then what next() gives until it gives nothing.
template <class T, class Next>
std::vector<std::string> guidsOf(std::shared_ptr<T> first, Next next) {
    std::vector<std::string> guids;
    for (auto o = first; o; o = next()) guids.push_back(o->guid());
    return guids;
}

}  // namespace omreltest
