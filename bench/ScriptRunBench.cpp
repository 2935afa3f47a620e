// Callback throughput of the engine's script runner: a script of 1,000 runs, each firing 100
// events without delay, observed through the binding the way the program observes it (each
// event callback drains the run's events). Reports callbacks per second.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "DeviceCapability.h"
#include "EngineCall.h"
#include "MessageBox.h"
#include "Omrelbind.h"
#include "Script.h"
#include "ScriptObservers.h"
#include "TestRun.h"
#include "TestRunEvent.h"

namespace {

namespace fs = std::filesystem;
using namespace vntrinc::omrelbind;

// The script has RUNS test sets of one test on the single disk, and that test fires EVENTS events,
// so one pass yields 1,000 × 100 = 100,000 events.
constexpr int RUNS = 1000;
constexpr int EVENTS = 100;

// These are globals because the observer handlers are static and get no context; relaxed adds are
// enough, since the totals are read only after run returns.
std::atomic<long> callbacks{0};
std::atomic<long> events{0};

// Every handler only bumps callbacks, so the total counts callbacks of all kinds; the
// registrations below take this type, not an instance.
struct Counter {
    static void count() { callbacks.fetch_add(1, std::memory_order_relaxed); }
    static void handleTestProgressMessage() { count(); }
    static void handleScriptStart() { count(); }
    static void handleScriptMaxTimeExceeded() { count(); }
    static void handleScriptFinished() { count(); }
    static void handleScriptFinalSummary() { count(); }
    static void handleScriptEvent() { count(); }
    static void handleScriptAborting() { count(); }
    static void handleScriptAborted() { count(); }
    static void handleMissingItemForTestRun(const std::string&) { count(); }
    static void handleEngineShutDown() { count(); }
    static void handleTestingStart(const std::shared_ptr<TestRun>&) { count(); }
    static void handleTestingFinished(const std::shared_ptr<TestRun>&) { count(); }
    static void handleTestingAborting(const std::shared_ptr<TestRun>&) { count(); }
    static void handleTestingAborted(const std::shared_ptr<TestRun>&) { count(); }
    static void handleTestProgressMessage(const std::shared_ptr<TestRun>&) { count(); }
    static void handleTestPercentComplete(const std::shared_ptr<TestRun>&) { count(); }
    // One callback may find several queued events, so the handler drains nextEvent until it yields
    // nothing, and events counts each one.
    static void handleTestEvent(const std::shared_ptr<TestRun>& run) {
        count();
        while (auto e = run->nextEvent()) events.fetch_add(1, std::memory_order_relaxed);
    }
    static void handleMessageBoxAbort(const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) { count(); }
    static void handleMessageBox(const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) { count(); }
};

void write(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::trunc);
    out << text;
}

// The machine: one disk with one test of 100 events; the script: 1,000 test sets of that test.
fs::path prepare() {
    // The folder is named after the process id; the benchmark removes it after its iterations.
    fs::path dir = fs::temp_directory_path() / ("vntr-script-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string machine =
        "<machine name=\"bench\"><module guid=\"m\"/><test guid=\"t\" module=\"m\" key=\"events\"><behaviour>";
    for (int i = 0; i < EVENTS; ++i)
        machine += "<event type=\"INFORMATIVE\" message=\"event " + std::to_string(i) + "\" code=\"I-" + std::to_string(i) + "\"/>";
    machine += "</behaviour></test><device guid=\"d\" type=\"HardDrive\" hwLocator=\"PCI\\IDE\\0\"><test ref=\"t\"/></device></machine>";
    write(dir / "machine.xml", machine);
    std::string script = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"bench.xml\">\n";
    for (int i = 0; i < RUNS; ++i)
        script += "\t<testSet>\n\t\t<device capabilities=\"HardDrive\" hwLocator=\"*\"/>\n\t\t\t<test key=\"events\"/>\n\t</testSet>\n";
    write(dir / "bench.xml", script + "</script>\n");
    return dir;
}

void BM_ScriptOfThousandRuns(benchmark::State& state) {
    using namespace vntrinc::bindings;
    // A load failure skips only this benchmark, before any file is written.
    std::string failure = loadEngineLibrary(std::string(VNTR_INSTALL_TREE_DEFAULT) + "/libOmrelBind.so");
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    fs::path dir = prepare();
    ::setenv("VNTR_MACHINE", (dir / "machine.xml").c_str(), 1);
    // VNTR_MACHINE must name the generated machine before enumeration reads it.
    openConnectionAndEnumerate(DeviceCapability::ALL(), true, ".", false);
    // Both observers are registered before load and run, so no callback of the first pass is
    // missed.
    registerScriptObserver<Counter>();
    registerTestRunObserver<Counter>();
    auto script = Script::getInstance();
    // The script is loaded once, and every iteration runs the same loaded script.
    script->load((dir / "bench.xml").string());

    long delivered = 0;
    for (auto _ : state) {
        // Both counters are reset each pass, so the check below tests that pass's totals alone.
        callbacks = 0;
        events = 0;
        script->run();
        delivered += callbacks.load();
        // start, 100 events, percent and finish per run; 100 script percent steps; start, the
        // pass's event, finished and summary of the script.
        if (callbacks.load() != RUNS * (EVENTS + 3) + 100 + 4 || events.load() != RUNS * EVENTS) {
            state.SkipWithError("not every callback or event was delivered");
            break;
        }
    }
    // The average number of callbacks per pass; when every pass is complete it is 103,104.
    state.counters["callbacks"] = benchmark::Counter(static_cast<double>(delivered) / state.iterations());
    // kIsRate divides the total over all passes by the elapsed time, which gives callbacks per
    // second.
    state.counters["callbacks_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
    fs::remove_all(dir);
}
BENCHMARK(BM_ScriptOfThousandRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
