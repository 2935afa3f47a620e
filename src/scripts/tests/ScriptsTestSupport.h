#pragma once
// Helpers of the script factory's and the readers' tests: a staged installation with our engine on
// the sample machine (or a machine of the test's own), its devices by guid, and the test runs the
// engine makes of a script file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Device.h"
#include "MachineTestSupport.h"
#include "Module.h"
#include "Omrelbind.h"
#include "Script.h"
#include "Test.h"
#include "TestRun.h"
#include "engine/IDevice.h"
#include "engine/Machine.h"
#include "runtime/Settings.h"

namespace scriptstest {

namespace fs = std::filesystem;
using namespace vntrinc;

inline fs::path sourceData() { return vntrtest::sourceDir() / "src/scripts/tests/data"; }

// The sample machine enumerated, the installation staged with the shipped bundles, and the
// factory's scripts folder (<staged>/scripts) holding the shipped prepared scripts and template.
class SampleMachine : public machinetest::InstalledEngine {
protected:
    void SetUp() override {
        InstalledEngine::SetUp();
        if (HasFatalFailure()) return;
        Settings::set("vntrinc.script.path", staged.root().string());
        fs::create_directories(scripts());
        for (const char* name : {"system.xml", "motherboard.xml", "test.xml"})
            fs::copy_file(vntrtest::installTree() / "scripts" / name, scripts() / name);
        enumerate();
    }

    void enumerate() { Machine::getInstance().enumerateHardware(); }
    fs::path scripts() const { return staged / "scripts"; }
    void copyShipped(const std::string& configurationFile) const {
        fs::copy_file(vntrtest::installTree() / "Configuration" / configurationFile,
                      staged / ("Configuration/" + configurationFile), fs::copy_options::overwrite_existing);
    }

    // The engine device of a tested or system-information device, as the pages hand it over.
    static std::shared_ptr<omrelbind::Device> device(const std::string& guid) {
        for (const auto& d : Machine::getInstance().getHardwareDevices())
            if (d->getNativeDevice()->guid() == guid) return d->getNativeDevice();
        for (const auto& d : Machine::getInstance().getSysInfoDevices())
            if (d->guid() == guid) return d;
        ADD_FAILURE() << "no device " << guid;
        return nullptr;
    }

    // The engine's runs of a script file: "device guid: test key (module)", one per run.
    static std::vector<std::string> runsOf(const fs::path& file) {
        auto script = omrelbind::Script::getInstance();
        script->load(file.string());
        std::vector<std::string> runs;
        for (auto run = script->firstTestRun(); run; run = script->nextTestRun())
            runs.push_back(run->device()->guid() + ": " + run->test()->keyInModule() + " (" + run->test()->module()->guid() + ")");
        return runs;
    }
};

// The sample machine's devices.
inline const std::string DISK_1 = "{D3E5A0C1-7B2F-4C8A-9E11-000000000020}";
inline const std::string DISK_2 = "{D3E5A0C1-7B2F-4C8A-9E11-000000000023}";
inline const std::string OPTICAL = "{D3E5A0C1-7B2F-4C8A-9E11-000000000025}";
inline const std::string COM1 = "{D3E5A0C1-7B2F-4C8A-9E11-000000000018}";
inline const std::string SYSTEM = "{D3E5A0C1-7B2F-4C8A-9E11-000000000001}";

}  // namespace scriptstest
