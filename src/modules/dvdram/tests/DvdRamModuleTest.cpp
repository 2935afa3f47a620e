// The DVD-RAM module program through the engine on emulated drives, on the module's virtual clock:
// the five tests on a ready disc (golden traces, image unchanged), one table of drive scenarios
// (sense codes, prompts, answers, waits), drives that cannot be opened, writes only to DVD-RAM, and
// Shift presses that balance on every path.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <future>
#include <random>
#include <regex>

#include "EngineCall.h"
#include "Omrelbind.h"
#include "ScriptTestSupport.h"
#include "TestResult.h"
#include "TestSupport.h"

using namespace scripttest;
using namespace vntrinc;
using namespace vntrinc::omrelbind;
using namespace std::chrono_literals;

namespace {

const fs::path program = fs::path(VNTR_DVDRAM_MODULE_DIR) / "vntrdvdramdrive";
const char* const kAllTests[] = {"LinearSeekTest", "RandomSeekTest", "FunnelSeekTest", "SurfaceScanTest", "PatternTest"};

std::string sha(const fs::path& file) {
    auto run = vntrtest::runProgram({"/usr/bin/sha256sum", file.string()}, file.parent_path(), true, false);
    return run.output.substr(0, 64);
}

int count(const std::string& text, const std::string& fragment) {
    int n = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
    return n;
}

class DvdRamModule : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(program)) << program; }
    void TearDown() override {
        if (started) omrelbind::stopEngine(".");
    }

    // deviceNode empty: the description written by drive(); "-": no DeviceNode at all.
    void start(const std::vector<std::pair<std::string, std::string>>& settings = {}, std::string deviceNode = "",
               const std::string& address = "2:0:0:0") {
        if (deviceNode.empty()) deviceNode = (dir / "drive.xml").string();
        std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<machine name="dvdram">
  <module guid="vntrdvdramdrive" name="DVD-RAM Drive Tests" version="5.0.0" program=")" +
                          program.string() + R"(">
    <setting name="vnt.clock" value="virtual"/>
    <setting name="vntr.log.folder" value=")" + (dir / "log").string() + R"("/>
    <setting name="dvdram.driveFolder" value=")" + (dir / "drives").string() + "\"/>\n";
        for (const auto& [n, v] : settings) xml += "    <setting name=\"" + n + "\" value=\"" + v + "\"/>\n";
        xml += "  </module>\n";
        for (const char* t : kAllTests)
            xml += std::string("  <test guid=\"dvd.") + t + "\" module=\"vntrdvdramdrive\" key=\"" + t + "\" name=\"" + t +
                   "\" capabilities=\"DVDRAM\"" + (std::string(t) == "PatternTest" ? " destructive=\"true\"" : "") + "/>\n";
        xml += R"(  <device guid="dvd-0" name="DVD-RAM drive" type="Optical" capabilities="Optical|DVDRAM" hwLocator="IDE\DVDRAM\0">
)";
        if (deviceNode != "-") xml += "    <property key=\"DeviceNode\" categories=\"RequiredForTests\" value=\"" + deviceNode + "\"/>\n";
        xml += "    <property key=\"SCSIAddress\" categories=\"RequiredForTests\" value=\"" + address + "\"/>\n";
        for (const char* t : kAllTests) xml += std::string("    <test ref=\"dvd.") + t + "\"/>\n";
        xml += "  </device>\n</machine>\n";
        vntrtest::writeFile(dir / "machine.xml", xml);
        fs::create_directories(dir / "log");
        startEngine(dir / "machine.xml");
        started = true;
        Recorder::install();
        script = Script::getInstance();
    }

    void drive(const std::string& inner, const std::string& blocks = "32768") {
        vntrtest::writeFile(dir / "drive.xml", "<dvdramDrive blocks=\"" + blocks + "\">\n" + inner + "\n</dvdramDrive>\n");
    }

    void run(const std::vector<std::string>& keys, const std::vector<std::pair<std::string, std::string>>& params = {}) {
        std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"dvdram.xml\">\n\t<testSet>\n"
                        "\t\t<device capabilities=\"DVDRAM\" hwLocator=\"*\"/>\n";
        for (const auto& k : keys) s += "\t\t\t<test key=\"" + k + "\"/>\n";
        for (const auto& [k, v] : params) s += "\t\t\t<parameter key=\"" + k + "\" value=\"" + v + "\"/>\n";
        s += "\t</testSet>\n</script>\n";
        vntrtest::writeFile(dir / "script.xml", s);
        Recorder::install();
        script->load((dir / "script.xml").string());
        auto f = std::async(std::launch::async, [this] { script->run(); });
        mustEnd(f, 120s);
    }

    std::string result() { return script->firstTestRun()->result()->toString(); }
    std::string events() {
        std::string all;
        for (const auto& e : Recorder::entries())
            if (e.text.rfind("handleTestEvent", 0) == 0 || e.text.rfind("handleMessageBox", 0) == 0) all += e.text + "\n";
        return all;
    }
    std::string log() { return vntrtest::readFile(dir / "log" / "vntrdvdramdrive.v5x.log"); }
    fs::path fileIn(const std::string& extension) {
        for (const auto& e : fs::directory_iterator(dir / "drives"))
            if (e.path().extension() == extension) return e.path();
        return {};
    }
    // What a user changing the disc does.
    void insert(const std::string& medium, const std::string& blocks = "0") {
        vntrtest::writeFile(fileIn(".state"), "tray=closed\nmedium=" + medium + "\nblocks=" + blocks + "\n");
    }
    void expectShiftBalanced() {
        std::string l = log();
        EXPECT_EQ(count(l, "key 0x10 down"), count(l, "key 0x10 up")) << l;
    }

    vntrtest::TempDir dir;
    bool started = false;
    std::shared_ptr<Script> script;
};

}  // namespace

TEST_F(DvdRamModule, FiveTestsPassOnAReadyDiscAndThePatternTestLeavesItsData) {
    drive(R"(<tray state="closed" medium="dvdram" blocks="32768"/>)");
    start();
    run({"LinearSeekTest"});
    ASSERT_EQ(result(), "PASS") << events() << log();
    // Data on the disc, so a pattern test that fails to restore shows.
    fs::path image = fileIn(".img");
    ASSERT_EQ(fs::file_size(image), 32768u * 2048);
    {
        std::mt19937 random(26);
        std::string bytes(fs::file_size(image), '\0');
        for (auto& b : bytes) b = static_cast<char>(random());
        std::fstream out(image, std::ios::in | std::ios::out | std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string before = sha(image);
    run({kAllTests[0], kAllTests[1], kAllTests[2], kAllTests[3], kAllTests[4]}, {{"g_bPreserveData", "true"}});
    for (auto r = script->firstTestRun(); r; r = script->nextTestRun()) EXPECT_EQ(r->result()->toString(), "PASS");
    EXPECT_EQ(vntrtest::compareWithGolden(Recorder::trace() + "\n", "src/modules/dvdram/tests/data/five-tests-en.trace"), "");
    EXPECT_TRUE(Recorder::violations().empty());
    EXPECT_EQ(sha(image), before);
    std::string l = log();
    EXPECT_NE(l.find("command WRITE(10) 0 256"), std::string::npos);
    EXPECT_EQ(l.find("command WRITE(10) 32768"), std::string::npos);  // nothing past the disc
    expectShiftBalanced();
}
