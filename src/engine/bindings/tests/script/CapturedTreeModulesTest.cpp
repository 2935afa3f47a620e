// The module programs of a captured tree work on the tree's own nodes: its DVD-RAM drive's node and
// its display adapter's nodes reach the DVD-RAM and the video module as paths inside the tree, never
// as the nodes of the machine the tests run on, and each shape of node ends in a clear result.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <future>
#include <map>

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

class CapturedTreeModules : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(vntrtest::sourceDir() / "platform/live/tests/data/captured", tree, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        startEngine("live:" + tree.string());
        started = true;
        bindings::invoke(VNTR_OMREL_ENTRY("__module_logFolder"), {bindings::S((dir.path() / "log").string())});
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"vnt.clock", "virtual"}, {"dvdram.driveFolder", drives.string()}, {"ReRunTestOnFailure", "false"},
                 {"PromptUserForMedia", "false"}})
            bindings::invoke(VNTR_OMREL_ENTRY("__module_setting"), {bindings::S(name), bindings::S(value)});
        script = Script::getInstance();
    }
    void TearDown() override {
        if (started) omrelbind::stopEngine(".");
    }

    void run(const std::string& capabilities, const std::string& key,
             const std::vector<std::pair<std::string, std::string>>& params) {
        std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"tree.xml\">\n\t<testSet>\n"
                        "\t\t<device capabilities=\"" + capabilities + "\" hwLocator=\"*\"/>\n\t\t\t<test key=\"" + key + "\"/>\n";
        for (const auto& [k, v] : params) s += "\t\t\t<parameter key=\"" + k + "\" value=\"" + v + "\"/>\n";
        s += "\t</testSet>\n</script>\n";
        vntrtest::writeFile(dir.path() / "script.xml", s);
        Recorder::install();
        script->load((dir.path() / "script.xml").string());
        auto f = std::async(std::launch::async, [this] { script->run(); });
        mustEnd(f, 120s);
    }
    std::string result() {
        auto first = script->firstTestRun();
        return first ? first->result()->toString() : "no run";
    }
    std::string events() {
        std::string all;
        for (const auto& e : Recorder::entries())
            if (e.text.rfind("handleTestEvent", 0) == 0) all += e.text + "\n";
        return all;
    }
    // What the DVD-RAM module and its drive library logged since the case began.
    std::string log() {
        std::string all;
        for (const char* name : {"vntrdvdramdrive.v5x.log", "vntrlibdrive.log"})
            if (fs::exists(dir.path() / "log" / name)) all += vntrtest::readFile(dir.path() / "log" / name).substr(logged[name]);
        return all;
    }
    void caseBegins() {
        for (const char* name : {"vntrdvdramdrive.v5x.log", "vntrlibdrive.log"})
            logged[name] = fs::exists(dir.path() / "log" / name) ? vntrtest::readFile(dir.path() / "log" / name).size() : 0;
    }
    // The emulated drives' images the module made.
    std::vector<fs::path> images() {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(drives, ec))
            if (e.path().extension() == ".img") found.push_back(e.path());
        return found;
    }

    vntrtest::TempDir dir;
    const fs::path tree = dir.path() / "tree";
    const fs::path drives = dir.path() / "drives";
    bool started = false;
    std::shared_ptr<Script> script;
    std::map<std::string, size_t> logged;
};

}  // namespace

