// Module programs through the engine: events of a module test per second beside as many scripted
// events in the same run, and the time from starting a module program to its registration beside
// posix_spawn and wait of /bin/true.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchEngine.h"
#include "DeviceCapability.h"
#include "EngineCall.h"
#include "MessageBox.h"
#include "Omrelbind.h"
#include "Script.h"
#include "ScriptObservers.h"
#include "TestRun.h"
#include "TestRunEvent.h"
#include "vntr/module_protocol.h"

// The process environment, passed unchanged to each spawned child.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vntrinc::omrelbind;

constexpr int RUNS = 20;
// Each script holds RUNS test sets, so one script run should deliver RUNS * EVENTS = 20,000
// events.
constexpr int EVENTS = 1000;  // per run, as the test module's "events" mode sends

// Shared between the observer, which adds to it, and runEvents, which resets it before each run
// and checks it after.
std::atomic<long> events{0};

// Counts the events of every run.
struct Counter : benchhelp::QuietObservers {
    // Drains every queued event of the run, counting each; the loop ends when nextEvent gives an
    // empty result.
    static void handleTestEvent(const std::shared_ptr<TestRun>& run) {
        while (auto e = run->nextEvent()) events.fetch_add(1, std::memory_order_relaxed);
    }
};

const fs::path moduleProgram = fs::path(VNTR_TESTMODULE_DIR) / "vntrtestmodule";

struct Setup {
    fs::path dir;
    std::shared_ptr<Script> script;
};

// One machine with a scripted test of 1,000 events and the test module's FaultTest; the scripts.
Setup& setup() {
    // Built once on first use by a static initializer and never freed; if the engine library fails
    // to load, the Setup is returned with an empty folder and no script, which runEvents checks.
    static Setup* s = [] {
        auto* s = new Setup;
        using namespace vntrinc::bindings;
        if (!loadEngineLibrary(std::string(VNTR_INSTALL_TREE_DEFAULT) + "/libOmrelBind.so").empty()) return s;
        s->dir = fs::temp_directory_path() / ("vntr-module-bench-" + std::to_string(::getpid()));
        fs::create_directories(s->dir);
        // Module m carries the scripted test whose behaviour lists EVENTS events; vntrtestmod
        // names the test module's program for FaultTest; device d references both tests.
        std::string machine = "<machine name=\"bench\"><module guid=\"m\"/><module guid=\"vntrtestmod\" program=\"" +
                              moduleProgram.string() + "\"/><test guid=\"t\" module=\"m\" key=\"events\"><behaviour>";
        for (int i = 0; i < EVENTS; ++i) machine += "<event type=\"INFORMATIVE\" message=\"event " + std::to_string(i) + "\"/>";
        machine += "</behaviour></test><test guid=\"f\" module=\"vntrtestmod\" key=\"FaultTest\" destructive=\"true\"/>"
                   "<device guid=\"d\" type=\"HardDrive\" hwLocator=\"PCI\\IDE\\0\"><test ref=\"t\"/><test ref=\"f\"/></device></machine>";
        benchhelp::writeText(s->dir / "machine.xml", machine);
        // One script per test key, each with RUNS test sets selecting that key on any hard drive
        // with Mode set to events.
        for (const char* kind : {"events", "FaultTest"}) {
            std::string script = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"bench.xml\">\n";
            for (int i = 0; i < RUNS; ++i)
                script += std::string("\t<testSet>\n\t\t<device capabilities=\"HardDrive\" hwLocator=\"*\"/>\n\t\t\t<test key=\"") +
                          kind + "\"/>\n\t\t\t<parameter key=\"Mode\" value=\"events\"/>\n\t</testSet>\n";
            benchhelp::writeText(s->dir / (std::string(kind) + ".xml"), script + "</script>\n");
        }
        ::setenv("VNTR_MACHINE", (s->dir / "machine.xml").c_str(), 1);
        openConnectionAndEnumerate(DeviceCapability::ALL(), true, ".", false);
        registerScriptObserver<Counter>();
        registerTestRunObserver<Counter>();
        s->script = Script::getInstance();
        return s;
    }();
    return *s;
}

void runEvents(benchmark::State& state, const char* kind) {
    Setup& s = setup();
    if (!s.script) {
        state.SkipWithError("the engine did not load");
        return;
    }
    s.script->load((s.dir / (std::string(kind) + ".xml")).string());
    // A warm-up run outside the loop, so only steady-state runs are timed.
    s.script->run();  // the module process starts outside the timing
    long delivered = 0;
    for (auto _ : state) {
        events = 0;
        s.script->run();
        delivered += events.load();
        // delivered is added before the check, so a failing iteration's partial count is still in
        // the total.
        if (events.load() != RUNS * EVENTS) {
            state.SkipWithError("not every event was delivered");
            break;
        }
    }
    // kIsRate divides by elapsed time; e.g. five iterations of 20,000 events give 100,000 events
    // over the loop's time.
    state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}

void BM_ScriptedEvents(benchmark::State& state) { runEvents(state, "events"); }
void BM_ModuleEvents(benchmark::State& state) { runEvents(state, "FaultTest"); }
BENCHMARK(BM_ScriptedEvents)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ModuleEvents)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Starts a program with a socket on descriptor 3, as the engine does; waits for its first message
// when it is a module, then for its end.
void spawnAndWait(benchmark::State& state, const std::string& program, bool module) {
    for (auto _ : state) {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the copy, so descriptor 3 survives the exec while the
        // original socket ends close in the child.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01, 0);
        // Order matters: stderr becomes a copy of descriptor 1 only after descriptor 1 has been
        // reopened on /dev/null.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string folder = fs::path(program).parent_path().string();
        // A glibc extension; the child starts in the program's own folder.
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        // The last argument names descriptor 3 as the socket to the parent.
        std::string a0 = program, a1 = "-Dvntr.log.folder=/tmp", a2 = "3";
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        pid_t pid = -1;
        int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            state.SkipWithError("spawn failed");
            ::close(fds[0]);
            break;
        }
        if (module) {
            std::string payload;
            if (!vntr::modproto::readFrame(fds[0], payload) || payload[0] != vntr::modproto::REGISTER) {
                state.SkipWithError("no registration");
            }
            // Timing pauses once registration arrives, so QUIT, the wait and the close are not
            // measured for modules; /bin/true has its wait timed instead.
            state.PauseTiming();
            vntr::modproto::sendFrame(fds[0], vntr::modproto::Writer(vntr::modproto::QUIT).frame());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fds[0]);
        if (module) state.ResumeTiming();
    }
}

void BM_ModuleStartToRegistration(benchmark::State& state) { spawnAndWait(state, moduleProgram.string(), true); }
void BM_SpawnAndWaitBinTrue(benchmark::State& state) { spawnAndWait(state, "/bin/true", false); }
// Twenty iterations per repetition, five repetitions, only mean, median and deviation reported.
BENCHMARK(BM_ModuleStartToRegistration)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SpawnAndWaitBinTrue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
