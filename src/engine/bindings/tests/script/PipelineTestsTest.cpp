// The two pipeline tests of the video memory module with the real 3D test library beside it,
// through the engine: results, progress, events and frames on a card with two displays, with the
// 3D layer's injected faults.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>

#include "Omrelbind.h"
#include "ScriptTestSupport.h"
#include "TestResult.h"
#include "TestSupport.h"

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
    void start(const std::string& inside = "") {
        if (started) omrelbind::stopEngine(".");
        vntrtest::writeFile(dir / "d3d9.config", std::string("<d3d9config>") + TWO_ADAPTERS + inside + "</d3d9config>\n");
        vntrtest::writeFile(dir / "machine.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<machine name="pipeline">
  <module guid="vntr2d3dvideo" name="2D/3D Video Tests" version="5.0.0" program=")" +
                                                     (installDir / "Modules/vntr2d3dvideo/vntr2d3dvideo").string() + R"(">
    <setting name="d3d9.config" value=")" + (dir / "d3d9.config").string() + R"("/>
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
        if (!c.event.empty()) EXPECT_NE(events().find(c.event), std::string::npos) << events();
        EXPECT_TRUE(Recorder::violations().empty());
    }
}

}  // namespace
