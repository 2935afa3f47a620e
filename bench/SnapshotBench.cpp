// The snapshot tool on a generated machine of 2,000 devices whose baseline differs by 1,000 added
// and 1,000 removed devices, side by side in one run:
// - profileSystem (profiling, the two device walks, the summary walk, the bookkeeping) against the
//   engine's own share alone (pelgrabind::profiling and the three walks);
// - the page's createComposite for the 2,000 listed devices with the shipped filter, offscreen,
//   against building 2,000 plain labels directly in Qt;
// - the peak memory of a silent "-r" run of the program on the sample machine (as root).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "EngineCall.h"
#include "pelgrabind/Pelgrabind.h"
#include "runtime/Installation.h"
#include "runtime/Msg.h"
#include "runtime/Settings.h"
#include "runtime/WindowsRegistry.h"
#include "snapshot/SysInfoSnapShot.h"
#include "snapshot/windows/SnapshotWindows.h"
#include "snapshot/windows/SysInfoSnapShotPage.h"

namespace fs = std::filesystem;
using namespace vntrinc;

namespace {

// The install tree supplies the engine library and, for the silent run, the program and its sample
// machine.
const fs::path install = VNTR_INSTALL_TREE_DEFAULT;
// One working folder per process holds the machines, the registry stores, the logs and the
// profiles.
const fs::path work = fs::temp_directory_path() / ("vntr-snapshot-bench-" + std::to_string(::getpid()));
// The tool's registry key; its ProfilePath value names the folder that profiles go to.
const std::string TOOL = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Snapshot";

// Devices first..first+count-1, each with its own bus path, of the filter's types.
std::string machine(int first, int count) {
    // Types cycle by index, so device 7 is a HardDrive and device 1000 a NetworkCard.
    const char* types[] = {"NetworkCard", "HardDrive", "VideoCard", "SoundCard", "USBController"};
    // All generated devices sit inside one System root, which the final return closes.
    std::string xml = "<machine name=\"generated\">\n<device guid=\"sys\" type=\"System\" name=\"Bench\" hwLocator=\"ROOT\">"
                      "<property key=\"Model\" value=\"B-1\"/>\n";
    for (int i = first; i < first + count; ++i) {
        std::string id = std::to_string(i);
        const char* type = types[i % 5];
        // Names, bus paths and property values all carry the index, so one index describes the
        // same device in both machines.
        xml += "<device guid=\"d" + id + "\" type=\"" + type + "\" name=\"Device " + id + "\" description=\"Generated\" hwLocator=\"pci:0000:" + id + "\">";
        xml += "<property key=\"DriverVersion\" name=\"Driver Version\" value=\"1." + id + "\"/>";
        xml += "<property key=\"MACAddress\" name=\"MAC Address\" value=\"00:00:" + id + "\"/>";
        xml += "<property key=\"Capacity\" name=\"Capacity\" value=\"" + id + "\"/>";
        xml += "</device>\n";
    }
    return xml + "</device>\n</machine>\n";
}

// Setup is built once, on the first setup() call, so only the first benchmark to run pays for
// profiling both machines.
struct Setup {
    fs::path profiles = work / "profiles";
    fs::path baselineMachine = work / "baseline.xml";
    fs::path currentMachine = work / "current.xml";
    Setup() {
        fs::create_directories(work);
        // The baseline has devices 0 to 1999 and the current machine 1000 to 2999: 1000 to 1999
        // are in both, 2000 to 2999 are added and 0 to 999 are removed.
        std::ofstream(baselineMachine) << machine(0, 2000);
        std::ofstream(currentMachine) << machine(1000, 2000);
        // The folder, the registry store and the log settings come before Msg::initialise and the
        // registry write below.
        Installation::setFolder(install);
        Settings::set("vntrinc.registry.store", (work / "registry.xml").string());
        Settings::set("vntrinc.log.output", work.string());
        Settings::set("vntrinc.logger", "none");
        Msg::initialise();
        // The profile folder is written before the library loads and before any profiling.
        WindowsRegistry::setStringValue(TOOL, "ProfilePath", profiles.string());
        SysInfoSnapShot::loadVNTLibrary();
        ::setenv("VNTR_MACHINE", baselineMachine.c_str(), 1);
        // The first profile is taken on the baseline machine. Aborting on failure stops the whole
        // run instead of timing a missing comparison.
        if (!SysInfoSnapShot::getInstance().profileSystem()) std::abort();
        ::setenv("VNTR_MACHINE", currentMachine.c_str(), 1);
        // A comparison: the page lists 1,000 added and 1,000 removed devices.
        if (!SysInfoSnapShot::getInstance().profileSystem()) std::abort();
    }
    ~Setup() { fs::remove_all(work); }
};

// Every benchmark calls this first, so the comparison exists whichever benchmark the filter
// selects.
Setup& setup() {
    static Setup s;
    return s;
}

void BM_ProfileSystem(benchmark::State& state) {
    setup();
    SysInfoSnapShot& s = SysInfoSnapShot::getInstance();
    for (auto _ : state) {
        // Each iteration profiles the current machine against the same baseline again; a failure
        // marks the benchmark, but the loop goes on.
        if (!s.profileSystem()) state.SkipWithError("profiling failed");
        // These counters are set every iteration, and both read 1,000 when the comparison holds.
        state.counters["added"] = static_cast<double>(s.getProfiledNewDevices()->size());
        state.counters["removed"] = static_cast<double>(s.getProfiledRemovedDevices()->size());
    }
}

void BM_EngineShareAlone(benchmark::State& state) {
    setup();
    SysInfoSnapShot& s = SysInfoSnapShot::getInstance();
    // The baseline and the folder are read once, outside the timing, from the state Setup left.
    std::string baseline = s.getRegistryChecker().getBaseLineProfileNameAndPath();
    std::string folder = s.getRegistryChecker().getProfilePath();
    for (auto _ : state) {
        // New references are made each iteration, since profiling fills current and error.
        auto current = std::make_shared<VntStringReference>("");
        auto error = std::make_shared<VntStringReference>("");
        auto base = std::make_shared<VntStringReference>(baseline);
        if (!pelgrabind::profiling(current, error, base, s.getProfileFilter(), folder, true)) state.SkipWithError("failed");
        size_t n = 0;
        // The first two walks count new and missing devices together; the third reads each
        // device's type, and DoNotOptimize keeps those reads.
        for (auto d = pelgrabind::firstNewDevice(pelgrabind::DeviceCapability::ALL()); d; d = pelgrabind::nextNewDevice()) ++n;
        for (auto d = pelgrabind::firstMissingDevice(pelgrabind::DeviceCapability::ALL()); d; d = pelgrabind::nextMissingDevice()) ++n;
        for (auto d = pelgrabind::firstDevice(""); d; d = pelgrabind::nextDevice()) benchmark::DoNotOptimize(d->deviceType());
        benchmark::DoNotOptimize(n);
        state.PauseTiming();
        // The file named by current is deleted outside the timing, so profiles don't pile up
        // across iterations.
        fs::remove(current->toString());
        state.ResumeTiming();
    }
}

void BM_PageCreateComposite(benchmark::State& state) {
    setup();
    SysInfoSnapShot& s = SysInfoSnapShot::getInstance();
    // The mode is set before any page is built.
    s.setMode(SnapShotModeEnum::STAND_ALONE_MODE);
    for (auto _ : state) {
        // The parent is on the heap so that the untimed delete below tears down the page's widgets
        // together with it.
        auto* parent = new QWidget;
        SnapshotGrid::setGrid(parent, 1);
        SysInfoSnapShotPage page(s);
        page.createComposite(parent);
        // Tearing the widgets down is not part of building the page.
        state.PauseTiming();
        delete parent;
        // This handles the events posted while deleting, so they don't run inside the next timed
        // iteration.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_PlainLabels(benchmark::State& state) {
    for (auto _ : state) {
        auto* parent = new QWidget;
        auto* grid = new QGridLayout(parent);
        // Each label is a child of parent in its own row of one column, one label per listed
        // device.
        for (int i = 0; i < 2000; ++i) grid->addWidget(new QLabel(QString("Device %1").arg(i), parent), i, 0);
        // Activating the layout here makes the plain build do its layout work within the timed
        // part.
        grid->activate();
        state.PauseTiming();
        delete parent;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// The peak resident memory of one silent "-r" start on the sample machine, in MB.
void BM_SilentRunPeakMemory(benchmark::State& state) {
    // Only root runs this benchmark; any other user skips it.
    if (::geteuid() != 0) {
        state.SkipWithError("needs root");
        return;
    }
    for (auto _ : state) {
        // A new store each iteration gives the child a profile folder, a run count of 3 and the
        // completed-setup value.
        fs::path store = work / "silent-registry.xml";
        std::ofstream(store) << "<?xml version=\"1.0\"?>\n<registry version=\"1\">\n  <key path=\"" << TOOL
                             << "\">\n    <string name=\"ProfilePath\" value=\"" << (work / "silent").string()
                             << "\"/>\n    <integer name=\"RunCount\" value=\"3\"/>\n  </key>\n"
                                "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Setup\">\n"
                                "    <integer name=\"OOBEComplete\" value=\"1\"/>\n  </key>\n</registry>\n";
        pid_t pid = ::fork();
        // The child sets the sample machine and starts the program with the store and log folder
        // as -D settings and "-r". If execl fails, it leaves with 127 instead of running on
        // through the benchmark code.
        if (pid == 0) {
            ::setenv("VNTR_MACHINE", (install / "Machines/sample-machine.xml").c_str(), 1);
            std::string storeArg = "-Dvntrinc.registry.store=" + store.string();
            std::string logArg = "-Dvntrinc.log.output=" + work.string();
            std::string program = (install / "vntr5qelw32").string();
            ::execl(program.c_str(), program.c_str(), storeArg.c_str(), logArg.c_str(), "-r", nullptr);
            ::_exit(127);
        }
        // The child must be reaped first, since RUSAGE_CHILDREN covers only children that have
        // been waited for.
        int status = 0;
        ::waitpid(pid, &status, 0);
        rusage usage{};
        ::getrusage(RUSAGE_CHILDREN, &usage);
        // The value is -1 when the child did not exit normally, such as when a signal killed it.
        state.counters["exit"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // On Linux, ru_maxrss is the largest resident size among reaped children in kilobytes, so
        // dividing by 1024 gives MB.
        state.counters["peakMB"] = usage.ru_maxrss / 1024.0;
    }
}

}  // namespace

BENCHMARK(BM_ProfileSystem)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EngineShareAlone)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PageCreateComposite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainLabels)->Unit(benchmark::kMillisecond)->Iterations(5);
// There is one iteration only, since each iteration starts the whole program.
BENCHMARK(BM_SilentRunPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt sees only the program name, and the benchmark flags are left for benchmark::Initialize.
    int qargc = 1;
    QApplication app(qargc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // std::_Exit ends the process without destroying app or the static Setup, so no Qt or engine
    // teardown runs at exit.
    std::_Exit(0);
}
