// The live machine side by side with the system's own tools, in one run:
//  - a full detailed enumeration through the engine binding, every device's properties read once,
//    against `lshw -xml` and `hwinfo --all` (medians of 20 after one warm-up);
//  - the memory pattern test against memtester on the same buffer sizes (64 and 256 MiB), in
//    paired whole-process runs pinned to one processor (each pair: our test as a process of its
//    own, then memtester; the two alternate), the median of the pairs'
//    ratios of bytes written and verified per second of processor time, with their spread;
//  - the surface scan against dd iflag=direct on the same range and block size.
// Tools that are missing, and a block device that cannot be read, are skipped with the reason.
//
// live_machine_bench [device]         everything
// live_machine_bench --memory [pairs [MiB]]   the memory comparison alone (default 15 pairs, 64
//                                             and 256 MiB)

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "BuiltinTests.h"
#include "ScriptValues.h"
#include "Device.h"
#include "DeviceCapability.h"
#include "DeviceProperty.h"
#include "EngineCall.h"
#include "Omrelbind.h"
#include "PropertyCategory.h"
#include "Value.h"
#include "vntr/engine_abi.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vntrinc::omrelbind;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

bool have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Milliseconds of one run of a shell command, its output discarded; negative when it failed.
double timed(const std::string& command) {
    auto start = Clock::now();
    int rc = std::system((command + " >/dev/null 2>&1").c_str());
    double t = ms(Clock::now() - start);
    return rc == 0 ? t : -1;
}

// Processor time (user and system) of one run of a shell command and all it started, in
// milliseconds, its output discarded; negative when it failed. Unlike the wall time, a loaded
// machine's time slicing does not stretch it.
double processorTimed(const std::string& command) {
    auto cpu = [] {
        rusage u{};
        ::getrusage(RUSAGE_CHILDREN, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    };
    double before = cpu();
    int rc = std::system((command + " >/dev/null 2>&1").c_str());
    double t = cpu() - before;
    return rc == 0 ? t : -1;
}

double commandMedian(const std::string& command, int runs) {
    timed(command);  // warm-up
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        double x = timed(command);
        if (x < 0) return -1;
        t.push_back(x);
    }
    return median(t);
}

size_t walk() {
    openConnectionAndEnumerate(DeviceCapability::ALL(), true, ".", false);
    auto all = PropertyCategory::ALL();
    size_t bytes = 0;
    for (auto d = firstDeviceEx(); d; d = nextDevice()) {
        bytes += d->name().size() + d->guid().size() + d->hwLocator().size();
        for (auto p = d->firstProperty(all); p; p = d->nextProperty())
            bytes += p->key().size() + p->localizedName().size() + p->value()->toString().size();
    }
    stopEngine(".");
    return bytes;
}

// The processor both sides of a memory pair run on: the last this process may use.
int benchCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    int last = 0;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) last = i;
    return last;
}

std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

// Lowest and highest of values, as a fraction of their median off it: (max - min) / median.
double spread(const std::vector<double>& v) {
    if (v.empty()) return 0;
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return (*hi - *lo) / median(v);
}

// Our pattern test and memtester (mask 0x6500: Solid Bits, Checkerboard, Walking Ones and
// Walking Zeros, the patterns closest to ours, and the stuck-address test it always runs) on
// one buffer size, each a whole process pinned to one processor, the two alternating: a change
// of the machine's load reaches both sides alike, and each starts right after the other, never
// on memory its own previous run has just given back (which a virtual machine may hand out
// again faster than memory it has to fetch from the host). Each side's figure is its processor
// time, which other processes' turns on the same processor do not stretch.
void compareMemory(uint64_t buffer, int pairs) {
    std::string pin = "taskset -c " + std::to_string(benchCpu()) + " ";
    const bool memtester = have("memtester");
    std::vector<double> ours, theirs, ratios;
    for (int i = 0; i < pairs; ++i) {
        auto runOurs = [&] { return processorTimed(pin + self() + " --memory-run " + std::to_string(buffer)); };
        auto runTheirs = [&] {
            return memtester ? processorTimed(pin + "env MEMTESTER_TEST_MASK=0x6500 memtester " +
                                              std::to_string(buffer >> 20) + "M 1")
                             : -1;
        };
        double a = runOurs(), b = runTheirs();
        if (a < 0) {
            std::printf("memory pattern test: skipped, it failed\n");
            return;
        }
        ours.push_back(a);
        if (b < 0) continue;
        theirs.push_back(b);
        // 134 patterns of ours against memtester's 400 passes (64 + 64 + 128 + 128 + 16), each
        // writing the buffer once and reading it back once.
        ratios.push_back((134.0 / a) / (400.0 / b));
    }
    double t = median(ours);
    std::printf("memory pattern test, %llu MiB: median of %d %.0f ms processor time (spread %.0f %%), %.0f MiB/s written and verified\n",
                static_cast<unsigned long long>(buffer >> 20), pairs, t, 100 * spread(ours), 134.0 * (buffer >> 20) / (t / 1000));
    if (ratios.empty()) {
        std::printf("memtester: skipped, %s\n", memtester ? "it failed" : "not installed");
        return;
    }
    double m = median(theirs);
    std::printf("memtester, %llu MiB, mask 0x6500: median of %zu %.0f ms processor time (spread %.0f %%), %.0f MiB/s\n",
                static_cast<unsigned long long>(buffer >> 20), theirs.size(), m, 100 * spread(theirs),
                400.0 * (buffer >> 20) / (m / 1000));
    std::printf("memory, %llu MiB: ours is %.2f x memtester (median of %zu pairs of alternating runs; pairs from %.2f to %.2f, "
                "spread %.0f %%; goal at least 1.0 x)\n",
                static_cast<unsigned long long>(buffer >> 20), median(ratios), ratios.size(),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                100 * spread(ratios));
}

