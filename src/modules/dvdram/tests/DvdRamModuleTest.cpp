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

// Built from a directory fixed at compile time; SetUp fails every case when the program is not
// there.
const fs::path program = fs::path(VNTR_DVDRAM_MODULE_DIR) / "vntrdvdramdrive";
const char* const kAllTests[] = {"LinearSeekTest", "RandomSeekTest", "FunnelSeekTest", "SurfaceScanTest", "PatternTest"};

// sha256sum prints the 64 hex digits of the digest first, so the file name after them is cut off.
std::string sha(const fs::path& file) {
    auto run = vntrtest::runProgram({"/usr/bin/sha256sum", file.string()}, file.parent_path(), true, false);
    return run.output.substr(0, 64);
}

// The search resumes one past each match, so overlaps count: "aa" occurs twice in "aaa".
int count(const std::string& text, const std::string& fragment) {
    int n = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
    return n;
}

class DvdRamModule : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(program)) << program; }
    void TearDown() override { stop(); }
    // Stops the engine only once; clearing started keeps TearDown from stopping it again after
    // fresh or an earlier stop.
    void stop() {
        if (started) omrelbind::stopEngine(".");
        started = false;
    }
    // A fresh folder for the next case.
    void fresh() {
        // The running engine is stopped first so the next start uses the new folder; earlier
        // folder objects stay in folders until the fixture is destroyed.
        stop();
        folders.push_back(std::make_unique<vntrtest::TempDir>());
        dir = folders.back()->path();
    }

    // deviceNode empty: the description written by drive(); "-": no DeviceNode at all.
    void start(const std::vector<std::pair<std::string, std::string>>& settings = {}, std::string deviceNode = "",
               const std::string& address = "2:0:0:0") {
        // Defaults to the description drive() writes; "-" leaves the DeviceNode property out
        // entirely.
        if (deviceNode.empty()) deviceNode = (dir / "drive.xml").string();
        std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<machine name="dvdram">
  <module guid="vntrdvdramdrive" name="DVD-RAM Drive Tests" version="5.0.0" program=")" +
                          program.string() + R"(">
    <setting name="vnt.clock" value="virtual"/>
    <setting name="vntr.log.folder" value=")" + (dir / "log").string() + R"("/>
    <setting name="dvdram.driveFolder" value=")" + (dir / "drives").string() + "\"/>\n";
        // Extra module settings come after the fixed ones; names and values are pasted in
        // unescaped.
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
        // The script object is taken only after the engine has started; run() and result() use it.
        script = Script::getInstance();
    }

    // The top-level blocks attribute is separate from any blocks attribute of the tray inside it.
    void drive(const std::string& inner, const std::string& blocks = "32768") {
        vntrtest::writeFile(dir / "drive.xml", "<dvdramDrive blocks=\"" + blocks + "\">\n" + inner + "\n</dvdramDrive>\n");
    }

    // Test keys come before parameters in one testSet on any DVDRAM device; the script runs on its
    // own thread so mustEnd can fail the case after 120 seconds instead of hanging.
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

    // Only the first test run's result; the five-test case walks the others itself.
    std::string result() { return script->firstTestRun()->result()->toString(); }
    std::string events() {
        std::string all;
        // rfind with position 0 is a prefix check: only test events and message boxes are kept.
        for (const auto& e : Recorder::entries())
            if (e.text.rfind("handleTestEvent", 0) == 0 || e.text.rfind("handleMessageBox", 0) == 0) all += e.text + "\n";
        return all;
    }
    // The module's log, then the drive library's.
    std::string log() {
        std::string all;
        // Files that do not exist are skipped, so before any run the text may be empty.
        for (const char* name : {"vntrdvdramdrive.v5x.log", "vntrlibdrive.log"})
            if (fs::exists(dir / "log" / name)) all += vntrtest::readFile(dir / "log" / name);
        return all;
    }
    fs::path fileIn(const std::string& extension) {
        // The error_code overload does not throw when the drives folder is missing; the empty path
        // is returned then, and with several matching files any of them may come back.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir / "drives", ec))
            if (e.path().extension() == extension) return e.path();
        return {};
    }
    // What a user changing the disc does.
    void insert(const std::string& medium, const std::string& blocks = "0") {
        // Overwrites the drive's state file with a closed tray, the medium and its block count.
        vntrtest::writeFile(fileIn(".state"), "tray=closed\nmedium=" + medium + "\nblocks=" + blocks + "\n");
    }
    void expectShiftBalanced() {
        std::string l = log();
        // 0x10 is VK_SHIFT, and Keyboard.cpp logs each press and release in this format.
        EXPECT_EQ(count(l, "key 0x10 down"), count(l, "key 0x10 up")) << l;
    }

    std::vector<std::unique_ptr<vntrtest::TempDir>> folders;
    // Members are initialized in declaration order, so folders exists before this comma expression
    // pushes the first folder; moving dir above folders would break it.
    fs::path dir = (folders.push_back(std::make_unique<vntrtest::TempDir>()), folders.back()->path());
    bool started = false;
    std::shared_ptr<Script> script;
};

}  // namespace

