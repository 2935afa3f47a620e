// Enumeration of crafted trees of 1,000 to 10,000 PCI functions, each with a SATA disk (and so
// two devices per function), read through live:<folder>: the collector alone and the whole road
// through the engine binding with every property read. Prints the time per size and a
// least-squares fit t = a + b * n with its R^2; a linear enumeration keeps t(10,000) / t(1,000)
// near 10. The trees are made under the build folder and removed afterwards.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Collector.h"
#include "Device.h"
#include "DeviceCapability.h"
#include "DeviceProperty.h"
#include "EngineCall.h"
#include "Omrelbind.h"
#include "PropertyCategory.h"
#include "Value.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vntrinc::omrelbind;

namespace {

// Converts to fractional milliseconds through a double-based duration, so runs shorter than a
// millisecond keep their fraction instead of being truncated to whole units.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the vector by value, so sorting leaves the caller's runs in order; an even count averages
// the two middle values, e.g. {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives (2 + 3) / 2 = 2.5. The
// vector must not be empty; main passes 5 or 3 runs.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Creates any missing parent folders first, so files can be written in any order; the ofstream is
// a temporary that is flushed and closed at the end of the statement.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}
// Makes the parent folders, then a symbolic link holding the target text as given, so relative
// targets resolve from the link's own folder; create_symlink throws if the link already exists,
// which is why main clears the base folder before crafting.
void link(const fs::path& p, const std::string& target) {
    fs::create_directories(p.parent_path());
    fs::create_symlink(target, p);
}

// Bijective base-26 letters after "sd": i = 0 gives "sda", 25 gives "sdz", 26 gives "sdaa" (27 →
// 'a', then 1 → 'a'), 701 gives "sdzz". The pre-increment makes index 0 map to one letter rather
// than to an empty name.
std::string diskName(size_t i) {
    std::string s;
    for (++i; i > 0; i = (i - 1) / 26) s.insert(s.begin(), static_cast<char>('a' + (i - 1) % 26));
    return "sd" + s;
}

// n SATA controllers on bus pci0000:00..., each with one disk.
void craft(const fs::path& root, size_t n) {
    // Every tree gets a cpuinfo with one processor entry and a meminfo with only MemTotal, besides
    // the PCI functions.
    write(root / "proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU\n\n");
    write(root / "proc/meminfo", "MemTotal:       8000000 kB\n");
    for (size_t i = 0; i < n; ++i) {
        char addr[32];
        // Splits i into three hexadecimal fields: i % 8, i / 8 % 32 and i / 256 % 256, e.g. i =
        // 1000 gives "0000:03:1d.0"; the addresses stay distinct for i below 65,536.
        std::snprintf(addr, sizeof addr, "0000:%02zx:%02zx.%zu", i / 256 % 256, i / 8 % 32, i % 8);
        // The bus folder changes only every 65,536 functions, so every size this benchmark crafts
        // lies under "pci0".
        std::string bus = "pci" + std::to_string(i / 65536);
        fs::path fn = root / "sys/devices" / bus / addr;
        write(fn / "class", "0x010601\n");
        write(fn / "vendor", "0x8086\n");
        write(fn / "device", "0x2922\n");
        // From sys/bus/pci/devices, three levels up reach sys, and the target leads back to the
        // function's folder under sys/devices.
        link(root / "sys/bus/pci/devices" / addr, "../../../devices/" + bus + "/" + addr);
        std::string scsi = std::to_string(i) + ":0:0:0";
        fs::path dev = fn / ("ata" + std::to_string(i)) / ("host" + std::to_string(i)) / ("target" + std::to_string(i) + ":0:0") / scsi;
        std::string name = diskName(i);
        write(dev / "model", "Crafted Disk\n");
        write(dev / "serial", "SN" + std::to_string(i) + "\n");
        write(dev / "block" / name / "size", "2048\n");
        // The link lives in block/<name>; three levels up reach the target folder, so it points
        // back to the SCSI device folder that holds model and serial.
        link(dev / "block" / name / "device", "../../../" + scsi);
        // From sys/block one level up is sys, so the link reaches the disk's block folder deep
        // under the function.
        link(root / "sys/block" / name, "../devices/" + bus + "/" + addr + "/ata" + std::to_string(i) + "/host" +
                                            std::to_string(i) + "/target" + std::to_string(i) + ":0:0/" + scsi +
                                            "/block/" + name);
    }
}

// Each walk opens and enumerates afresh, converts every property value of every device to a string
// so formatting is in the timing, and stops the engine, so the three timed walks in main are
// independent.
size_t walk() {
    openConnectionAndEnumerate(DeviceCapability::ALL(), true, ".", false);
    auto all = PropertyCategory::ALL();
    size_t devices = 0;
    for (auto d = firstDeviceEx(); d; d = nextDevice()) {
        ++devices;
        for (auto p = d->firstProperty(all); p; p = d->nextProperty()) p->value()->toString();
    }
    stopEngine(".");
    return devices;
}

struct Fit {
    double a, b, r2;
};
// Closed-form least squares; e.g. x = {1, 2, 3}, y = {2, 4, 6}: sx = 6, sy = 12, sxx = 14, sxy =
// 28, b = (84 - 72) / (42 - 36) = 2, a = 0, ssRes = 0 so R^2 = 1. It needs at least two distinct
// sizes, or the slope's denominator is zero.
Fit fit(const std::vector<double>& x, const std::vector<double>& y) {
    double n = static_cast<double>(x.size()), sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) sx += x[i], sy += y[i], sxx += x[i] * x[i], sxy += x[i] * y[i];
    double b = (n * sxy - sx * sy) / (n * sxx - sx * sx), a = (sy - b * sx) / n;
    double mean = sy / n, ssTot = 0, ssRes = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        ssTot += (y[i] - mean) * (y[i] - mean);
        ssRes += (y[i] - a - b * x[i]) * (y[i] - a - b * x[i]);
    }
    // When every time is equal, ssTot is zero and R^2 is reported as 1 rather than dividing zero
    // by zero.
    return {a, b, ssTot > 0 ? 1 - ssRes / ssTot : 1};
}

