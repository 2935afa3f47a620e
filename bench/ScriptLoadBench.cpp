// Loading grows with the number of runs, not with its square: scripts of 10,000, 100,000 and
// 1,000,000 runs (100 devices, each test item repeated, so every run's guid counts the earlier runs
// of its test and device) loaded through the binding, and registry stores of 10,000 and 100,000
// keys read. Reports the time and the memory held per run.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "DeviceCapability.h"
#include "EngineCall.h"
#include "Omrelbind.h"
#include "Script.h"
#include "runtime/Settings.h"
#include "runtime/WindowsRegistry.h"

namespace {

namespace fs = std::filesystem;
using namespace vntrinc::omrelbind;

// Every generated machine has this many disks. BM_LoadScript writes runs / DEVICES test items, and
// each item matched against every disk yields DEVICES runs, so 10,000 runs means 100 items.
constexpr int DEVICES = 100;

// The file is truncated and rewritten on each call, and nothing reports a failed open or write.
void write(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::trunc);
    out << text;
}

// The folder is created once per process on the first call and named after the process id, so runs
// at the same time don't share files; main removes it at exit.
fs::path folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vntr-load-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Resident memory of the process in bytes.
long residentBytes() {
    // The second field of statm is the resident page count, so the result is pages times the page
    // size; if nothing is read, both stay 0.
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

bool engineReady(benchmark::State& state) {
    // The lambda runs only on the first call: it loads the library, writes a machine whose DEVICES
    // disks each reference one test, points VNTR_MACHINE at it and enumerates. Later calls reuse
    // the stored text, so one load failure skips every later benchmark with the same message.
    static std::string failure = [] {
        // VNTR_BENCH_ENGINE names another build of the engine library, to compare two builds.
        const char* other = std::getenv("VNTR_BENCH_ENGINE");
        std::string f = vntrinc::bindings::loadEngineLibrary(
            other ? std::string(other) : std::string(VNTR_INSTALL_TREE_DEFAULT) + "/libOmrelBind.so");
        // A non-empty string from loadEngineLibrary is the error, and returning it here leaves the
        // machine neither written nor enumerated.
        if (!f.empty()) return f;
        std::string machine = "<machine name=\"bench\"><module guid=\"m\"/><test guid=\"t\" module=\"m\" key=\"quick\">"
                              "<behaviour><step percent=\"100\"/></behaviour></test>";
        for (int i = 0; i < DEVICES; ++i)
            machine += "<device guid=\"d" + std::to_string(i) + "\" type=\"HardDrive\"><test ref=\"t\"/></device>";
        write(folder() / "machine.xml", machine + "</machine>");
        ::setenv("VNTR_MACHINE", (folder() / "machine.xml").c_str(), 1);
        // VNTR_MACHINE must already name the generated machine, since enumeration reads it.
        openConnectionAndEnumerate(DeviceCapability::ALL(), true, ".", false);
        return std::string();
    }();
    if (!failure.empty()) state.SkipWithError(failure.c_str());
    return failure.empty();
}

void BM_LoadScript(benchmark::State& state) {
    if (!engineReady(state)) return;
    const long runs = state.range(0);
    // One test set whose device matches every disk; each test item gives one run per disk.
    const fs::path file = folder() / ("script-" + std::to_string(runs) + ".xml");
    std::string script = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"load\">\n\t<testSet>\n"
                         "\t\t<device capabilities=\"HardDrive\" hwLocator=\"*\"/>\n";
    for (long i = 0; i < runs / DEVICES; ++i) script += "\t\t\t<test key=\"quick\"/>\n";
    write(file, script + "\t</testSet>\n</script>\n");

    // The script is a shared instance; clearing it before the baseline reading keeps earlier
    // content out of the memory figure.
    auto s = Script::getInstance();
    s->clear();
    const long before = residentBytes();
    long held = 0;
    for (auto _ : state) {
        // Only load is timed; the memory reading and the clear run with the timer paused, so each
        // iteration starts from an empty script.
        s->load(file.string());
        state.PauseTiming();
        // held keeps the largest growth over the baseline seen right after any load, before the
        // clear releases it.
        held = std::max(held, residentBytes() - before);
        s->clear();
        state.ResumeTiming();
    }
    // A rate of runs times iterations per elapsed second, inverted, gives the time spent per run.
    state.counters["ns_per_run"] = benchmark::Counter(static_cast<double>(runs) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // For example, 80,000,000 bytes held after loading 1,000,000 runs reports 80 bytes per run.
    state.counters["bytes_per_run"] = static_cast<double>(held) / static_cast<double>(runs);
    fs::remove(file);
}
BENCHMARK(BM_LoadScript)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReadRegistryStore(benchmark::State& state) {
    const long keys = state.range(0);
    const fs::path store = folder() / ("registry-" + std::to_string(keys) + ".xml");
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry version=\"1\">\n";
    // Each key holds one string named Value whose value is the key's own index, so Key42 holds
    // "42".
    for (long i = 0; i < keys; ++i)
        text += "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\Key" + std::to_string(i) +
                "\">\n    <string name=\"Value\" value=\"" + std::to_string(i) + "\" />\n  </key>\n";
    write(store, text + "</registry>\n");
    // The registry reads the store named by this setting, so it is set before the first read
    // below.
    vntrinc::Settings::set("vntrinc.registry.store", store.string());
    // The last key written: for 10,000 keys it is Key9999, which must read back as "9999".
    const std::string last = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\Key" + std::to_string(keys - 1);
    for (auto _ : state) {
        auto value = vntrinc::WindowsRegistry::getStringValue(last, "Value");
        // A missing or different value marks the benchmark failed and stops the loop rather than
        // timing a failed lookup.
        if (!value || *value != std::to_string(keys - 1)) {
            state.SkipWithError("the last key was not read");
            break;
        }
    }
    // As in BM_LoadScript, the inverted rate divides the time by the number of keys in the store,
    // although each iteration reads one key.
    state.counters["ns_per_key"] = benchmark::Counter(static_cast<double>(keys) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    fs::remove(store);
}
BENCHMARK(BM_ReadRegistryStore)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Calling folder() here creates the folder if no benchmark did, then removes it with every
    // file generated in it.
    fs::remove_all(folder());
    return 0;
}
