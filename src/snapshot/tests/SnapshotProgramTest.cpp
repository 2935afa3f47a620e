// The built program's "-r" on the fixture machine with a registry store of the test's own: the run
// counter over four starts (the fourth profiles silently), and starts without a display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

#include "TestSupport.h"
#include "UnopenableDisplays.h"

namespace fs = std::filesystem;

namespace {

struct Ended {
    int code;
    std::string output;
};

// Runs the program in a folder with a changed environment; its standard error and exit code.
Ended capture(const std::vector<std::string>& argv, const fs::path& folder, const std::vector<std::string>& unset,
              const std::vector<std::pair<std::string, std::string>>& set) {
    vntrtest::ProgramRun run = vntrtest::runProgram(argv, folder, false, true, unset, set);
    return {run.code, run.output};
}

const char* const TOOL = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Snapshot";

class SnapshotProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the snapshot needs administrator rights";
        profiles = state / "profiles";
        // Counter missing, maximum 3, OOBE flag at the second location only, a start-up entry.
        vntrtest::writeFile(state / "registry.xml",
                            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry version=\"1\">\n") +
                                "  <key path=\"" + TOOL + "\">\n" + "    <string name=\"ProfilePath\" value=\"" +
                                profiles.string() + "\" />\n" + "    <integer name=\"MaxRun\" value=\"3\" />\n" +
                                "  </key>\n" +
                                "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vantrel\\Setup\">\n" +
                                "    <integer name=\"OOBEComplete\" value=\"1\" />\n  </key>\n" +
                                "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\">\n" +
                                "    <string name=\"VantrelSnapshot\" value=\"vntr5qelw32 -r\" />\n  </key>\n" +
                                "</registry>\n");
        vntrtest::writeFile(state / "log4j.properties",
                            "log4j.rootLogger=DEBUG, logfile\n"
                            "log4j.appender.logfile=org.apache.log4j.FileAppender\n"
                            "log4j.appender.logfile.layout=org.apache.log4j.PatternLayout\n"
                            "log4j.appender.logfile.layout.ConversionPattern=%-5p %c - %m%n\n");
        vntrtest::awaitFreeProgramLock();
    }
    Ended run(const std::vector<std::string>& args, bool display) const {
        if (display) return runWith(args, {}, {{"QT_QPA_PLATFORM", "offscreen"}});
        return runWith(args, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}, {});
    }
    Ended runWith(const std::vector<std::string>& args, const std::vector<std::string>& unset,
                  std::vector<std::pair<std::string, std::string>> set) const {
        set.emplace_back("VNTR_MACHINE", machine);
        return capture(argvFor(args), work.path(), unset, set);
    }
    // The same, on a display that cannot be opened: a run that hangs ends with the test's report.
    Ended runOn(const vntrtest::UnopenableDisplay& display, const std::vector<std::string>& args) const {
        auto set = display.environment;
        set.emplace_back("VNTR_MACHINE", machine);
        vntrtest::ProgramRun run = vntrtest::runProgramWithin(std::chrono::seconds(60), argvFor(args), work.path(), false,
                                                              true, vntrtest::UnopenableDisplays::displayVariables(), set);
        return {run.code, run.output};
    }
    std::vector<std::string> argvFor(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {(vntrtest::installTree() / "vntr5qelw32").string(),
                                         "-Dvntrinc.log.output=" + state.path().string(),
                                         "-Dvntrinc.log4j.configuration.file=" + (state / "log4j.properties").string(),
                                         "-Dvntrinc.registry.store=" + (state / "registry.xml").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    // A store whose counter is past the maximum: "-r" opens the window.
    void storeForTheWindow() const {
        vntrtest::writeFile(state / "registry.xml",
                            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry version=\"1\">\n") +
                                "  <key path=\"" + TOOL + "\">\n    <string name=\"ProfilePath\" value=\"" +
                                profiles.string() + "\" />\n    <integer name=\"RunCount\" value=\"5\" />\n  </key>\n" +
                                "  <key path=\"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Setup\">\n" +
                                "    <integer name=\"OOBEComplete\" value=\"1\" />\n  </key>\n</registry>\n");
    }
    // The snapshot's values in the store, one line each.
    std::string dump() const {
        pugi::xml_document doc;
        doc.load_file((state / "registry.xml").c_str());
        std::string out;
        for (pugi::xml_node key : doc.child("registry").children("key"))
            for (pugi::xml_node v : key.children()) {
                std::string name = v.attribute("name").value();
                std::string value = v.attribute("value").value();
                if (name == "ProfilePath") value = "<profiles>";
                if (name == "BaseLine" && !value.empty()) value = "<profile>";
                out += name + "=" + value + "\n";
            }
        return out;
    }
    std::string log() const { return vntrtest::readFile(state / "vantrel.log"); }

    vntrtest::TempDir state, work;
    fs::path profiles;
    std::string machine = (vntrtest::installTree() / "Machines/sample-machine.xml").string();
};

}  // namespace

