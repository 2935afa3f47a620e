// The video memory module program through the engine: its test on simulated displays (golden
// trace, clean, no mode, bad configuration, no DirectDraw) and the pipeline forwarders with stub
// libraries beside test copies of the program.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "Omrelbind.h"
#include "ScriptTestSupport.h"
#include "TestResult.h"
#include "TestSupport.h"

using namespace scripttest;
using namespace vntrinc;
using namespace vntrinc::omrelbind;
using namespace std::chrono_literals;

namespace {

// Both paths are read once, during static initialisation of this file.
const fs::path installDir = vntrtest::installTree();
const fs::path stubDir = VNTR_PIPELINE_STUB_DIR;

// Builds a machine with one card and three tests. An empty config leaves out the
// videomemory.config setting, and an empty displays leaves out AttachedDisplays. displays is split
// on whitespace, so "card0-HDMI-A-1 card0-DP-1" gives two value elements.
std::string machineXml(const std::string& program, const std::string& config, const std::string& displays) {
    std::string setting = config.empty() ? "" : "    <setting name=\"videomemory.config\" value=\"" + config + "\"/>\n";
    std::string attached;
    if (!displays.empty()) {
        attached = "    <property key=\"AttachedDisplays\" type=\"STRINGARRAY\">";
        std::istringstream in(displays);
        for (std::string d; in >> d;) attached += "<value>" + d + "</value>";
        attached += "</property>\n";
    }
    // The raw strings are joined around program, setting and attached; the ampersand in hwLocator
    // is written as &amp; to keep the XML well formed.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<machine name="video">
  <module guid="vntr2d3dvideo" name="2D/3D Video Tests" version="5.0.0" program=")" + program + R"(">
)" + setting + R"(  </module>
  <test guid="vm.memory" module="vntr2d3dvideo" key="VideoMemoryTest" name="Video Memory Test"/>
  <test guid="vm.wireframe" module="vntr2d3dvideo" key="FixedTLPipelineWireframeTest" name="Wireframe"/>
  <test guid="vm.plain" module="vntr2d3dvideo" key="FixedTLPipelineTest" name="Pipeline"/>
  <device guid="card-0" name="Corvane GX 7600" type="VideoCard" capabilities="VideoCard|VideoMemoryTest|FixedPipelineTest"
          hwLocator="PCI\VEN_10DE&amp;DEV_0391">
)" + attached + R"(    <test ref="vm.memory"/>
    <test ref="vm.wireframe"/>
    <test ref="vm.plain"/>
  </device>
</machine>
)";
}

// Display configuration for two outputs of one card, each with a desktop, one test mode and a
// memory size; cases append fault lines or insert them into it.
const char* const kCard = R"(device card0-HDMI-A-1 {11111111-2222-3333-4444-555555555555} Corvane GX 7600 (HDMI)
desktop 1024 768 32
mode 640 480 16
localmemory 2097152
device card0-DP-1 {11111111-2222-3333-4444-666666666666} Corvane GX 7600 (DP)
desktop 1280 1024 32
mode 640 480 16
localmemory 2097152
)";

class VideoMemoryModule : public ::testing::Test {
protected:
    void TearDown() override {
        // The engine is stopped only if start ran, so a test that is skipped or fails early never
        // stops an engine it did not start.
        if (started) omrelbind::stopEngine(".");
    }

    void start(const std::string& config, const std::string& displays = "card0-HDMI-A-1 card0-DP-1",
               const fs::path& program = installDir / "Modules/vntr2d3dvideo/vntr2d3dvideo") {
        // Case loops call start again and again; the previous engine is stopped first so each case
        // gets a fresh machine.
        if (started) omrelbind::stopEngine(".");
        std::string configPath;
        // With an empty config no file is written and configPath stays empty, so the machine names
        // no configuration.
        if (!config.empty()) {
            configPath = (dir / "display.cfg").string();
            vntrtest::writeFile(configPath, config);
        }
        vntrtest::writeFile(dir / "machine.xml", machineXml(program.string(), configPath, displays));
        startEngine(dir / "machine.xml");
        started = true;
        // Installing after startEngine clears the earlier case's lines, violations and hooks
        // before this start's script runs.
        Recorder::install();
        script = Script::getInstance();
    }

    void run(const std::string& key, const std::vector<std::pair<std::string, std::string>>& params) {
        // One test set with a wildcard hwLocator and the given key; each parameter follows the
        // test element.
        std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"video.xml\">\n\t<testSet>\n"
                        "\t\t<device capabilities=\"VideoCard\" hwLocator=\"*\"/>\n\t\t\t<test key=\"" + key + "\"/>\n";
        for (const auto& [k, v] : params) s += "\t\t\t<parameter key=\"" + k + "\" value=\"" + v + "\"/>\n";
        s += "\t</testSet>\n</script>\n";
        vntrtest::writeFile(dir / "script.xml", s);
        script->load((dir / "script.xml").string());
        // script->run goes to another thread so mustEnd can bound it at 120 s; a hang ends the
        // whole process instead of blocking the test.
        auto f = std::async(std::launch::async, [this] { script->run(); });
        mustEnd(f, 120s);
    }