void report(const char* what, const std::vector<double>& sizes, const std::vector<double>& t) {
    Fit f = fit(sizes, t);
    // b is milliseconds per function, so times 1000 prints microseconds per function; the last
    // ratio is what a linear cost would give, 10 for sizes 1,000 and 10,000.
    std::printf("%s: fit t = %.1f ms + %.1f us * n, R^2 %.4f; t(%.0f) / t(%.0f) = %.2f (linear: %.1f)\n", what, f.a,
                f.b * 1000, f.r2, sizes.back(), sizes.front(), t.back() / t.front(), sizes.back() / sizes.front());
}

}  // namespace

int main() {
    const std::vector<size_t> sizes = {1000, 2500, 5000, 10000};
    fs::path base = fs::path(VNTR_INSTALL_TREE_DEFAULT).parent_path() / "live-tree-bench";
    // Clears leftovers of an earlier interrupted run, since crafting links over existing names
    // would throw.
    fs::remove_all(base);
    // The catalogue is read once and shared by every collection of every size.
    auto catalogue = vntr::live::readCatalogue(fs::path(VNTR_INSTALL_TREE_DEFAULT) / "Configuration/live-machine.xml",
                                               fs::path(VNTR_INSTALL_TREE_DEFAULT) / "Modules");
    // An empty string means the library loaded; on failure only the collector side is measured.
    std::string error = vntrinc::bindings::loadEngineLibrary((fs::path(VNTR_INSTALL_TREE_DEFAULT) / "libOmrelBind.so").string());
    if (!error.empty()) std::cerr << error << "; the road through the engine is left out\n";
    std::vector<double> xs, collector, engine;
    for (size_t n : sizes) {
        fs::path root = base / std::to_string(n);
        craft(root, n);
        auto names = vntr::live::noNames();
        std::vector<double> runs;
        size_t devices = 0;
        // Five timed collections; devices keeps the last count, which is expected to be 2n
        // (function plus disk).
        for (int i = 0; i < 5; ++i) {
            auto start = Clock::now();
            // The timing includes building the TreeReader as well as collecting.
            auto c = vntr::live::collect(vntr::live::TreeReader(root), *names, catalogue, true);
            runs.push_back(ms(Clock::now() - start));
            devices = c.machine.allDevices().size();
        }
        xs.push_back(static_cast<double>(n));
        collector.push_back(median(runs));
        std::printf("%5zu functions, %5zu devices: collector median of 5 %8.1f ms (%.1f us per function)", n, devices,
                    collector.back(), collector.back() * 1000 / n);
        if (error.empty()) {
            ::setenv("VNTR_MACHINE", ("live:" + root.string()).c_str(), 1);
            std::vector<double> roads;
            for (int i = 0; i < 3; ++i) {
                auto start = Clock::now();
                walk();
                roads.push_back(ms(Clock::now() - start));
            }
            engine.push_back(median(roads));
            std::printf("; through the engine median of 3 %8.1f ms", engine.back());
        }
        std::printf("\n");
        std::fflush(stdout);
        // Each tree is removed after its size, so only one tree is on disk at a time.
        fs::remove_all(root);
    }
    fs::remove_all(base);
    report("collector", xs, collector);
    // engine stays empty when the library failed to load, so its fit is left out.
    if (!engine.empty()) report("through the engine", xs, engine);
    return 0;
}
