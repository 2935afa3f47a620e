// The two pipeline tests of the video memory module with the real 3D test library beside it,
// through the engine: results, progress, events and frames on a card with two displays, with the
// 3D layer's injected faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <future>
#include <regex>

#include "Omrelbind.h"
#include "ScriptTestSupport.h"
#include "TestResult.h"
#include "TestSupport.h"
#include "d3d9/Layer.h"

using namespace scripttest;
using namespace vntrinc;
using namespace vntrinc::omrelbind;
using namespace std::chrono_literals;

namespace {

const fs::path installDir = vntrtest::installTree();

const char* const TWO_ADAPTERS = R"(
  <adapter name="card0-DVI-I-1" description="Corvane GX 7600 PCI Express" vendorId="10DE" deviceId="0391"
           depthStencil="D24S8 D16" multisampleQuality="4">
    <current width="320" height="240"/>
  </adapter>
  <adapter name="card0-HDMI-A-1" description="Corvane GX 7600 PCI Express" vendorId="10DE" deviceId="0391"
           depthStencil="D24S8 D16">
    <current width="320" height="200"/>
  </adapter>
  <font face="Arial" file="/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"/>
)";

class PipelineTests : public ::testing::Test {
protected:
    void TearDown() override {
        if (started) omrelbind::stopEngine(".");
    }

    // The engine on a machine whose card has both displays, the layer configured with `inside`.
    // On the module's virtual clock the animation's length and the waits for a lost device count
    // clock readings and sleeps, not the machine's speed: every run draws the same frames (a few
    // dozen per display, each reading moving the clock by 10 ms).
    void start(const std::string& inside = "", bool virtualClock = false) {
        if (started) omrelbind::stopEngine(".");
        vntrtest::writeFile(dir / "d3d9.config", std::string("<d3d9config>") + TWO_ADAPTERS + inside + "</d3d9config>\n");
        vntrtest::writeFile(dir / "machine.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<machine name="pipeline">
  <module guid="vntr2d3dvideo" name="2D/3D Video Tests" version="5.0.0" program=")" +
                                                     (installDir / "Modules/vntr2d3dvideo/vntr2d3dvideo").string() + R"(">
    <setting name="d3d9.config" value=")" + (dir / "d3d9.config").string() + R"("/>
    <setting name="vntr.log.folder" value=")" + dir.path().string() + R"("/>)" +
                                                     (virtualClock ? R"(
    <setting name="vnt.clock" value="virtual"/>
    <setting name="vnt.clock.step" value="10"/>)" : "") + R"(
  </module>
  <test guid="vm.wireframe" module="vntr2d3dvideo" key="FixedTLPipelineWireframeTest" name="Wireframe"/>
  <test guid="vm.plain" module="vntr2d3dvideo" key="FixedTLPipelineTest" name="Pipeline"/>
  <device guid="card-0" name="Corvane GX 7600" type="VideoCard" capabilities="VideoCard|FixedPipelineTest"
          hwLocator="PCI\VEN_10DE&amp;DEV_0391">
    <property key="AttachedDisplays" type="STRINGARRAY"><value>card0-DVI-I-1</value><value>card0-HDMI-A-1</value></property>
    <property key="DeviceVendorID" type="UINT32" value="0x10DE"/>
    <property key="DeviceID" type="UINT32" value="0x0391"/>
    <test ref="vm.wireframe"/>
    <test ref="vm.plain"/>
  </device>
</machine>
)");
        startEngine(dir / "machine.xml");
        started = true;
        Recorder::install();
        script = Script::getInstance();
    }

