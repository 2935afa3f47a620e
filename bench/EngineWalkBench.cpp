// Reading a large machine through the binding: 2,000 devices with 20 properties each, walked the
// way the machine model and the information pages read it. Must stay well under 50 ms.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "Device.h"
#include "DeviceCapability.h"
#include "DeviceProperty.h"
#include "EngineCall.h"
#include "Omrelbind.h"
#include "PropertyCategory.h"
#include "Test.h"
#include "Value.h"

namespace fs = std::filesystem;
using namespace vntrinc::omrelbind;

namespace {

constexpr int CONTROLLERS = 100;
constexpr int DEVICES_PER_CONTROLLER = 19;  // 100 controllers + 1,900 devices below them
// 100 controllers, each with 19 devices, make 2,000 devices; at 20 properties each that is 40,000
// properties, which BM_WalkGeneratedMachine checks.
constexpr int PROPERTIES = 20;

std::string generatedMachine() {
    // Property p takes category set p % 5; property 7, for example, gets "ID|Key". Every property
    // and test T1 also carries a German name.
    const char* categories[] = {"SysInfo|Tier1", "SysInfo|Tier2", "ID|Key", "SysInfo|Summary|Tier1", "Tier3|Volatile"};
    std::string xml = "<machine name=\"generated\">\n<module guid=\"gen\" name=\"Generated\" capabilities=\"HardDrive\"/>\n"
                      "<test guid=\"T1\" module=\"gen\" key=\"one\" name=\"One\"><name lang=\"de\">Eins</name></test>\n"
                      "<test guid=\"T2\" module=\"gen\" key=\"two\" name=\"Two\"/>\n";
    auto device = [&](const std::string& guid, const char* type, bool close) {
        xml += "<device guid=\"" + guid + "\" type=\"" + type + "\" capabilities=\"" + type +
               "|PCI\" name=\"Device " + guid + "\" hwLocator=\"PCI\\VEN_1&amp;DEV_" + guid + "\">";
        for (int p = 0; p < PROPERTIES; ++p)
            xml += "<property key=\"Key" + std::to_string(p) + "\" categories=\"" + categories[p % 5] + "\" value=\"value " +
                   std::to_string(p) + "\"><name lang=\"de\">Schluessel " + std::to_string(p) + "</name></property>";
        xml += "<test ref=\"T1\"/><test ref=\"T2\"/>";
        if (close) xml += "</device>\n";
    };
    for (int c = 0; c < CONTROLLERS; ++c) {
        device("C" + std::to_string(c), "MassStorageController", false);
        for (int d = 0; d < DEVICES_PER_CONTROLLER; ++d) device("C" + std::to_string(c) + "D" + std::to_string(d), "HardDrive", true);
        xml += "</device>\n";
    }
    return xml + "</machine>\n";
}

// Writes the generated machine to a per-process temporary file, points VNTR_MACHINE at it and
// loads the binding library, exiting on a load error. The destructor deletes the file.
struct Engine {
    fs::path file = fs::temp_directory_path() / ("vntr-bench-machine-" + std::to_string(::getpid()) + ".xml");
    Engine() {
        std::ofstream(file) << generatedMachine();
        ::setenv("VNTR_MACHINE", file.c_str(), 1);
        std::string error = vntrinc::bindings::loadEngineLibrary((fs::path(VNTR_INSTALL_TREE_DEFAULT) / "libOmrelBind.so").string());
        if (!error.empty()) {
            std::cerr << error << "\n";
            std::exit(1);
        }
    }
    ~Engine() { fs::remove(file); }
};

// Opens the connection with all capabilities, then fetches the enumeration data.
void enumerate() {
    openConnectionAndEnumerate(DeviceCapability::ALL(), true, ".", false);
    getEnumerationData(DeviceCapability::ALL(), false, true);
}

void BM_EnumerateGeneratedMachine(benchmark::State& state) {
    static Engine engine;
    for (auto _ : state) {
        // Each iteration enumerates from scratch, and stopping the engine lets the next iteration
        // start fresh.
        enumerate();
        stopEngine(".");
    }
}

void BM_WalkGeneratedMachine(benchmark::State& state) {
    static Engine engine;
    // Enumerated once, outside the timing, so only the walk is measured.
    enumerate();
    auto all = PropertyCategory::ALL();
    size_t devices = 0, properties = 0, bytes = 0;
    for (auto _ : state) {
        devices = properties = 0;
        // firstDeviceEx restarts the walk, and nextDevice advances it until it yields null.
        // Properties and tests use the same first/next pattern on each device.
        for (auto d = firstDeviceEx(); d; d = nextDevice()) {
            ++devices;
            bytes += d->name().size() + d->guid().size() + d->hwLocator().size();
            bytes += d->deviceType()->toString().size() + d->capabilities()->toString().size();
            for (auto p = d->firstProperty(all); p; p = d->nextProperty()) {
                ++properties;
                // Reads key, localized name and value on every property, as the information pages
                // do.
                bytes += p->key().size() + p->localizedName().size() + p->value()->toString().size();
            }
            for (auto t = d->firstTest(); t; t = d->nextTest()) bytes += t->guid().size();
        }
    }
    benchmark::DoNotOptimize(bytes);
    // The counts come from the last iteration, so they must equal 2,000 devices and 40,000
    // properties.
    if (devices != 2000 || properties != 2000u * PROPERTIES) state.SkipWithError("the generated machine is not 2,000 x 20");
    state.counters["devices"] = static_cast<double>(devices);
    state.counters["properties"] = static_cast<double>(properties);
    stopEngine(".");
}

}  // namespace

BENCHMARK(BM_WalkGeneratedMachine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumerateGeneratedMachine)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