    std::string events() {
        std::string all;
        for (const auto& e : Recorder::entries())
            if (e.text.rfind("handleTestEvent", 0) == 0) all += e.text + "\n";
        return all;
    }
    // The string name of the result of the first test run in the last loaded script, such as
    // "PASS".
    std::string result() { return script->firstTestRun()->result()->toString(); }

    static std::vector<std::pair<std::string, std::string>> memoryParams() {
        return {{"LargestMemoryTestDimension", "256"}, {"SmallestMemoryTestDimension", "16"}, {"StopOnError", "false"},
                {"WaitTimeout", "200"}};
    }

    vntrtest::TempDir dir;
    bool started = false;
    std::shared_ptr<Script> script;
};

TEST_F(VideoMemoryModule, AStuckBitOnTheFirstDisplayFailsTheCardThoughTheSecondPasses) {
    // The fault line goes just before the second device's block, so it belongs to card0-HDMI-A-1.
    // Both copies of kCard are equal, so the index found in one is valid in the other.
    start(std::string(kCard).insert(std::string(kCard).find("device card0-DP-1"),
                                    "fault stuck surface=1 pixel=1000 bit=0 value=1\n"));
    run("VideoMemoryTest", memoryParams());
    EXPECT_EQ(vntrtest::compareWithGolden(Recorder::trace() + "\n", "src/modules/videomemory/tests/data/stuck-bit.trace"),
              "");
    EXPECT_EQ(result(), "FAIL");
    // Percent must never leave 0..100 or fall within a pass during the run.
    EXPECT_TRUE(Recorder::violations().empty());
}

TEST_F(VideoMemoryModule, CleanNoModeBadConfigurationAndNoDirectDraw) {
    struct Case {
        std::string name, config, displays, expected, text;
    } cases[] = {
        {"clean", kCard, "card0-HDMI-A-1 card0-DP-1", "PASS", ""},
        {"no attached displays: the default device", kCard, "", "PASS", ""},
        {"no mode can be set", std::string(kCard) + "fault moderefused 640 480 16\n", "card0-DP-1", "CANNOTRUN",
         "A display mode for the test could not be set."},
        {"no primary surface", std::string(kCard) + "fault primary\n", "card0-DP-1", "CANNOTRUN", ""},
        {"malformed configuration", "device a none A\nmode 640 x 16\n", "", "INTERNALERROR", "(line 2): bad height"},
        {"no GPU", "", "", "NOTSUPPORTED",
         "The display adapter offers no access to its video memory (the display adapter has no DRM render node)."},
    };
    // Each case restarts the engine with its own configuration and displays; the "no GPU" case
    // writes no configuration file at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.config, c.displays);
        run("VideoMemoryTest", memoryParams());
        // events() is printed on failure, so the recorded events explain an unexpected result.
        EXPECT_EQ(result(), c.expected) << events();
        if (!c.text.empty()) { EXPECT_NE(events().find(c.text), std::string::npos) << events(); }
        // Only logged when the primary surface is missing.
        if (c.expected != "PASS" && c.name != "no primary surface") {
            // Every non-passing case except the missing primary surface must also record an event
            // whose bracket starts with "[ERR".
            EXPECT_NE(events().find("[ERR"), std::string::npos) << events();
        }
    }
}

// The program copied with a stub 3D library beside it (or none, or one without the wireframe
// export); the installation's libraries are found through links, as the program looks for them
// two folders up.
class PipelineForwarding : public VideoMemoryModule {
protected:
    // Builds dir/tree with links to every installed .so at its top and the program two folders
    // below, in Modules/fwd, where the program's search two folders up finds them.
    fs::path copyProgram(const std::string& stub) {
        fs::path tree = dir / "tree";
        fs::create_directories(tree / "Modules/fwd");
        for (const auto& e : fs::directory_iterator(installDir))
            if (e.path().extension() == ".so" && !fs::exists(tree / e.path().filename()))
                fs::create_symlink(e.path(), tree / e.path().filename());
        fs::path program = tree / "Modules/fwd/vntr2d3dvideo";
        // The earlier copy is removed first, because copy_file without options fails when the
        // target exists; the library is removed for the same reason.
        fs::remove(program);
        fs::copy_file(installDir / "Modules/vntr2d3dvideo/vntr2d3dvideo", program);
        ::chmod(program.c_str(), 0755);
        for (const char* f : {"settings.properties", "vntr2d3dvideo.properties"})
            fs::copy_file(installDir / "Modules/vntr2d3dvideo" / f, tree / "Modules/fwd" / f,
                          fs::copy_options::overwrite_existing);
        fs::remove(tree / "Modules/fwd/libvntr2d3dvideodx9.so");
        // An empty stub name leaves no library beside the program.
        if (!stub.empty()) fs::copy_file(stubDir / stub, tree / "Modules/fwd/libvntr2d3dvideodx9.so");
        return program;
    }
};