    // Runs the tests named, one test set each, with the parameters; the results in order.
    std::vector<std::string> run(const std::vector<std::string>& keys,
                                 const std::vector<std::pair<std::string, std::string>>& params) {
        std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"pipeline.xml\">\n";
        for (const auto& key : keys) {
            s += "\t<testSet>\n\t\t<device capabilities=\"VideoCard\" hwLocator=\"*\"/>\n\t\t\t<test key=\"" + key + "\"/>\n";
            for (const auto& [k, v] : params) s += "\t\t\t<parameter key=\"" + k + "\" value=\"" + v + "\"/>\n";
            s += "\t</testSet>\n";
        }
        s += "</script>\n";
        vntrtest::writeFile(dir / "script.xml", s);
        script->load((dir / "script.xml").string());
        auto f = std::async(std::launch::async, [this] { script->run(); });
        mustEnd(f, 180s);
        std::vector<std::string> results;
        for (auto r = script->firstTestRun(); r; r = script->nextTestRun()) results.push_back(r->result()->toString());
        return results;
    }

    // The percent values the runs reported, one line per run: "16 32 ...".
    static std::string percents() {
        std::map<std::string, std::string> byRun;
        std::vector<std::string> order;
        static const std::regex line("^handleTestPercentComplete \\| (\\S+) \\S+ \\S+ (\\d+)%");
        for (const auto& e : Recorder::entries()) {
            std::smatch m;
            if (!std::regex_search(e.text, m, line)) continue;
            if (!byRun.count(m[1])) order.push_back(m[1]);
            byRun[m[1]] += " " + m[2].str();
        }
        std::string all;
        for (const auto& guid : order) all += byRun[guid].substr(1) + "\n";
        return all;
    }

    // The module library's log lines written since `from` (bytes), without their line prefix. The
    // module logs into the test's own folder (a setting after the engine's), apart from other runs.
    std::vector<std::string> logLinesSince(std::uintmax_t from) const {
        std::ifstream in(logFile());
        in.seekg(static_cast<std::streamoff>(from));
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) {
            auto name = l.find(" vntr2d3dvideodx9 (");
            if (name == std::string::npos) continue;
            std::string text = l.substr(l.find(')', name) + 1);
            std::string level = l.substr(0, name);
            level = level.substr(level.find_last_of(' ', level.find_last_not_of(' ')) + 1);
            while (!level.empty() && level.back() == ' ') level.pop_back();
            lines.push_back(level + " " + text);
        }
        return lines;
    }
    fs::path logFile() const { return dir / "vntr2d3dvideodx9.log"; }
    std::uintmax_t logSize() const { return fs::exists(logFile()) ? fs::file_size(logFile()) : 0; }
    static int count(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    static std::string events() {
        std::string all;
        for (const auto& e : Recorder::entries())
            if (e.text.rfind("handleTestEvent", 0) == 0) all += e.text + "\n";
        return all;
    }

    vntrtest::TempDir dir;
    bool started = false;
    std::shared_ptr<Script> script;
};

TEST_F(PipelineTests, RefusedDeviceMissingSceneAndMalformedList) {
    start();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> params;
        std::string result, event;
    } cases[] = {
        {"every device listed", {{"IncompatibleDeviceList", "*:*"}, {"AnimationFile", "/nonexistent/scene.x"}},
         "NOTSUPPORTED", ""},
        {"no scene file", {{"AnimationFile", "/nonexistent/scene.x"}}, "INTERNALERROR", ""},
        {"a malformed list entry", {{"IncompatibleDeviceList", "10DE"}, {"AnimationFile", "/nonexistent/scene.x"}},
         "EXITEDABNORMALLY", "pciIDComponent.size() == 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::install();
        EXPECT_EQ(run({"FixedTLPipelineTest", "FixedTLPipelineWireframeTest"}, c.params),
                  (std::vector<std::string>{c.result, c.result}))
            << events();
        if (!c.event.empty()) { EXPECT_NE(events().find(c.event), std::string::npos) << events(); }
        EXPECT_TRUE(Recorder::violations().empty());
    }
}

