// The whole program in its headless mode, driven by the front-end simulator: a card with two
// displays whose FixedTLPipelineTest runs in a test copy of the video memory module, beside a 3D
// test library built from the adapter, device filter, overlay and scene. Per display the library
// brings the test up, draws one cleared frame with the frame-rate line and writes it out, then loads
// the installed scene through the module's relative AnimationFile and writes its frames 0 and 25.
//
// The run needs administrator rights (root); as root every copy of the program shares one
// single-instance lock, so the run waits for it to be free.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "TestFiles.h"
#include "d3d9/Layer.h"

namespace fs = std::filesystem;

namespace {

const fs::path installDir = vntrtest::installTree();

// A pixel differs when a channel is off by more than 24; at most 2 % may differ.
constexpr int TOLERANCE = 24;
constexpr double MAX_SHARE = 0.02;

class PipelineProgram : public ::testing::Test {
protected:
    void SetUp() override {
        vntrtest::writeFile(state / "registry.xml",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry version=\"1\">\n"
                            "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Vantrel 5 for Linux\">\n"
                            "    <string name=\"InstallPath\" value=\"" + installDir.string() + "\" />\n"
                            "    <string name=\"Version\" value=\"5.0.0\" />\n  </key>\n</registry>\n");
        vntrtest::writeFile(state / "log4j.properties",
                            "log4j.rootLogger=DEBUG, logfile\n"
                            "log4j.appender.logfile=org.apache.log4j.FileAppender\n"
                            "log4j.appender.logfile.layout=org.apache.log4j.PatternLayout\n"
                            "log4j.appender.logfile.layout.ConversionPattern=%d{ISO8601} %-5p [%t] %c - %m%n\n");
        // The module copied with the check library beside it; the installation's libraries through
        // links two folders up, as the program looks for them.
        fs::path tree = state / "tree", folder = tree / "Modules/d3d9check";
        fs::create_directories(folder);
        for (const auto& e : fs::directory_iterator(installDir))
            if (e.path().extension() == ".so") fs::create_symlink(e.path(), tree / e.path().filename());
        program = folder / "vntr2d3dvideo";
        fs::copy_file(installDir / "Modules/vntr2d3dvideo/vntr2d3dvideo", program);
        ::chmod(program.c_str(), 0755);
        for (const char* f : {"settings.properties", "vntr2d3dvideo.properties", "vntr2d3dvideo_de.properties"})
            fs::copy_file(installDir / "Modules/vntr2d3dvideo" / f, folder / f);
        // The installed scene with its textures: found only when ".\textures" resolves in the
        // module's folder.
        fs::copy_file(installDir / "Modules/vntr2d3dvideo/vntrscene.x", folder / "vntrscene.x");
        fs::copy(installDir / "Modules/vntr2d3dvideo/textures", folder / "textures");
        fs::copy_file(VNTR_D3D9CHECK_LIBRARY, folder / "libvntr2d3dvideodx9.so");
        // The library finds the 3D layer beside itself.
        fs::create_symlink(installDir / "libvntrd3d9.so", folder / "libvntrd3d9.so");
        vntrtest::writeFile(folder / "d3d9.config", R"(<d3d9config>
  <adapter name="card0-DVI-I-1" vendorId="10DE" deviceId="0391" multisampleQuality="4">
    <current width="320" height="120"/>
  </adapter>
  <adapter name="card0-HDMI-A-1" vendorId="10DE" deviceId="0391">
    <current width="400" height="100"/>
  </adapter>
  <font face="Arial" file="/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"/>
</d3d9config>
)");
        fs::create_directories(frames.path());
        vntrtest::writeFile(state / "machine.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<machine name="pipeline">
  <module guid="vntr2d3dvideo" name="2D/3D Video Tests" version="5.0.0" program=")" + program.string() + R"(">
    <setting name="d3d9.config" value="d3d9.config"/>
    <setting name="d3d9check.frames" value=")" + frames.path().string() + R"("/>
  </module>
  <test guid="vm.plain" module="vntr2d3dvideo" key="FixedTLPipelineTest" name="Pipeline test"/>
  <device guid="card-0" name="Corvane GX 7600" type="VideoCard" capabilities="VideoCard|FixedPipelineTest"
          hwLocator="PCI\VEN_10DE&amp;DEV_0391">
    <property key="AttachedDisplays" type="STRINGARRAY"><value>card0-DVI-I-1</value><value>card0-HDMI-A-1</value></property>
    <property key="DeviceVendorID" value="0x10DE"/>
    <property key="DeviceID" value="0x391"/>
    <test ref="vm.plain"/>
  </device>
</machine>
)");
    }

