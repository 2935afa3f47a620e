// Building the storage page for 500 devices of a generated machine (the shape EngineWalkBench
// generates: controllers with hard drives below them, 20 properties and two tests each), and the
// system script's confirmation page on the sample machine (run with --sample). Anchor in the same
// run: the machine model's devices of the group with each device's display name. Offscreen. Goal:
// the 500-device page within 1 s.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLayout>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "AbstractDevicePage.h"
#include "PageFactory.h"
#include "PageHost.h"
#include "PageType.h"
#include "TestConfirmationPage.h"
#include "engine/DiagnosticAgent.h"
#include "engine/HardwareDeviceGroupEnum.h"
#include "engine/Machine.h"
#include "runtime/Exceptions.h"
#include "runtime/Installation.h"
#include "runtime/Msg.h"
#include "runtime/Settings.h"
#include "scripts/FileScriptType.h"
#include "scripts/ScriptFactory.h"
#include "widgets/UiThread.h"

namespace fs = std::filesystem;
using namespace vntrinc;

namespace {

constexpr int CONTROLLERS = 25;
constexpr int DEVICES_PER_CONTROLLER = 19;  // 25 controllers + 475 drives below them
// 25 controllers, each with 19 drives, make 25 * (19 + 1) = 500 storage devices; BM_StoragePage
// checks this count.
constexpr int PROPERTIES = 20;

// Builds the machine XML. Each controller tag is left open so that its 19 drives nest inside it,
// and it is closed after them. Every device carries 20 properties and references to tests T1 and
// T2.
std::string generatedMachine() {
    std::string xml = "<machine name=\"generated\">\n<module guid=\"gen\" name=\"Generated\" capabilities=\"HardDrive\"/>\n"
                      "<test guid=\"T1\" module=\"gen\" key=\"one\" name=\"One\"/>\n"
                      "<test guid=\"T2\" module=\"gen\" key=\"two\" name=\"Two\"/>\n";
    auto device = [&](const std::string& guid, const char* type, bool close) {
        xml += "<device guid=\"" + guid + "\" type=\"" + type + "\" capabilities=\"" + type + "|PCI\" name=\"Device " + guid +
               "\" hwLocator=\"PCI\\VEN_1&amp;DEV_" + guid + "\">";
        for (int p = 0; p < PROPERTIES; ++p)
            xml += "<property key=\"Key" + std::to_string(p) + "\" categories=\"SysInfo|Tier1\" value=\"value " +
                   std::to_string(p) + "\"/>";
        xml += "<test ref=\"T1\"/><test ref=\"T2\"/>";
        // Drives close themselves; a controller relies on the closing tag that follows its drives.
        if (close) xml += "</device>\n";
    };
    for (int c = 0; c < CONTROLLERS; ++c) {
        device("C" + std::to_string(c), "MassStorageController", false);
        for (int d = 0; d < DEVICES_PER_CONTROLLER; ++d) device("C" + std::to_string(c) + "D" + std::to_string(d), "HardDrive", true);
        xml += "</device>\n";
    }
    return xml + "</machine>\n";
}

// Set by --sample in main; it chooses both the machine file and the page benchmark that is
// registered.
bool sample = false;

// The pages without the main window: the engine agent, and links that do nothing when pressed.
class BenchHost final : public PageHost {
public:
    // No shell window. Pages get the singleton agent; getPageFactory throws
    // UnsupportedOperationException. Navigation, status and every listener hook do nothing, so the
    // links stay inert.
    QMainWindow* getShell() const override { return nullptr; }
    DiagnosticAgent& getDiagnosticAgent() override { return DiagnosticAgent::getInstance(); }
    PageFactory& getPageFactory() override { throw UnsupportedOperationException("no page factory"); }
    void addPage(const std::shared_ptr<Page>&, const PageType*) override {}
    void showPage(const PageType&) override {}
    void setStatus(const QString&) override {}
    const PageType& getCurrentPage() const override { return PageType::MAIN_PAGE; }
    const PageType& getLastDevicePageType() const override { return PageType::MAIN_PAGE; }
    void setShowPageListener(QWidget*, const PageType&) override {}
    void createTestConfirmationListener(QWidget*, std::shared_ptr<IScriptType>, const CursorManager*) override {}
    void createDeviceInformationListener(QWidget*, std::shared_ptr<omrelbind::Device>, const CursorManager*) override {}
    void setToolListener(QWidget*, const std::vector<std::string>&) override {}
    void setHelpAndSupportListener(QWidget*, const std::string&) override {}
    void setLogLinkListener(QWidget*, const std::vector<std::shared_ptr<ITestMessageEvent>>&) override {}
};

// Fetches the storage group and sums its display-caption lengths on each iteration. bytes grows
// across iterations, while devices holds the last group size.
void BM_AnchorGroupDevicesWithNames(benchmark::State& state) {
    Machine& machine = DiagnosticAgent::getInstance().getMachine();
    size_t bytes = 0, devices = 0;
    for (auto _ : state) {
        auto group = machine.getHardwareDevices(HardwareDeviceGroupEnum::STORAGE_GROUP);
        devices = group->size();
        for (const auto& d : *group) bytes += d->getDisplayCaption().size();
    }
    // Keeps the sum live, so the caption reads cannot be dropped as unused.
    benchmark::DoNotOptimize(bytes);
    state.counters["devices"] = double(devices);
}

void BM_StoragePage(benchmark::State& state) {
    // The page object is fetched once. Each iteration builds its widgets into a fresh 1000 x 800
    // parent, and the parent and its children are destroyed at the end of the iteration.
    auto page = DevicePage::getInstance(PageType::STORAGE_PAGE, HardwareDeviceGroupEnum::STORAGE_GROUP);
    size_t devices = 0;
    for (auto _ : state) {
        QWidget parent;
        parent.resize(1000, 800);
        page->createComposite(&parent);
        // Forces the layout to be computed now, so the timing includes layout work that would
        // otherwise wait for an event.
        parent.layout()->activate();
        devices = page->getEnumeratedHardwareDevices().size();
    }
    // Guards against measuring the wrong machine; for example, --sample with this benchmark, or a
    // changed generator.
    if (devices != size_t(CONTROLLERS * (DEVICES_PER_CONTROLLER + 1))) state.SkipWithError("not 500 storage devices");
    state.counters["devices"] = double(devices);
}

void BM_SystemConfirmationPage(benchmark::State& state) {
    // The system script is made once outside the loop, and only the confirmation page is rebuilt
    // on each iteration.
    auto system = std::make_shared<FileScriptType>(ScriptFactory::SYSTEM_SCRIPT(), &DiagnosticAgent::getInstance());
    for (auto _ : state) {
        auto page = TestConfirmationPage::getInstance(system);
        QWidget parent;
        parent.resize(1000, 800);
        page->createComposite(&parent);
        parent.layout()->activate();
    }
}

}  // namespace

