// The DVD-RAM module's SurfaceScanTest through the engine over a 256 MiB emulated disc (image
// fully written, page cache warm, no injected waits) beside dd reading the same image with the
// test's transfer size, in the same run. Both report bytes per second.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "DeviceCapability.h"
#include "EngineCall.h"
#include "Omrelbind.h"
#include "Script.h"
#include "ScriptObservers.h"
#include "TestResult.h"
#include "TestRun.h"

namespace {

namespace fs = std::filesystem;
using namespace vntrinc::omrelbind;

constexpr uint64_t BLOCKS = 131072;  // 256 MiB of 2048-byte blocks
constexpr uint64_t BYTES = BLOCKS * 2048;
// 131072 blocks of 2048 bytes make 268,435,456 bytes (256 MiB). A 512 KiB transfer is 256 of those
// blocks, the size dd uses.
constexpr int TRANSFER_KIB = 512;    // the drive library's transfer: 256 blocks

using Quiet = benchhelp::QuietObservers;

// Fixture shared by both benchmarks. A non-empty error makes each of them skip.
struct Setup {
    fs::path dir;
    fs::path image;
    std::shared_ptr<Script> script;
    std::string error;
};

// True only when a first test run exists and its result reads "PASS".
bool passed(Setup& s) {
    auto run = s.script->firstTestRun();
    return run && run->result()->toString() == "PASS";
}

Setup& setup() {
    // The lambda runs on the first call only; later calls return the same Setup, which is never
    // deleted.
    static Setup* s = [] {
        auto* s = new Setup;
        using namespace vntrinc::bindings;
        // An empty string means the library loaded.
        std::string failed = loadEngineLibrary(std::string(VNTR_INSTALL_TREE_DEFAULT) + "/libOmrelBind.so");
        if (!failed.empty()) {
            s->error = failed;
            return s;
        }
        s->dir = fs::temp_directory_path() / ("vntr-dvdram-bench-" + std::to_string(::getpid()));
        fs::create_directories(s->dir / "drives");
        benchhelp::writeText(s->dir / "drive.xml", "<dvdramDrive blocks=\"" + std::to_string(BLOCKS) + "\"/>\n");
        // The machine has a single DVD-RAM device running SurfaceScanTest. Its DeviceNode points
        // at the drive description, and the module's drive and log folders lie inside the fixture
        // folder.
        benchhelp::writeText(s->dir / "machine.xml",
              "<machine name=\"bench\"><module guid=\"vntrdvdramdrive\" program=\"" VNTR_DVDRAM_MODULE_DIR
              "/vntrdvdramdrive\"><setting name=\"dvdram.driveFolder\" value=\"" + (s->dir / "drives").string() +
                  "\"/><setting name=\"vntr.log.folder\" value=\"" + s->dir.string() +
                  "\"/></module><test guid=\"scan\" module=\"vntrdvdramdrive\" key=\"SurfaceScanTest\"/>"
                  "<device guid=\"d\" type=\"Optical\" capabilities=\"DVDRAM\" hwLocator=\"IDE\\DVDRAM\\0\">"
                  "<property key=\"DeviceNode\" value=\"" + (s->dir / "drive.xml").string() +
                  "\"/><test ref=\"scan\"/></device></machine>");
        benchhelp::writeText(s->dir / "scan.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"scan.xml\">\n"
                                   "\t<testSet>\n\t\t<device capabilities=\"DVDRAM\" hwLocator=\"*\"/>\n"
                                   "\t\t\t<test key=\"SurfaceScanTest\"/>\n\t</testSet>\n</script>\n");
        ::setenv("VNTR_MACHINE", (s->dir / "machine.xml").c_str(), 1);
        openConnectionAndEnumerate(DeviceCapability::ALL(), true, ".", false);
        registerScriptObserver<Quiet>();
        registerTestRunObserver<Quiet>();
        s->script = Script::getInstance();
        s->script->load((s->dir / "scan.xml").string());
        // The first run starts the module and creates the image. The .img file in the drives
        // folder is then taken as the image; if there are several, the last one listed wins.
        s->script->run();  // starts the module and makes the image
        for (const auto& e : fs::directory_iterator(s->dir / "drives"))
            if (e.path().extension() == ".img") s->image = e.path();
        if (s->image.empty() || !passed(*s)) {
            s->error = "the first scan did not pass";
            return s;
        }
        // Every block written, so nothing reads a hole.
        std::string chunk(1 << 20, '\0');
        // A repeating byte pattern, byte i = (i * 131 + 7) mod 256; byte 1, for example, is 138.
        // It is written 256 times to cover the whole 256 MiB.
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
        // Opening with in and out leaves the file untruncated and overwrites it from the start.
        std::ofstream out(s->image, std::ios::in | std::ios::out | std::ios::binary);
        for (uint64_t done = 0; done < BYTES; done += chunk.size()) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        return s;
    }();
    return *s;
}

void BM_SurfaceScanTest(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // An untimed run, so the timed ones read from the page cache.
    s.script->run();  // warms the page cache
    for (auto _ : state) {
        s.script->run();
        if (!passed(s)) {
            state.SkipWithError("the scan did not pass");
            break;
        }
    }
    // Each iteration scans the whole image; 5 iterations count 5 * 256 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BYTES));
}

void BM_DdSameTransfer(benchmark::State& state) {
    Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // Same file as the scan reads, with bs=512k matching the test's transfer size; dd's progress
    // output is discarded.
    std::string command = "dd if=" + s.image.string() + " of=/dev/null bs=" + std::to_string(TRANSFER_KIB) + "k 2>/dev/null";
    // An untimed warm-up read.
    if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BYTES));
}

}  // namespace

// Real time is used because the reading happens in other processes. Each benchmark runs 3
// repetitions of 5 iterations, and only their aggregates are reported.
BENCHMARK(BM_SurfaceScanTest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_DdSameTransfer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stops the engine before the fixture folder it used is removed.
    stopEngine(".");
    std::error_code ec;
    if (!setup().dir.empty()) fs::remove_all(setup().dir, ec);
    return 0;
}