    // The simulator's transcript of a run of the pipeline test with the list's entries.
    std::string simulate(const std::vector<std::string>& incompatible) {
        std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"pipeline.xml\">\n"
                        "\t<testSet>\n\t\t<device capabilities=\"VideoCard\" hwLocator=\"*\"/>\n"
                        "\t\t\t<test key=\"FixedTLPipelineTest\" module=\"vntr2d3dvideo\"/>\n";
        for (const auto& e : incompatible) s += "\t\t\t<parameter key=\"IncompatibleDeviceList\" value=\"" + e + "\"/>\n";
        s += "\t</testSet>\n</script>\n";
        vntrtest::writeFile(work / "pipeline.xml", s);
        vntrtest::awaitFreeProgramLock();
        std::vector<std::string> argv = {FRONTEND_SIMULATOR,
                                         "--quiet",
                                         "--mask-times",
                                         "--timeout",
                                         vntrtest::programTimeLimitText(),
                                         "--work",
                                         work.path().string(),
                                         (installDir / "vntr5qelw32").string(),
                                         "-Dvntrinc.log.output=" + state.path().string(),
                                         "-Dvntrinc.log4j.configuration.file=" + (state / "log4j.properties").string(),
                                         "-Dvntrinc.registry.store=" + (state / "registry.xml").string(),
                                         "-s",
                                         "pipeline.xml"};
        vntrtest::ProgramRun run = vntrtest::runProgram(argv, work.path(), true, false, {},
                                                        {{"VNTR_ENGINE_DELAYS", "skip"},
                                                         {"VNTR_MACHINE", (state / "machine.xml").string()}});
        EXPECT_EQ(run.code, 0) << run.output;
        return run.output;
    }

    static std::string resultOf(const std::string& transcript) {
        std::smatch m;
        if (std::regex_search(transcript, m, std::regex("<TEST DESC=\"Pipeline test\"[^>]* RESULT=\"([^\"]*)\"")))
            return m[1];
        return "(no result)\n" + transcript;
    }

    void expectGolden(const std::string& locator) {
        d3d9layer::Image frame, golden;
        ASSERT_TRUE(d3d9layer::readImage((frames / (locator + ".png")).string(), frame)) << locator;
        fs::path goldenFile = vntrtest::sourceDir() / "src/modules/d3d9test/tests/golden" / ("program-" + locator + ".png");
        const char* update = std::getenv("VNTR_UPDATE_GOLDEN");
        if (update != nullptr && std::string(update) == "1") {
            ASSERT_TRUE(d3d9layer::writePng(goldenFile.string(), frame));
            return;
        }
        ASSERT_TRUE(d3d9layer::readImage(goldenFile.string(), golden)) << goldenFile;
        std::string summary;
        EXPECT_TRUE(d3d9layer::sameImage(frame, golden, TOLERANCE, MAX_SHARE, &summary)) << locator << ": " << summary;
    }

    vntrtest::TempDir work, state, frames;
    fs::path program;
};

#define REQUIRE_ROOT()                                                                        \
    if (::geteuid() != 0) GTEST_SKIP() << "the headless run needs administrator rights (root)"

TEST_F(PipelineProgram, EachDisplayDrawsItsFrameAndPasses) {
    REQUIRE_ROOT();
    std::string transcript = simulate({"1002:*"});
    EXPECT_EQ(resultOf(transcript), "Passed") << transcript;
    expectGolden("card0-DVI-I-1");
    expectGolden("card0-HDMI-A-1");
    for (const char* locator : {"card0-DVI-I-1", "card0-HDMI-A-1"})
        for (const char* frame : {"-scene-00", "-scene-25"}) expectGolden(std::string(locator) + frame);
}

TEST_F(PipelineProgram, EveryDeviceListedIsNotSupported) {
    REQUIRE_ROOT();
    std::string transcript = simulate({"*:*"});
    EXPECT_EQ(resultOf(transcript), "Not supported") << transcript;
    EXPECT_FALSE(fs::exists(frames / "card0-DVI-I-1.png"));
}

}  // namespace