// Removes --sample from argv before benchmark::Initialize sees the arguments.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--sample") == 0) {
            sample = true;
            // Shifts the later arguments down by one. For "prog --sample x", argv becomes "prog x"
            // and argc drops from 3 to 2.
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("VNTR_ENGINE_DELAYS", "skip", 1);
    // Scripts and the registry come from the install tree and are copied into a per-process work
    // folder. The registry store set below points at the copy.
    const fs::path install = VNTR_INSTALL_TREE_DEFAULT;
    const fs::path work = fs::temp_directory_path() / ("vntr-page-bench-" + std::to_string(::getpid()));
    fs::create_directories(work / "scripts");
    for (const char* name : {"system.xml", "motherboard.xml", "test.xml"})
        fs::copy_file(install / "scripts" / name, work / "scripts" / name, fs::copy_options::overwrite_existing);
    fs::copy_file(install / "registry.xml", work / "registry.xml", fs::copy_options::overwrite_existing);
    if (sample) {
        ::setenv("VNTR_MACHINE", (install / "Machines/sample-machine.xml").c_str(), 1);
    } else {
        std::ofstream(work / "machine.xml") << generatedMachine();
        ::setenv("VNTR_MACHINE", (work / "machine.xml").c_str(), 1);
    }
    // Settings are in place before the installation folder, the application and the messages are
    // set up.
    Settings::set("vntrinc.logger", "none");
    Settings::set("vntrinc.customer", "linux");
    Settings::set("vntrinc.language", "en");
    Settings::set("vntrinc.registry.store", (work / "registry.xml").string());
    Settings::set("vntrinc.script.path", work.string());
    Installation::setFolder(install);
    auto app = Ui::createApplication(argc, argv);
    // Static, so the installed pointer stays valid until _Exit.
    static BenchHost host;
    PageHost::install(&host);
    Msg::initialise();
    // Hardware is enumerated once before the benchmarks are registered, so the timings cover only
    // the group reads and the pages.
    DiagnosticAgent::getInstance().getMachine().enumerateHardware();
    benchmark::RegisterBenchmark("AnchorGroupDevicesWithNames", BM_AnchorGroupDevicesWithNames)->Unit(benchmark::kMillisecond);
    if (sample)
        benchmark::RegisterBenchmark("SystemConfirmationPage", BM_SystemConfirmationPage)->Unit(benchmark::kMillisecond);
    else
        benchmark::RegisterBenchmark("StoragePage500", BM_StoragePage)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Scripts are deleted before their folder is removed.
    ScriptFactory::deleteScripts();
    std::error_code ec;
    fs::remove_all(work, ec);
    // _Exit runs no atexit handlers or static destructors and does not flush stdio, so the report
    // must be flushed here.
    std::fflush(nullptr);
    std::_Exit(0);
}