// AnimationFile lists one result per display, in order; the expected result is the most severe of
// them. Each display gets an equal share of 0..100, so two displays give 0-50 and 50-100.
TEST_F(PipelineForwarding, RangesPerDisplayAndTheMostSevereResult) {
    fs::path program = copyProgram("libvntrpipelinestub.so");
    struct Case {
        std::string key, displays, results, expected, ranges;
    } cases[] = {
        {"FixedTLPipelineTest", "card0-HDMI-A-1", "PASS", "PASS", "card0-HDMI-A-1 0-100 plain"},
        {"FixedTLPipelineTest", "card0-HDMI-A-1 card0-DP-1", "NOTSUPPORTED PASS", "NOTSUPPORTED",
         "card0-HDMI-A-1 0-50 plain|card0-DP-1 50-100 plain"},
        {"FixedTLPipelineWireframeTest", "card0-HDMI-A-1 card0-DP-1", "PASS USERABORTED", "USERABORTED",
         "card0-HDMI-A-1 0-50 wireframe|card0-DP-1 50-100 wireframe"},
        {"FixedTLPipelineWireframeTest", "", "PASS", "PASS", "default 0-100 wireframe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.displays);
        start("", c.displays, program);
        run(c.key, {{"AnimationFile", c.results}});
        EXPECT_EQ(result(), c.expected) << events();
        std::string seen;
        for (const auto& e : Recorder::entries()) {
            // Each stub call appears in an event line as stubCalled call= followed by its range up
            // to the closing quote; the ranges are joined with "|" in recording order.
            const std::string marker = "stubCalled call=";
            auto at = e.text.find(marker);
            if (at == std::string::npos) continue;
            if (!seen.empty()) seen += "|";
            at += marker.size();
            seen += e.text.substr(at, e.text.find('"', at) - at);
        }
        EXPECT_EQ(seen, c.ranges);
    }
}

TEST_F(PipelineForwarding, AMissingLibraryOrExportIsAnInternalError) {
    // Without the wireframe export the plain test still runs.
    fs::path program = copyProgram("libvntrpipelinestub_plain.so");
    start("", "card0-HDMI-A-1", program);
    run("FixedTLPipelineTest", {{"AnimationFile", "PASS"}});
    EXPECT_EQ(result(), "PASS");
    run("FixedTLPipelineWireframeTest", {{"AnimationFile", "PASS"}});
    EXPECT_EQ(result(), "INTERNALERROR");
    // The installation's module log is read whole after the failing run, to find the load error
    // that names the copied library's path.
    std::ifstream log(installDir / "Logging/vntr2d3dvideo.log");
    std::string all((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(all.find("Cannot load fixedTLPipelineWireframeTest from " + (program.parent_path() / "libvntr2d3dvideodx9.so").string()),
              std::string::npos);

    // No library beside the program (the working folder's is checked in-process: the engine
    // starts a module in the program's own folder).
    program = copyProgram("");
    start("", "card0-HDMI-A-1", program);
    run("FixedTLPipelineTest", {{"AnimationFile", "PASS"}});
    EXPECT_EQ(result(), "INTERNALERROR");
    log.close();
    // The stream is closed and reopened so the second read starts at the beginning of the file as
    // it is now.
    log.open(installDir / "Logging/vntr2d3dvideo.log");
    all.assign((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(all.find("Cannot load " + (program.parent_path() / "libvntr2d3dvideodx9.so").string()), std::string::npos);
}

// Run as root, the video module is started only when root alone can change it and the libraries
// beside it: a module folder anyone can write, or a 3D library of another user's anyone can write,
// is refused before anything is loaded; in a folder of root's it runs.
TEST_F(PipelineForwarding, RunAsRootTheModuleAndItsLibraryMustBeRootsAlone) {
    // Skipped unless the effective uid is 0; the chown in the last case also needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "the check guards root's rights";
    struct Case {
        std::string name;
        std::function<void(const fs::path& folder)> prepare;
        std::string expected, text;
    };
    const std::vector<Case> cases = {
        {"root's", [](const fs::path&) {}, "PASS", ""},
        {"module folder anyone can write", [](const fs::path& f) { ::chmod(f.c_str(), 0777); }, "MODULEFAILEDTOSTART",
         "fwd\" is a folder writable by group or others"},
        {"3D library of another user anyone can write",
         [](const fs::path& f) {
             ::chown((f / "libvntr2d3dvideodx9.so").c_str(), 65534, 65534);
             ::chmod((f / "libvntr2d3dvideodx9.so").c_str(), 0666);
         },
         "MODULEFAILEDTOSTART", "libvntr2d3dvideodx9.so\" is owned by user 65534, not by root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path program = copyProgram("libvntrpipelinestub.so");
        ::chmod(program.parent_path().c_str(), 0755);
        // prepare then loosens exactly one permission for the case.
        c.prepare(program.parent_path());
        start("", "card0-HDMI-A-1", program);
        run("FixedTLPipelineTest", {{"AnimationFile", "PASS"}});
        EXPECT_EQ(result(), c.expected) << events();
        if (!c.text.empty()) { EXPECT_NE(events().find(c.text), std::string::npos) << events(); }
    }
}

}  // namespace