// Frame 10 of the second display, the statistics text masked: rows 0 to 44 cleared in both.
void expectGoldenFrame(const fs::path& frameFile, const std::string& name) {
    d3d9layer::Image frame, golden;
    ASSERT_TRUE(d3d9layer::readImage(frameFile.string(), frame)) << frameFile;
    for (UINT y = 0; y < std::min<UINT>(45, frame.height); ++y)
        std::fill(frame.rgba.begin() + y * frame.width * 4, frame.rgba.begin() + (y + 1) * frame.width * 4, 0);
    const fs::path goldenFile = vntrtest::sourceDir() / "src/modules/d3d9test/tests/golden" / (name + ".png");
    const char* update = std::getenv("VNTR_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(d3d9layer::writePng(goldenFile.string(), frame));
        return;
    }
    ASSERT_TRUE(d3d9layer::readImage(goldenFile.string(), golden)) << goldenFile;
    std::string summary;
    EXPECT_TRUE(d3d9layer::sameImage(frame, golden, 24, 0.02, &summary)) << name << ": " << summary;
}

// Pixels below the statistics text that are not the mid-grey background.
int drawnPixels(const fs::path& frameFile) {
    d3d9layer::Image frame;
    if (!d3d9layer::readImage(frameFile.string(), frame)) return -1;
    int drawn = 0;
    for (UINT y = 45; y < frame.height; ++y)
        for (UINT x = 0; x < frame.width; ++x) {
            const auto p = frame.at(x, y);
            drawn += std::abs(p.r - 0x7F) > 8 || std::abs(p.g - 0x7F) > 8 || std::abs(p.b - 0x7F) > 8;
        }
    return drawn;
}

TEST_F(PipelineTests, BothTestsPassWithTheirProgressAndFrames) {
    const fs::path frames = dir / "frames";
    start("<dump folder=\"" + frames.string() + "\" frames=\"10\"/>", true);
    const std::vector<std::pair<std::string, std::string>> params = {{"AnimationLength", "1500"},
                                                                     {"AnimationTimestep", "100"}};
    std::string progress;
    int drawn[2] = {0, 0};
    const char* const keys[2] = {"FixedTLPipelineTest", "FixedTLPipelineWireframeTest"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(keys[i]);
        Recorder::install();
        EXPECT_EQ(run({keys[i]}, params), std::vector<std::string>{"PASS"}) << events();
        progress += std::string(keys[i]) + ": " + percents();
        EXPECT_TRUE(Recorder::violations().empty());
        expectGoldenFrame(frames / "frame-000010.png", i == 0 ? "pipeline-plain-frame10" : "pipeline-wireframe-frame10");
        drawn[i] = drawnPixels(frames / "frame-000010.png");
        fs::remove(frames / "frame-000010.png");
    }
    EXPECT_EQ(vntrtest::compareWithGolden(progress, "src/modules/d3d9test/tests/golden/pipeline-percents.txt"), "");
    // The wireframe frame shows lines: some pixels drawn, far fewer than the solid scene covers.
    EXPECT_GT(drawn[1], 100);
    EXPECT_LT(drawn[1] * 2, drawn[0]);
}

TEST_F(PipelineTests, AStopEndsTheRunOnceTheFrameInProgressIsDone) {
    start();
    Recorder::install();
    // The third percent value is reported once the scene is loaded, right before the loop.
    auto seen = std::make_shared<int>(0);
    Recorder::onCallback([seen](const std::string& handler) {
        if (handler == "handleTestPercentComplete" && ++*seen == 2) Script::getInstance()->abort();
    });
    EXPECT_EQ(run({"FixedTLPipelineTest"}, {{"AnimationLength", "600000"}, {"AnimationTimestep", "20"}}),
              std::vector<std::string>{"USERABORTED"})
        << events();
}