// Four starts of "-r" end with 0; the store after each follows the counter table, and the fourth
// profiles silently and registers the baseline. The fourth also runs without a display.
TEST_F(SnapshotProgram, FourStartsCountUpAndTheFourthProfilesSilently) {
    for (bool display : {true, false}) {
        SCOPED_TRACE(display ? "offscreen" : "no display");
        SetUp();
        fs::remove_all(profiles);
        const char* entry = "VantrelSnapshot=vntr5qelw32 -r\n";
        const std::string expected[] = {
            std::string("ProfilePath=<profiles>\nMaxRun=3\nRunCount=1\nOOBEComplete=1\n") + entry,
            std::string("ProfilePath=<profiles>\nMaxRun=3\nRunCount=2\nOOBEComplete=1\n") + entry,
            std::string("ProfilePath=<profiles>\nMaxRun=3\nRunCount=3\nOOBEComplete=1\n") + entry,
            "ProfilePath=<profiles>\nMaxRun=3\nRunCount=4\nBaseLine=<profile>\nOOBEComplete=1\n"
            "VantrelSnapshot=\n",
        };
        for (int start = 0; start < 4; ++start) {
            Ended ended = run({"-r"}, display);
            EXPECT_EQ(ended.code, 0) << ended.output;
            EXPECT_EQ(dump(), expected[start]) << "after start " << start + 1;
        }
        EXPECT_TRUE(fs::exists(profiles / "profileBase.info"));
        EXPECT_NE(log().find("The run mode from the registry is RUN_SILIENT_MODE"), std::string::npos);
        EXPECT_NE(log().find("Registry Mode: RUN_SILIENT_MODE"), std::string::npos);
    }
}

// On the live machine, what the engine could not read is logged once by the profiling run, as the
// diagnostic engine's messages are.
TEST_F(SnapshotProgram, WhatTheLiveMachineSourceCouldNotReadIsLogged) {
    vntrtest::TempDir tree;
    vntrtest::writeFile(tree / "sys/bus/pci/devices/0000:00:09.0/vendor", "0x8086\n");
    machine = "live:" + tree.path().string();
    // The counter at its maximum: this start profiles.
    std::string store = vntrtest::readFile(state / "registry.xml");
    store.replace(store.find("<integer name=\"MaxRun\""), 0, "<integer name=\"RunCount\" value=\"3\" />\n    ");
    vntrtest::writeFile(state / "registry.xml", store);
    Ended ended = run({"-r"}, false);
    EXPECT_EQ(ended.code, 0) << ended.output;
    EXPECT_TRUE(fs::exists(profiles / "profileBase.info")) << log();
    const std::string line = "Engine message: The live machine source left out what it could not read: "
                             "/sys/bus/pci/devices/0000:00:09.0/: no readable class, vendor and device";
    size_t at = log().find(line);
    EXPECT_NE(at, std::string::npos) << log();
    EXPECT_EQ(log().find(line, at + 1), std::string::npos) << "logged more than once";
}

// Without a display a dialog's title and message go to standard error, answered with its button.
TEST_F(SnapshotProgram, ABadOptionWithoutADisplayEndsWithBadArgs) {
    Ended ended = run({"-p", "-R"}, false);
    EXPECT_EQ(ended.code, 256 - 5);
    EXPECT_NE(ended.output.find("Unknown snapshot option\nsnapshot -p -R \n"), std::string::npos) << ended.output;
}

// A window run without a display ends through the entry's handler: the FATAL line, the text on
// standard error, -11.
TEST_F(SnapshotProgram, AWindowRunWithoutADisplayEndsWithUnknownError) {
    storeForTheWindow();
    Ended ended = run({"-r"}, false);
    EXPECT_EQ(ended.code, 256 - 11);
    EXPECT_NE(ended.output.find("no display is available"), std::string::npos) << ended.output;
    EXPECT_NE(log().find("****!!!FATAL Exception Caught!!!**** "), std::string::npos);
    EXPECT_NE(log().find("Registry Mode: RUN_NORMAL_MODE"), std::string::npos);
}

// A display that is named but cannot be opened is no display, never Qt's abort (134) nor a wait
// without end (a display that never answers, or answers the probe and stalls Qt): a dialog's title
// and message go to standard error and the start ends with the dialog's code (-11 where the opening
// ran out of time inside Qt, which the start cannot leave); a window run ends with -11 and the
// reason names the display.
TEST_F(SnapshotProgram, ADisplayThatCannotBeOpenedIsNoDisplay) {
    if (!fs::exists(vntrtest::installTree() / "libvntrwindows.so")) GTEST_SKIP() << "this build has no windows";
    vntrtest::UnopenableDisplays displays(work.path());
    storeForTheWindow();
    for (const vntrtest::UnopenableDisplay& display : displays.all()) {
        SCOPED_TRACE(display.shape);
        Ended dialog = runOn(display, {"-p", "-R"});
        EXPECT_EQ(dialog.code, 256 - (display.stallsInQt ? 11 : 5)) << dialog.output;
        EXPECT_EQ(dialog.output, "Unknown snapshot option\nsnapshot -p -R \n");
        Ended window = runOn(display, {"-r"});
        EXPECT_EQ(window.code, 256 - 11) << window.output;
        EXPECT_NE(window.output.find("no display is available (" + display.named + " cannot be opened"), std::string::npos)
            << window.output;
        EXPECT_EQ(std::count(window.output.begin(), window.output.end(), '\n'), 1) << window.output;
    }
}