// The tree's DVD-RAM drive, sr0, is named /dev/sr0 and its display adapter /dev/dri/card0 and
// /dev/dri/renderD128: what stands there in the tree decides each run. A drive description the tree
// holds on purpose is an emulated drive (its image in the drive folder, the description unchanged);
// a disc image, a pipe or a link naming this machine's node is no drive, and no run waits on a pipe
// or reaches this machine's node; a node the tree lacks ends the run before the module is asked.
TEST_F(CapturedTreeModules, EachModuleWorksOnTheTreesOwnNodes) {
    const fs::path dev = tree / "dev";
    const std::string description = "<dvdramDrive blocks=\"2048\">\n<tray state=\"closed\" medium=\"dvdram\" blocks=\"2048\"/>\n</dvdramDrive>\n";
    const std::vector<std::pair<std::string, std::string>> pattern = {{"g_NumberOfPatterns", "1"}};
    const std::vector<std::pair<std::string, std::string>> memory = {
        {"LargestMemoryTestDimension", "256"}, {"SmallestMemoryTestDimension", "16"}, {"WaitTimeout", "200"}};
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* capabilities;
        const char* key;
        std::vector<std::pair<std::string, std::string>> params;
        std::string result;
        std::string text;    // in the events
        std::string logged;  // in the module's logs
        size_t images;       // emulated drives made
        std::function<void()> after = [] {};
        bool asRoot = false;  // a case of root's checks
    } cases[] = {
        {"a drive description behind an absolute link of the tree",
         [&] {
             vntrtest::writeFile(tree / "drives/dvdram.xml", description);
             fs::create_directories(dev);
             fs::create_symlink("/drives/dvdram.xml", dev / "sr0");
         },
         "DVDRAM", "PatternTest", pattern, "PASS", "", "opened " + (tree / "drives/dvdram.xml").string() + " (emulated drive)",
         1,
         // The pattern went to the emulated drive's image; the tree's description is as it was.
         [&] {
             EXPECT_NE(log().find("command WRITE(10) 0 "), std::string::npos) << log();
             EXPECT_EQ(vntrtest::readFile(tree / "drives/dvdram.xml"), description);
         }},
        {"a disc image", [&] { vntrtest::writeFile(dev / "sr0", std::string(64 * 1024, '\xA5')); }, "DVDRAM", "PatternTest",
         pattern, "INTERNALERROR", "The drive could not be opened: " + (dev / "sr0").string() + ":1: ", "", 0,
         [&] { EXPECT_EQ(vntrtest::readFile(dev / "sr0"), std::string(64 * 1024, '\xA5')); }},
        {"a pipe",
         [&] {
             fs::create_directories(dev);
             ASSERT_EQ(::mkfifo((dev / "sr0").c_str(), 0600), 0);
         },
         "DVDRAM", "PatternTest", pattern, "INTERNALERROR",
         (dev / "sr0").string() + ": neither a device node nor a drive description", "", 0},
        {"a link naming a node this machine has",
         [&] {
             fs::create_directories(dev);
             fs::create_symlink("/dev/null", dev / "sr0");
         },
         "DVDRAM", "PatternTest", pattern, "NODEVICE",
         "Cannot find /dev/sr0, the device's DeviceNode, in the machine tree \"" + tree.string() +
             "\": No such file or directory.",
         "", 0},
        {"no node in the tree", [] {}, "DVDRAM", "PatternTest", pattern, "NODEVICE",
         "Cannot find /dev/sr0, the device's DeviceNode, in the machine tree \"" + tree.string() +
             "\": No such file or directory.",
         "", 0},
        // Run as root, the whole tree is checked before its node is handed on, as before a built-in
        // test reads one (the enumeration never reads dev/).
        {"another user's drive description",
         [&] {
             vntrtest::writeFile(dev / "sr0", description);
             ASSERT_EQ(::chown((dev / "sr0").c_str(), 65534, 65534), 0);
         },
         "DVDRAM", "PatternTest", pattern, "INTERNALERROR",
         "The machine tree \"" + tree.string() + "\" cannot be used: \"" + (dev / "sr0").string() + "\" is owned by user 65534",
         "", 0, [] {}, true},
        {"the adapter's nodes are files of the tree",
         [&] {
             vntrtest::writeFile(dev / "dri/card0", "");
             vntrtest::writeFile(dev / "dri/renderD128", "");
         },
         "VideoCard", "VideoMemoryTest", memory, "NOTSUPPORTED",
         "(no GPU answers on " + (dev / "dri/renderD128").string() + ")", "", 0},
        {"the adapter's nodes are missing from the tree", [] {}, "VideoCard", "VideoMemoryTest", memory, "NODEVICE",
         "Cannot find /dev/dri/card0, the device's DRMCardNode, in the machine tree \"" + tree.string() +
             "\": No such file or directory.",
         "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asRoot && ::geteuid() != 0) {
            std::printf("not here: %s (the check guards root's rights)\n", c.name);
            continue;
        }
        fs::remove_all(dev);
        fs::remove_all(tree / "drives");
        fs::remove_all(drives);
        caseBegins();
        c.make();
        run(c.capabilities, c.key, c.params);
        EXPECT_EQ(result(), c.result) << events() << log();
        if (!c.text.empty()) {
            EXPECT_NE(events().find(c.text), std::string::npos) << events();
        }
        if (!c.logged.empty()) {
            EXPECT_NE(log().find(c.logged), std::string::npos) << log();
        }
        EXPECT_EQ(images().size(), c.images);
        c.after();
    }
}