struct Host : vntr::live::TestHost {
    bool stopRequested() override { return false; }
    void percent(int32_t) override {}
    void progress(const std::string&) override {}
    void event(int32_t, const std::string& m) override { last = m; }
    std::string last;
};

// A block device cut to a range, for the scan.
struct Range : vntr::live::BlockDevice {
    std::unique_ptr<vntr::live::BlockDevice> inner;
    uint64_t bytes;
    uint64_t size() const override { return bytes; }
    int64_t read(uint64_t o, void* b, size_t n) override { return inner->read(o, b, n); }
};

}  // namespace

int main(int argc, char** argv) {
    ::unsetenv("VNTR_MACHINE");
    if (argc > 2 && std::string(argv[1]) == "--memory-run") {
        // One run of the memory pattern test as a process of its own.
        vntr::live::BuiltinEnvironment env;
        env.settings["live.memory.bufferBytes"] = argv[2];
        Host host;
        return vntr::live::runBuiltinTest("vntrmemory/MemoryPatternTest", {}, env, host) == vntr::engine::RESULT_PASS ? 0 : 1;
    }
    if (argc > 1 && std::string(argv[1]) == "--memory") {
        int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
        std::vector<uint64_t> sizes = {64, 256};
        if (argc > 3) sizes = {std::max<uint64_t>(1, std::strtoull(argv[3], nullptr, 10))};
        for (uint64_t mib : sizes) compareMemory(mib << 20, pairs);
        return 0;
    }
    const int runs = 20;
    std::string error = vntrinc::bindings::loadEngineLibrary((fs::path(VNTR_INSTALL_TREE_DEFAULT) / "libOmrelBind.so").string());
    if (!error.empty()) {
        std::cerr << error << "\n";
        return 1;
    }
    walk();  // warm-up: the ids file is read once per process
    std::vector<double> engine;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        walk();
        engine.push_back(ms(Clock::now() - start));
    }
    double ours = median(engine);
    std::printf("enumeration through the engine (detailed, every property read): median %.2f ms\n", ours);
    for (const auto& [tool, command, goal] : {std::tuple{"lshw", "lshw -xml", 0.2}, std::tuple{"hwinfo", "hwinfo --all", 0.5}}) {
        if (!have(tool)) {
            std::printf("%s: skipped, not installed\n", command);
            continue;
        }
        double t = commandMedian(command, runs);
        if (t < 0) std::printf("%s: skipped, it failed\n", command);
        else std::printf("%s: median %.2f ms; ours is %.3f x (goal at most %.1f x)\n", command, t, ours / t, goal);
    }

    for (uint64_t mib : {64, 256}) compareMemory(mib << 20, 9);
    vntr::live::BuiltinEnvironment env;
    Host host;
    Clock::time_point start;

    // Surface scan against dd on the same range.
    std::string node = argc > 1 ? argv[1] : "/dev/vda";
    const uint64_t range = 512ull << 20, block = 1 << 20;
    int err = 0;
    auto probe = vntr::live::openDirect(node, err);
    std::string loop, image;
    if (!probe) {
        // The disk is refused here: a loop device over a file of our own stands in, when one can be made.
        std::printf("surface scan: %s cannot be read (%s); trying a loop device\n", node.c_str(), std::strerror(err));
        image = (fs::path(VNTR_INSTALL_TREE_DEFAULT).parent_path() / "live-bench.img").string();
        std::system(("dd if=/dev/urandom of=" + image + " bs=1M count=" + std::to_string(range >> 20) + " status=none").c_str());
        if (FILE* p = ::popen(("losetup --find --show --read-only " + image + " 2>/dev/null").c_str(), "r")) {
            char line[128] = {};
            if (std::fgets(line, sizeof line, p)) loop = std::string(line, std::strcspn(line, "\n"));
            ::pclose(p);
        }
        if (loop.empty()) {
            std::printf("surface scan: skipped, no block device can be read here\n");
            fs::remove(image);
            return 0;
        }
        node = loop;
    }
    probe.reset();
    env.settings["live.disk.blockSize"] = std::to_string(block);
    env.openBlock = [&](const std::string& n, int& e) -> std::unique_ptr<vntr::live::BlockDevice> {
        auto r = std::make_unique<Range>();
        r->inner = vntr::live::openDirect(n, e);
        if (!r->inner) return nullptr;
        r->bytes = std::min(range, r->inner->size());
        return r;
    };
    vntr::machine::DeviceDescription disk;
    vntr::machine::PropertyDescription p;
    p.key = "DeviceNode";
    p.values = {node};
    disk.properties.push_back(p);
    std::vector<double> scan, dd;
    for (int i = 0; i < 3; ++i) {
        start = Clock::now();
        vntr::live::runBuiltinTest("vntrdisk/DiskLinearReadTest", disk, env, host);
        scan.push_back(ms(Clock::now() - start));
        dd.push_back(timed("dd if=" + node + " of=/dev/null bs=1M count=" + std::to_string(range >> 20) + " iflag=direct"));
    }
    double s = median(scan), d = median(dd);
    std::printf("surface scan of %s, %llu MiB in 1 MiB blocks: %.0f ms (%.0f MiB/s); dd iflag=direct %.0f ms (%.0f MiB/s); "
                "ours is %.2f x (goal at least 0.9 x)\n",
                node.c_str(), static_cast<unsigned long long>(range >> 20), s, (range >> 20) / (s / 1000), d,
                (range >> 20) / (d / 1000), d / s);
    if (!loop.empty()) {
        std::system(("losetup -d " + loop).c_str());
        fs::remove(image);
    }
    return 0;
}
