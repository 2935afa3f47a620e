#pragma once
// What the tests of the 3D test library's classes share: the module's settings and log folder, an
// adapter configuration per test, the log lines written since the test began and the live-object
// check.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdapterD3D9.h"
#include "TestFiles.h"
#include "d3d9/Layer.h"
#include "kuvo5/Kuvo5.h"
#include "kuvo5/TestAccess.h"

namespace d3d9testing {

// The font file the configurations name for "Arial" (fonts-dejavu-core).
inline const char* FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Start-up settings as the engine passes them ("-Dname=value").
inline void setSetting(const std::string& name, const std::string& value) {
    std::string arg0 = "d3d9test", arg1 = "-D" + name + "=" + value;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    kuvo5::DiagModule::setCmdLineArgs(2, argv);
}

// The log folder is fixed for the process before the module logger is first used.
inline const vntrtest::TempDir& logFolder() {
    static vntrtest::TempDir* dir = [] {
        auto* d = new vntrtest::TempDir();
        setSetting("vntr.log.folder", d->path().string());
        return d;
    }();
    return *dir;
}

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        logStart = readLog().size();
        live = d3d9layer::liveObjects();
        d3d9layer::clearCallLog();
    }
    void TearDown() override {
        EXPECT_EQ(d3d9layer::liveObjects(), live) << "objects left";
        setSetting("d3d9.config", "");
    }

    // An adapter configuration for this test: the adapters' XML and whatever else goes inside.
    void configure(const std::string& inside) {
        vntrtest::writeFile(dir / "d3d9.config",
                            "<d3d9config>" + inside + "<font face=\"Arial\" file=\"" + FONT_FILE + "\"/></d3d9config>");
        setSetting("d3d9.config", (dir / "d3d9.config").string());
    }

    // A configuration of one adapter of the size (with the faults' attributes), the adapter
    // initialised and its default device made.
    void openAdapter(d3d9test::AdapterD3D9& adapter, IDirect3DDevice9*& device, UINT width, UINT height,
                     const std::string& faults) {
        configure("<adapter name=\"card0-DVI-I-1\"><current width=\"" + std::to_string(width) + "\" height=\"" +
                  std::to_string(height) + "\"/></adapter><faults " + faults + "/>");
        ASSERT_TRUE(adapter.initialize());
        device = adapter.defaultD3DDevice(0, reinterpret_cast<HWND>(1), D3DDEVTYPE_HAL);
        ASSERT_NE(device, nullptr);
    }

    // Lines written since the test began, as "PRIORITY text" without the line prefix; the trace
    // scopes' lines left out.
    std::vector<std::string> lines() const {
        std::vector<std::string> all = readLog(), out;
        for (size_t i = logStart; i < all.size(); ++i) {
            // "<date> <time> PRIORITY vntr2d3dvideodx9 (line)text"
            const std::string& l = all[i];
            size_t name = l.find(" vntr2d3dvideodx9 ");
            if (name == std::string::npos) continue;
            std::string level = l.substr(0, name);
            while (!level.empty() && level.back() == ' ') level.pop_back();
            level = level.substr(level.rfind(' ') + 1);
            std::string text = l.substr(name + 18);
            if (!text.empty() && text[0] == '(') text = text.substr(text.find(')') + 1);
            if (text.rfind("enter ", 0) == 0 || text.rfind("leave ", 0) == 0) continue;
            out.push_back(level + " " + text);
        }
        return out;
    }
    bool logged(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }
    std::string logText() const {
        std::string all;
        for (const auto& l : lines()) all += l + "\n";
        return all;
    }

    static std::vector<std::string> readLog() {
        auto file = logFolder().path() / "vntr2d3dvideodx9.log";
        if (!std::filesystem::exists(file)) return {};
        return vntrtest::readLines(file);
    }

    vntrtest::TempDir dir;
    size_t logStart = 0;
    long live = 0;
};

// The card as the engine hands it, with the ids as the fixture writes them (nullptr leaves one out).
inline kuvo5::DiagDevice card(const char* vendor = "0x10de", const char* device = "0x391") {
    std::vector<kuvo5::DeviceProperty> properties;
    if (vendor) properties.emplace_back("DeviceVendorID", kuvo5::Value(vendor));
    if (device) properties.emplace_back("DeviceID", kuvo5::Value(device));
    return kuvo5::TestAccess::device("Corvane GX 7600", std::move(properties));
}

}  // namespace d3d9testing
