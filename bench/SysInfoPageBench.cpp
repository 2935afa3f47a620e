// The system information report (SystemInformationPage2::createComposite, offscreen):
// - on the sample machine with the shipped sysinfo.xml (goal: under 200 ms);
// - on a generated machine of 2,000 devices with 20 properties each (the shape of
//   EngineWalkBench's machine, below a System root) with a sysinfo.xml whose section selects
//   every key; its anchor in the same run is the walk of the same devices and properties through
//   the binding (as EngineWalkBench reads them).
// The parser reads sysinfo.xml once per process, so each machine runs in its own child process.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Device.h"
#include "DeviceCapability.h"
#include "DeviceProperty.h"
#include "EngineCall.h"
#include "Omrelbind.h"
#include "PropertyCategory.h"
#include "SystemInformationPage2.h"
#include "Test.h"
#include "Value.h"
#include "engine/DiagnosticAgent.h"
#include "engine/Machine.h"
#include "runtime/Installation.h"
#include "runtime/Msg.h"
#include "runtime/Settings.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"

namespace fs = std::filesystem;
using namespace vntrinc;

namespace {

// The install tree supplies the shipped files and the sample machine; the engine library is loaded
// from here for both machines.
const fs::path install = VNTR_INSTALL_TREE_DEFAULT;
// A folder for each process holds the generated installation, and main removes it after the
// benchmarks.
const fs::path work = fs::temp_directory_path() / ("vntr-sysinfo-bench-" + std::to_string(::getpid()));

// 100 controllers holding 19 drives each make 100 + 1,900 = 2,000 devices, and with PROPERTIES per
// device, 40,000 properties.
constexpr int CONTROLLERS = 100;
constexpr int DEVICES_PER_CONTROLLER = 19;
constexpr int PROPERTIES = 20;

std::string generatedMachine() {
    // Categories cycle by property index, so Key7 gets SysInfo|Tier2 and Key4 gets Tier3|Volatile.
    const char* categories[] = {"SysInfo|Tier1", "SysInfo|Tier2", "ID|Key", "SysInfo|Summary|Tier1", "Tier3|Volatile"};
    std::string xml = "<machine name=\"generated\">\n<module guid=\"gen\" name=\"Generated\" capabilities=\"HardDrive\"/>\n"
                      "<test guid=\"T1\" module=\"gen\" key=\"one\" name=\"One\"/><test guid=\"T2\" module=\"gen\" key=\"two\" name=\"Two\"/>\n"
                      "<device guid=\"sys\" type=\"System\" name=\"Bench\">\n";
    // With close false the device stays open, so the drives written after it become its children,
    // and the caller closes it.
    auto device = [&](const std::string& guid, const char* type, bool close) {
        xml += "<device guid=\"" + guid + "\" type=\"" + type + "\" capabilities=\"" + type + "|PCI\" name=\"Device " + guid + "\">";
        for (int p = 0; p < PROPERTIES; ++p)
            xml += "<property key=\"Key" + std::to_string(p) + "\" categories=\"" + categories[p % 5] + "\" value=\"value " +
                   std::to_string(p) + "\"/>";
        // Each device references both tests.
        xml += "<test ref=\"T1\"/><test ref=\"T2\"/>";
        if (close) xml += "</device>\n";
    };
    for (int c = 0; c < CONTROLLERS; ++c) {
        device("C" + std::to_string(c), "MassStorageController", false);
        for (int d = 0; d < DEVICES_PER_CONTROLLER; ++d) device("C" + std::to_string(c) + "D" + std::to_string(d), "HardDrive", true);
        // This closes the controller once its 19 drives are inside it.
        xml += "</device>\n";
    }
    // The first closing tag ends the System root.
    return xml + "</device>\n</machine>\n";
}

std::string generatedSysinfo() {
    std::string keys;
    for (int p = 0; p < PROPERTIES; ++p) keys += "<property key=\"Key" + std::to_string(p) + "\" value=\"true\"/>";
    // There is one section, which selects every key on the controller and again on its nested
    // HardDrive, so every device contributes all its properties.
    return "<sysinfo><section title=\"SysInfoSection.storage\" image=\"harddrive.jpg\"><device deviceType=\"MassStorageController\">" +
           keys + "<device deviceType=\"HardDrive\">" + keys + "</device></device></section></sysinfo>\n";
}

// An installation of our own: the shipped one's files, with the generated sysinfo.xml.
void stageGenerated() {
    fs::create_directories(work);
    // The shipped folders are copied first, so the sysinfo.xml written next replaces the copied
    // one.
    for (const char* dir : {"Configuration", "Resources", "Images", "Logging"})
        fs::copy(install / dir, work / dir, fs::copy_options::recursive);
    std::ofstream(work / "Configuration/sysinfo.xml", std::ios::trunc) << generatedSysinfo();
    std::ofstream(work / "generated.xml") << generatedMachine();
    ::setenv("VNTR_MACHINE", (work / "generated.xml").c_str(), 1);
    Installation::setFolder(work);
}

void start(bool generated) {
    // Both settings are made before the engine library loads and before Msg::initialise.
    Settings::set("vntrinc.logger", "none");
    Settings::set("vntrinc.registry.store", (work / "registry.xml").string());
    if (generated) {
        stageGenerated();
    } else {
        Installation::setFolder(install);
        ::setenv("VNTR_MACHINE", (install / "Machines/sample-machine.xml").c_str(), 1);
    }
    ::setenv("VNTR_ENGINE_DELAYS", "skip", 1);
    // On failure, the child prints the error and exits with 1, which the parent process counts as
    // a failure.
    std::string error = bindings::loadEngineLibrary((install / "libOmrelBind.so").string());
    if (!error.empty()) {
        std::cerr << error << "\n";
        std::exit(1);
    }
    Msg::initialise();
    // Enumeration reads the machine named by VNTR_MACHINE, so it comes after both branches above
    // set it.
    DiagnosticAgent::getInstance().getMachine().enumerateHardware();
}

void report(benchmark::State& state) {
    // The same page instance builds into a new parent on each iteration.
    auto page = SystemInformationPage2::getInstance();
    size_t widgets = 0;
    for (auto _ : state) {
        // The parent is on the stack, so it and every widget built under it are destroyed at the
        // end of each iteration, inside the timed loop.
        QWidget parent;
        WidgetFactory::setBackgroundColor(&parent, WidgetFactory::ColorType::PRIMARY.getColor());
        page->createComposite(&parent);
        // The work the window's event loop does next (layout requests, the children's show
        // calls); left queued, every deletion would search the whole queue.
        QCoreApplication::sendPostedEvents();
        // This counts every widget below the parent, and only the last iteration's count is
        // reported.
        widgets = parent.findChildren<QWidget*>().size();
    }
    state.counters["widgets"] = static_cast<double>(widgets);
}

// Both report benchmarks share one body, and which machine they see depends on which child process
// runs them.
void BM_ReportSampleMachine(benchmark::State& state) { report(state); }

void BM_ReportGeneratedMachine(benchmark::State& state) { report(state); }

// The anchor: the same devices and properties read through the binding.
void BM_AnchorWalkGeneratedMachine(benchmark::State& state) {
    auto all = omrelbind::PropertyCategory::ALL();
    size_t devices = 0, properties = 0, bytes = 0;
    for (auto _ : state) {
        // devices and properties are reset each pass so they report one walk; bytes grows over all
        // passes and only keeps the reads in use.
        devices = properties = 0;
        for (auto d = omrelbind::firstDeviceEx(); d; d = omrelbind::nextDevice()) {
            ++devices;
            bytes += d->name().size() + d->guid().size() + d->deviceType()->toString().size() +
                     d->capabilities()->toString().size();
            // The walk takes properties of every category, as the generated sysinfo.xml selects
            // every key.
            for (auto p = d->firstProperty(all); p; p = d->nextProperty()) {
                ++properties;
                bytes += p->key().size() + p->localizedName().size() + p->value()->toString().size();
            }
            for (auto t = d->firstTest(); t; t = d->nextTest()) bytes += t->guid().size();
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["devices"] = static_cast<double>(devices);
    state.counters["properties"] = static_cast<double>(properties);
}

// Runs this program again for one machine's benchmarks.
int runChild(const char* self, const std::string& filter, std::vector<std::string> args) {
    // The child's argv is this program's name, then the caller's other arguments, then one filter.
    args.insert(args.begin(), self);
    args.push_back("--benchmark_filter=" + filter);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that didn't exit normally counts as failure 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

BENCHMARK(BM_ReportSampleMachine)->Unit(benchmark::kMillisecond);
// The generated report gets a minimum time of 2 seconds.
BENCHMARK(BM_ReportGeneratedMachine)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AnchorWalkGeneratedMachine)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    std::string filter;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // 19 is the length of "--benchmark_filter=", so filter holds what follows it.
        if (a.rfind("--benchmark_filter=", 0) == 0)
            filter = a.substr(19);
        else
            rest.push_back(a);
    }
    // Without a filter, this process only starts the two children, one per machine, and ORs their
    // exit codes, so either failure makes the result non-zero.
    if (filter.empty()) {
        int failed = runChild(argv[0], "Sample", rest);
        failed |= runChild(argv[0], "Generated", rest);
        return failed;
    }
    // A platform already chosen in the environment is kept; otherwise offscreen is set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Initialize removes the flags it knows from argv, so the application built next sees only the
    // rest.
    benchmark::Initialize(&argc, argv);
    auto app = Ui::createApplication(argc, argv);
    // Any filter containing Generated stages the generated machine; any other filter uses the
    // sample machine.
    start(filter.find("Generated") != std::string::npos);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(work);
    return 0;
}