TEST_F(PipelineTests, InjectedDeviceFaults) {
    struct Case {
        const char* name;
        std::string faults;
        const char* key;
        std::vector<std::pair<std::string, std::string>> params;
        std::string result, event, logLine;
        int logCount;
    } cases[] = {
        // Lost at each device's second present; each display draws its frames in turn.
        {"lost for a few polls, then reset", "<faults lostAfterPresents=\"1\" lostPolls=\"3\"/>",
         "FixedTLPipelineWireframeTest", {}, "PASS", "", "DEBUG Reset returns 0", 2},
        {"antialiased lines refused", "<faults antialiasedLinesRefused=\"true\"/>", "FixedTLPipelineWireframeTest",
         {{"LineAntiAliasing", "true"}}, "PASS", "", "INFO Device does not support line anti aliasing", 2},
        {"lost beyond 5000 ms", "<faults lostAfterPresents=\"2\" lostPolls=\"1000000000\"/>", "FixedTLPipelineTest",
         {}, "INTERNALERROR", "card0-DVI-I-1 was lost", "ERROR Device card0-DVI-I-1 still lost after 5000 ms", 1},
        {"driver internal error", "<faults lostAfterPresents=\"2\" lostPolls=\"1\" driverInternalError=\"true\"/>",
         "FixedTLPipelineTest", {}, "EXITEDABNORMALLY",
         "lostAdapter.getDevice()->TestCooperativeLevel() != D3DERR_DRIVERINTERNALERROR", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.faults, true);
        Recorder::install();
        const std::uintmax_t logAt = logSize();
        std::vector<std::pair<std::string, std::string>> params = {{"AnimationLength", "1000"},
                                                                   {"AnimationTimestep", "100"}};
        params.insert(params.end(), c.params.begin(), c.params.end());
        EXPECT_EQ(run({c.key}, params), std::vector<std::string>{c.result}) << events();
        if (!c.event.empty()) { EXPECT_NE(events().find(c.event), std::string::npos) << events(); }
        if (!c.logLine.empty()) { EXPECT_EQ(count(logLinesSince(logAt), c.logLine), c.logCount); }
    }
}

// The scene file is gone when the device comes back: the reload after the reset fails and ends the
// run; the second display cannot load it at all. The layer takes the file away after the first
// read, on the module's virtual clock: the loss comes at the third frame however slowly the
// machine draws, and no removal by the test races the module's wait.
TEST_F(PipelineTests, TheSceneFailingToLoadAfterAResetEndsTheRun) {
    start("<faults lostAfterPresents=\"2\" lostPolls=\"100\" sceneFileReads=\"1\"/>", true);
    Recorder::install();
    const std::uintmax_t logAt = logSize();
    EXPECT_EQ(run({"FixedTLPipelineTest"}, {{"AnimationLength", "1000"}, {"AnimationTimestep", "100"}}),
              std::vector<std::string>{"INTERNALERROR"})
        << events();
    const std::vector<std::string> lines = logLinesSince(logAt);
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    EXPECT_EQ(count(lines, "DEBUG Reset returns 0"), 1) << all;
    EXPECT_EQ(count(lines, "ERROR The scene cannot be loaded again after the device reset"), 1) << all;
    // The second display's load meets the file already gone.
    EXPECT_NE(events().find("cannot be read (it is gone)"), std::string::npos) << events();
}

// One module process serves both calls; the library is loaded afresh for each.
TEST_F(PipelineTests, TwoCallsInOneModuleProcessGiveTheSameTrace) {
    start();
    Recorder::install();
    EXPECT_EQ(run({"FixedTLPipelineWireframeTest", "FixedTLPipelineWireframeTest"},
                  {{"AnimationLength", "500"}, {"AnimationTimestep", "100"}}),
              (std::vector<std::string>{"PASS", "PASS"}))
        << events();
    std::vector<std::string> perRun[2];
    int runIndex = -1;
    for (const auto& e : Recorder::entries()) {
        if (e.text.rfind("handleTestingStart", 0) == 0) ++runIndex;
        // The run's own lines, its guid left out; the script's lines carry the script's share.
        static const std::regex ownLine("^(\\w+) \\| \\{[^}]*\\}(.*)$");
        std::smatch m;
        if (runIndex < 0 || runIndex > 1 || !std::regex_match(e.text, m, ownLine)) continue;
        perRun[runIndex].push_back(m[1].str() + m[2].str());
    }
    EXPECT_EQ(perRun[0], perRun[1]);
    EXPECT_FALSE(perRun[0].empty());
}

}  // namespace