TEST_F(DvdRamModule, FiveTestsPassOnAReadyDiscAndThePatternTestLeavesItsData) {
    drive(R"(<tray state="closed" medium="dvdram" blocks="32768"/>)");
    start();
    // After this run the drives folder holds an .img file of 32768 blocks of 2048 bytes, checked
    // next.
    run({"LinearSeekTest"});
    ASSERT_EQ(result(), "PASS") << events() << log();
    // Data on the disc, so a pattern test that fails to restore shows.
    fs::path image = fileIn(".img");
    ASSERT_EQ(fs::file_size(image), 32768u * 2048);
    {
        // A fixed seed gives the same bytes on each run, so the golden trace stays stable; the
        // cast keeps the low byte of each 32-bit output.
        std::mt19937 random(26);
        std::string bytes(fs::file_size(image), '\0');
        for (auto& b : bytes) b = static_cast<char>(random());
        // Opened for input and output, so the file is overwritten in place and not truncated.
        std::fstream out(image, std::ios::in | std::ios::out | std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string before = sha(image);
    run({kAllTests[0], kAllTests[1], kAllTests[2], kAllTests[3], kAllTests[4]}, {{"g_bPreserveData", "true"}});
    // Walks every test run until nextTestRun returns none; each of the five must pass.
    for (auto r = script->firstTestRun(); r; r = script->nextTestRun()) EXPECT_EQ(r->result()->toString(), "PASS");
    EXPECT_EQ(vntrtest::compareWithGolden(Recorder::trace() + "\n", "src/modules/dvdram/tests/data/five-tests-en.trace"), "");
    EXPECT_TRUE(Recorder::violations().empty());
    // With g_bPreserveData set, the pattern test's writes must leave the image byte for byte as
    // before.
    EXPECT_EQ(sha(image), before);
    std::string l = log();
    EXPECT_NE(l.find("command WRITE(10) 0 256"), std::string::npos);
    // Blocks run from 0 to 32767, so a write starting at 32768 would lie past the end of the disc.
    EXPECT_EQ(l.find("command WRITE(10) 32768"), std::string::npos);  // nothing past the disc
    expectShiftBalanced();
}

namespace {

using BoxHook = std::function<void(const std::shared_ptr<MessageBox>& box, int n)>;

// One drive case: description, extra settings, test and parameters, expected result, texts that
// must appear, and an optional log check.
struct Scenario {
    const char* name;
    std::string drive;
    std::vector<std::pair<std::string, std::string>> settings;
    std::string test;
    std::vector<std::pair<std::string, std::string>> params;
    std::string result;
    std::vector<std::string> texts;  // in the events and boxes, in any order
    std::function<void(const std::string& log)> check;
};

const std::string kReady = R"(<tray state="closed" medium="dvdram" blocks="32768"/>)";
const std::string kEmpty = R"(<tray state="closed" medium="none"/>)";

// The first matching line wins; -1 means no such line. The status is pasted into the pattern
// unescaped, which hex digits allow.
int unitWaitMs(const std::string& log, const std::string& status) {
    std::smatch m;
    std::regex re("unit status " + status + " after ([0-9]+) ms");
    // The wait in milliseconds from a line like "unit status 0x401 after 16200 ms".
    return std::regex_search(log, m, re) ? std::stoi(m[1]) : -1;
}

}  // namespace

// Each case gets a fresh folder and engine; the box hook picks its answers by substrings of the
// case name, so renaming a case changes what it answers.
TEST_F(DvdRamModule, DriveScenariosOnTheVirtualClock) {
    const std::string noRerun = "ReRunTestOnFailure";
    std::vector<Scenario> cases = {
        {"a read failing with 04/01 takes three attempts and 300 ms",
         kReady + R"(<failCommand opcode="0x28" sense="2/04/01"/>)", {{noRerun, "false"}}, "LinearSeekTest",
         {{"g_NumberOfSeeks", "1"}}, "FAIL", {"Reading sector 0 failed (SCSI error 4/1)."},
         [](const std::string& l) {
             // Three attempts with a 100 ms sleep before each, 300 ms in all.
             EXPECT_EQ(count(l, "sleep 100 ms before reading again"), 3);
             EXPECT_EQ(count(l, "command READ(10) FUA 0 1"), 3);
         }},
        {"FUA refused: a plain read after each FUA attempt", kReady + "<fuaRefused/>", {}, "LinearSeekTest",
         {{"g_NumberOfSeeks", "3"}}, "PASS", {},
         [](const std::string& l) {
             std::vector<std::string> reads;
             std::istringstream in(l);
             for (std::string line; std::getline(in, line);)
                 if (line.find("command READ(10)") != std::string::npos) reads.push_back(line.substr(line.find("READ(10)")));
             // Three seeks with two reads each.
             ASSERT_EQ(reads.size(), 6u);
             for (size_t i = 0; i < reads.size(); i += 2) {
                 EXPECT_EQ(reads[i].rfind("READ(10) FUA ", 0), 0u) << reads[i];
                 // substr(13) drops "READ(10) FUA ", thirteen characters, so each plain read must
                 // repeat its FUA read's block and count.
                 EXPECT_EQ(reads[i + 1], "READ(10) " + reads[i].substr(13));
             }
         }},
        {"0x6F01 counts as read", kReady + R"(<failCommand opcode="0x28" sense="5/6F/01"/>)", {}, "SurfaceScanTest",
         {{"g_SectorPercentToTest", "2"}}, "PASS", {}, nullptr},
        {"empty tray: insert a DVD-RAM and answer OK", kEmpty, {}, "LinearSeekTest", {{"g_NumberOfSeeks", "3"}}, "PASS",
         {"Insert a DVD-RAM disc into the drive, then click OK."},
         [](const std::string& l) {
             EXPECT_EQ(count(l, "insert-medium box answered 120"), 1);
             EXPECT_EQ(count(l, "sleep 10000 ms after loading the tray"), 1);
             EXPECT_LT(l.find("command EJECT"), l.find("command LOAD"));
         }},
        {"the callback finds the medium", kEmpty, {}, "LinearSeekTest", {{"g_NumberOfSeeks", "3"}}, "PASS",
         {"RET_REMOTE_CALLBACK_MET"}, [](const std::string& l) { EXPECT_EQ(count(l, "insert-medium box answered 185"), 1); }},
        {"cancel at the insert-medium box", kEmpty, {}, "LinearSeekTest", {}, "USERABORTED",
         {"The test was cancelled: no suitable disc was inserted."}, nullptr},
        {"a CD: 100 profile polls, an eject, and 6 s before the second eject",
         R"(<tray state="closed" medium="cd"/>)", {}, "LinearSeekTest", {}, "USERABORTED",
         {"The disc in the drive is not a DVD-RAM disc. Insert a DVD-RAM disc, then click OK."},
         [](const std::string& l) {
             // One more profile query than sleeps: the last query is not followed by a wait.
             EXPECT_EQ(count(l, "sleep 100 ms polling the profile"), 100);
             EXPECT_EQ(count(l, "command GET CONFIGURATION 2 001F"), 101);
             EXPECT_EQ(count(l, "command EJECT"), 2);
             EXPECT_EQ(count(l, "sleep 6000 ms before ejecting again"), 1);
             EXPECT_EQ(count(l, "sleep 10000 ms after loading the tray"), 1);
         }},
        {"no prompt and an empty tray: ERROR_NO_MEDIA, tray loaded", R"(<tray state="open" medium="none"/>)",
         {{"PromptUserForMedia", "false"}}, "LinearSeekTest", {}, "FAIL", {"There is no suitable disc in the drive."},
         [](const std::string& l) {
             int ms = unitWaitMs(l, "0x3A02");
             EXPECT_GE(ms, 0);
             // With no medium the unit status comes back under 100 ms rather than after the long
             // wait.
             EXPECT_LT(ms, 100);  // no medium: at once
             EXPECT_NE(l.find("command LOAD"), std::string::npos);
             EXPECT_EQ(count(l, "box answered"), 0);
         }},
        {"a drive never ready: 16 s, then the last status", kReady + R"(<notReady commands="100000"/>)",
         {{"PromptUserForMedia", "false"}}, "LinearSeekTest", {}, "FAIL", {"There is no suitable disc in the drive."},
         [](const std::string& l) {
             int ms = unitWaitMs(l, "0x401");
             // The wait must last at least 16 seconds of virtual time but stop well before 17.5.
             EXPECT_GE(ms, 16000);
             EXPECT_LT(ms, 17500);
         }},
        {"a re-run answered yes with a smaller disc covers the new size", kReady + R"(<badBlocks first="20000" count="8"/>)",
         {}, "SurfaceScanTest", {}, "PASS", {"The test failed at sector 19968.", "run the test again?"},
         [](const std::string& l) {
             EXPECT_EQ(count(l, "run-again box answered 130"), 1);
             // After the yes, the 16384-block disc inserted at the second box is scanned in full.
             EXPECT_NE(l.find("SURFACE_SCAN_TEST over 16384 of 16384 sectors"), std::string::npos);
         }},
        {"stop while the insert-medium box is pending", kEmpty, {}, "LinearSeekTest", {}, "USERABORTED", {}, nullptr},
        {"a pattern test on a blank disc writes nothing", R"(<tray state="closed" medium="blank-dvdram"/>)",
         {{"PromptUserForMedia", "false"}}, "PatternTest", {}, "FAIL", {"has no usable capacity"},
         [](const std::string& l) { EXPECT_EQ(count(l, "command WRITE(10)"), 0); }},
        {"a pattern test on a CD writes nothing", R"(<tray state="closed" medium="cd"/>)",
         {{"PromptUserForMedia", "false"}}, "PatternTest", {}, "FAIL", {"There is no suitable disc in the drive."},
         [](const std::string& l) { EXPECT_EQ(count(l, "command WRITE(10)"), 0); }},
    };
    for (const Scenario& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        drive(c.drive);
        start(c.settings);
        std::string name = c.name;
        // Shared pointers so each copy of the hooks sees the same latch and box count; n starts at
        // 1 for a case's first box.
        auto withdrawn = std::make_shared<Latch>();
        auto boxes = std::make_shared<int>(0);
        Recorder::install();
        auto hook = [this, name, withdrawn, boxes](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
            int n = ++*boxes;
            if (name.find("answer OK") != std::string::npos) {
                insert("dvdram");
                box->sendReturn(MessageBox::RET_OK());
            } else if (name.find("callback finds") != std::string::npos) {
                insert("dvdram");
                // The box is left unanswered, so the case passes only if the module withdraws it
                // itself and the abort hook opens the latch within 20 seconds.
                withdrawn->wait(20s);
            } else if (name.find("cancel at") != std::string::npos) {
                box->sendReturn(MessageBox::RET_CANCEL());
            } else if (name.find("a CD") != std::string::npos) {
                // OK at the first box, cancel at any later one.
                box->sendReturn(n == 1 ? MessageBox::RET_OK() : MessageBox::RET_CANCEL());
            } else if (name.find("re-run") != std::string::npos) {
                if (n == 1) {
                    box->sendReturn(MessageBox::RET_YES());
                } else {
                    insert("dvdram", "16384");
                    box->sendReturn(MessageBox::RET_OK());
                }
            } else if (name.find("stop while") != std::string::npos) {
                // Aborts from inside the hook, then waits for the box to be withdrawn.
                script->abort();
                withdrawn->wait(20s);
            } else {
                box->sendReturn(MessageBox::RET_CANCEL());
            }
        };
        // Opens the latch whenever a pending box is taken away, releasing a hook waiting at 518 or
        // 532.
        auto abortHook = [withdrawn](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) { withdrawn->open(); };
        // run() installs the recorder anew: hooks go in after it, before the script starts.
        std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"dvdram.xml\">\n\t<testSet>\n"
                        "\t\t<device capabilities=\"DVDRAM\" hwLocator=\"*\"/>\n\t\t\t<test key=\"" + c.test + "\"/>\n";
        for (const auto& [k, v] : c.params) s += "\t\t\t<parameter key=\"" + k + "\" value=\"" + v + "\"/>\n";
        s += "\t</testSet>\n</script>\n";
        vntrtest::writeFile(dir / "script.xml", s);
        Recorder::install();
        Recorder::onBox(hook);
        Recorder::onBoxAbort(abortHook);
        script->load((dir / "script.xml").string());
        auto f = std::async(std::launch::async, [this] { script->run(); });
        mustEnd(f, 120s);
        // Events and the log are printed with a failure to show what the drive did.
        EXPECT_EQ(result(), c.result) << events() << log();
        std::string seen = events();
        // Each text may appear anywhere in the recorded events and boxes.
        for (const auto& t : c.texts) EXPECT_NE(seen.find(t), std::string::npos) << t << "\n" << seen;
        std::string l = log();
        if (c.check) c.check(l);
        // Setting DVDRAM_SHOW prints every case's events and log, passing or not.
        if (std::getenv("DVDRAM_SHOW")) std::cerr << seen << l;
        // Presses and releases of Shift must balance, whichever way the case ended.
        EXPECT_EQ(count(l, "key 0x10 down"), count(l, "key 0x10 up"));
    }
}

TEST_F(DvdRamModule, ADriveThatCannotBeOpenedEndsBeforeAnyPrompt) {
    struct Case {
        const char* name;
        std::string node;
        std::string address;
        std::string cause;
    } cases[] = {
        {"no DeviceNode", "-", "2:0:0:0", "the device has no DeviceNode"},
        {"malformed address", "", "2:0:0", "the SCSI address \"2:0:0\" is not host:channel:target:lun"},
        {"missing description", "/nonexistent/drive.xml", "2:0:0:0", "/nonexistent/drive.xml"},
        {"malformed description", "bad", "2:0:0:0", "bad.xml:2: "},
        {"neither node nor description", "/proc/self", "2:0:0:0", "neither a device node nor a drive description"},
        // Root reads a description only by its own name: a link could lead it to a file of root's
        // that is none (the link was someone's, the file root-only), whose lines would be quoted.
        {"a link to a root-only file", "link", "2:0:0:0", "link.xml: cannot be read (it is a link)"},
    };
    // Every case must end as INTERNALERROR with the cause, before any message box and without a
    // Shift press.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Written for the "malformed address" case, whose empty node falls back to this file.
        drive(kEmpty);
        std::string node = c.node;
        if (node == "bad") {
            node = (dir / "bad.xml").string();
            vntrtest::writeFile(node, "<dvdramDrive blocks=\"12\">\n<tray state=\"sideways\"/>\n");
        }
        if (node == "link") {
            node = (dir / "link.xml").string();
            vntrtest::writeFile(dir / "root-only", "<dvdramDrive blocks=\"12\">\n<secretLine text=\"hidden-words\"/>\n</dvdramDrive>\n");
            fs::permissions(dir / "root-only", fs::perms::owner_read);
            fs::create_symlink(dir / "root-only", node);
        }
        start({}, node, c.address);
        run({"PatternTest"});
        // /proc/self is a directory, neither a device node nor a readable description.
        EXPECT_EQ(result(), "INTERNALERROR");
        std::string seen = events();
        EXPECT_NE(seen.find("The drive could not be opened: "), std::string::npos) << seen;
        EXPECT_NE(seen.find(c.cause), std::string::npos) << seen;
        EXPECT_EQ(seen.find("handleMessageBox"), std::string::npos) << seen;
        // Nothing of the root-only file's lines may appear in the events.
        EXPECT_EQ(seen.find("secretLine"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("hidden-words"), std::string::npos) << seen;
        EXPECT_EQ(count(log(), "key 0x10 down"), 0);
    }
}
