#pragma once
// Helpers of the machine model's tests: a staged installation carrying the shipped engine
// configuration and bundles, our engine loaded, and the test machines of this folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "OmrelTestSupport.h"
#include "TestSupport.h"
#include "runtime/Settings.h"

namespace machinetest {

namespace fs = std::filesystem;

inline fs::path dataDir() { return vntrtest::sourceDir() / "src/engine/tests/machine/data"; }
inline fs::path sampleMachine() { return vntrtest::installTree() / "Machines/sample-machine.xml"; }

inline void useMachine(const fs::path& machine) { ::setenv("VNTR_MACHINE", machine.c_str(), 1); }

// The program log's lines that contain a fragment.
inline std::vector<std::string> logLines(const fs::path& log, const std::string& fragment) {
    std::vector<std::string> found;
    for (const auto& line : vntrtest::readLines(log))
        if (line.find(fragment) != std::string::npos) found.push_back(line);
    return found;
}

// The shipped localisation bundles in a staged installation.
inline void copyShippedBundles(const vntrtest::StagedInstallation& staged) {
    for (const auto& entry : fs::directory_iterator(vntrtest::installTree() / "Resources"))
        fs::copy_file(entry.path(), staged / ("Resources/" + entry.path().filename().string()));
}

// The shipped sorvex bundle and localisation bundles in a staged installation, a registry store
// of the test's own, the engine loaded and pointed at the sample machine. Each test runs in its
// own process, so the machine singleton starts fresh.
class InstalledEngine : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(vntrtest::installTree() / "Configuration/sorvex.properties", staged / "Configuration/sorvex.properties");
        copyShippedBundles(staged);
        staged.writeConfig({{"vntrinc.customer", "linux"}, {"vntrinc.language", language()}});
        vntrinc::Settings::set("vntrinc.registry.store", (staged / "registry.xml").string());
        useMachine(sampleMachine());
        omreltest::loadEngine();
    }
    void TearDown() override { ::unsetenv("VNTR_MACHINE"); }
    virtual std::string language() const { return "en"; }

    vntrtest::StagedInstallation staged;
};

}  // namespace machinetest
