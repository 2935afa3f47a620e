// The pattern test's work on the simulated display: colour-fill a surface, copy it to system
// memory, compare it with the pattern. Beside it memcpy of the same number of bytes; the pattern
// test should reach at least half of memcpy's rate.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VideoMemoryMath.h"
#include "BenchSurfaces.h"
#include "vntr/videomemory/SimulatedDisplay.h"

using namespace vntr::videomemory;

namespace {

// At 32 bits, one surface is 2048 × 1024 × 4 = 8,388,608 bytes; at 16 bits it is half that.
constexpr DWORD kWidth = 2048, kHeight = 1024;

IDirectDrawSurface* make(IDirectDraw* dd, DWORD bits, DWORD caps) {
    return benchhelp::makeSurface(dd, kWidth, kHeight, bits, caps);
}

void PatternTest(benchmark::State& state) {
    const DWORD bits = static_cast<DWORD>(state.range(0));
    // The mode's depth follows the benchmark argument, 16 or 32.
    SimulatedDisplay display(DisplayConfig::parse("device b none B\nmode 640 480 " + std::to_string(bits) +
                                                      "\nwidesurfaces yes\nlocalmemory 67108864\n",
                                                  "bench"));
    // The display is installed before DirectDrawCreate so that the interface runs on it, and it is
    // uninstalled at the end because display is local.
    installBackend(&display);
    IDirectDraw* dd = nullptr;
    DirectDrawCreate(nullptr, &dd, nullptr);
    dd->SetCooperativeLevel(reinterpret_cast<HWND>(1), 17);
    IDirectDrawSurface* surface = make(dd, bits, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);
    IDirectDrawSurface* copy = make(dd, bits, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
    const auto& patterns = vntmodule::testPatterns();
    size_t next = 0;
    const uint64_t bytes = uint64_t(kWidth) * kHeight * (bits / 8);
    for (auto _ : state) {
        // Patterns cycle by iteration and are masked to the surface depth before the fill.
        const uint32_t expected = patterns[next++ % patterns.size()] & vntmodule::patternMask(bits);
        DDBLTFX fx;
        fx.dwSize = DDBLTFX_SIZE;
        fx.dwFillColor = expected;
        // The fill is queued asynchronously, and the copy below waits for it through DDBLT_WAIT.
        surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_ASYNC, &fx);
        DDBLTFX none;
        none.dwSize = DDBLTFX_SIZE;
        copy->Blt(nullptr, surface, nullptr, DDBLT_WAIT, &none);
        DDSURFACEDESC locked;
        locked.dwSize = DDSURFACEDESC_SIZE;
        // The comparison reads the system-memory copy through its lock and steps rows by lPitch.
        copy->Lock(nullptr, &locked, DDLOCK_READONLY, nullptr);
        uint32_t found = 0;
        benchmark::DoNotOptimize(vntmodule::findFirstDifference(static_cast<uint8_t*>(locked.lpSurface), locked.lPitch,
                                                                kWidth, kHeight, bits / 8, expected, &found));
        copy->Unlock(nullptr);
    }
    // One surface's bytes are counted per iteration, the same count Memcpy reports, so the two
    // rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    copy->Release();
    surface->Release();
    dd->Release();
    installBackend(nullptr);
}

// The same surface bytes moved three times (fill, copy, compare) with memcpy.
void Memcpy(benchmark::State& state) {
    // The byte count matches one PatternTest surface at the same depth.
    const uint64_t bytes = uint64_t(kWidth) * kHeight * (state.range(0) / 8);
    std::vector<uint8_t> a(bytes, 1), b(bytes), c(bytes);
    for (auto _ : state) {
        // Three copies in a ring stand in for fill, copy and compare, and ClobberMemory keeps them
        // from being dropped.
        std::memcpy(b.data(), a.data(), bytes);
        std::memcpy(c.data(), b.data(), bytes);
        std::memcpy(a.data(), c.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

}  // namespace

BENCHMARK(PatternTest)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
