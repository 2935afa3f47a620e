// Module programs run through the engine: the test module's two tests from a script file, traced
// in English and German, and one table of faults, each ending in bounded time with no process left.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "EngineCall.h"
#include "runtime/Locale.h"
#include "Omrelbind.h"
#include "ScriptTestSupport.h"
#include "TestResult.h"
#include "TestSupport.h"

using namespace scripttest;
using namespace vntrinc;
using namespace vntrinc::omrelbind;
using namespace std::chrono_literals;

namespace {

const fs::path moduleDir = VNTR_TESTMODULE_DIR;

std::string machineXml(const std::string& program) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<machine name="modules">
  <module guid="vntrtestmod" name="Test module" version="5.0.0" program=")" + program + R"(">
    <setting name="test.extra" value="from-fixture"/>
  </module>
  <test guid="mod.basic" module="vntrtestmod" key="BasicTest" name="Basic"/>
  <test guid="mod.fault" module="vntrtestmod" key="FaultTest" name="Fault" destructive="true"/>
  <test guid="mod.unknown" module="vntrtestmod" key="NoSuchTest" name="Unknown"/>
  <test guid="mod.safe" module="vntrtestmod" key="FaultTest" name="Fault, said to be safe"/>
  <device guid="disk-0" name="Disk 0" type="HardDrive" capabilities="HardDrive" hwLocator="PCI\IDE\0">
    <property key="Model" value="VT-1000"/>
    <test ref="mod.basic"/>
    <test ref="mod.fault"/>
    <test ref="mod.unknown"/>
    <test ref="mod.safe"/>
  </device>
</machine>
)";
}

// Child processes of this test process.
int children() {
    int n = 0;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == getpid()) ++n;
    }
    if (d) closedir(d);
    return n;
}

// A copy of the test module under `root`, laid out as in the build: the module folder with the
// program, its library and texts, and "install", a link to the built installation, where the
// program's search path finds the installation's libraries. The program's path.
fs::path privateModule(const fs::path& root) {
    const fs::path folder = root / "tests/Modules/vntrtestmod";
    fs::create_directories(folder);
    for (const char* name : {"vntrtestmodule", "libvntrtestlib.so", "vntrtestmodule.properties", "settings.properties"})
        fs::copy_file(moduleDir / name, folder / name);
    fs::create_symlink(vntrtest::installTree(), root / "install");
    return folder / "vntrtestmodule";
}

// Whether the process still runs (a zombie has ended).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

long liveModules() {
    std::string counts = bindings::invoke(VNTR_OMREL_ENTRY("__liveCounts")).str();
    auto at = counts.find("ModuleProcess=");
    return at == std::string::npos ? -1 : std::stol(counts.substr(at + 14));
}

class ModuleHosting : public ::testing::Test {
protected:
    void SetUp() override {
        program = moduleDir / "vntrtestmodule";
        ASSERT_TRUE(fs::exists(program)) << program;
    }
    void TearDown() override {
        if (started) stopEngine();
        EXPECT_EQ(children(), 0);
    }

    // The registration and stop bounds are short only where a case waits them out: a loaded machine
    // may take seconds to start a module or have it answer a stop.
    // The bounds for the module's registration and for its end after a stop.
    void start(const std::string& programText, int registrationMs = 30000, int stopMs = 30000) {
        fs::path machine = dir / "machine.xml";
        vntrtest::writeFile(machine, machineXml(programText));
        startEngine(machine);
        started = true;
        bindings::invoke(VNTR_OMREL_ENTRY("__module_bounds"), {bindings::I(registrationMs), bindings::I(stopMs), bindings::I(2000)});
        Recorder::install();
        script = Script::getInstance();
    }

    // The scripted module (ScriptedModule.cpp) playing these steps, its output file in `logs`.
    void startScripted(const std::string& steps, const fs::path& logs) {
        start(VNTR_SCRIPTED_MODULE);
        bindings::invoke(VNTR_OMREL_ENTRY("__module_logFolder"), {bindings::S(logs.string())});
        bindings::invoke(VNTR_OMREL_ENTRY("__module_setting"), {bindings::S("scripted.steps"), bindings::S(steps)});
    }
    // The engine stopped, its module settings and log folder cleared for the next row.
    void stopScripted() {
        bindings::invoke(VNTR_OMREL_ENTRY("__module_logFolder"), {bindings::S("")});
        bindings::invoke(VNTR_OMREL_ENTRY("__module_clearSettings"));
        stopEngine();
    }

    void load(const std::vector<std::string>& keys, const std::vector<std::pair<std::string, std::string>>& params) {
        std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"modules.xml\">\n\t<testSet>\n"
                        "\t\t<device capabilities=\"HardDrive\" hwLocator=\"*\"/>\n";
        for (const auto& k : keys) s += "\t\t\t<test key=\"" + k + "\"/>\n";
        for (const auto& [k, v] : params) s += "\t\t\t<parameter key=\"" + k + "\" value=\"" + v + "\"/>\n";
        s += "\t</testSet>\n</script>\n";
        vntrtest::writeFile(dir / "script.xml", s);
        script->load((dir / "script.xml").string());
    }

    void runToEnd() {
        auto f = std::async(std::launch::async, [this] { script->run(); });
        mustEnd(f, 60s);
    }

    std::string events() {
        std::string all;
        for (const auto& e : Recorder::entries())
            if (e.text.rfind("handleTestEvent", 0) == 0) all += e.text + "\n";
        return all;
    }

    std::string runResult() { return script->firstTestRun()->result()->toString(); }

    void stopEngine() {
        omrelbind::stopEngine(".");
        started = false;
    }

    // Answers the first box with YES; ends a box with a callback only by its withdrawal.
    void answerBoxes() {
        auto withdrawn = std::make_shared<Latch>();
        Recorder::onBox([withdrawn](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
            if (box->message() == "Did you hear the tone?") box->sendReturn(MessageBox::RET_YES());
            else withdrawn->wait(10s);
        });
        Recorder::onBoxAbort([withdrawn](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) { withdrawn->open(); });
    }

    vntrtest::TempDir dir;
    fs::path program;
    bool started = false;
    std::shared_ptr<Script> script;
};

}  // namespace

TEST_F(ModuleHosting, TwoTestsTracedInEnglishAndGerman) {
    for (const std::string language : {"en", "de"}) {
        start(program.string());
        setLocaleAndCustomer(Locale(language), "");
        answerBoxes();
        load({"BasicTest", "FaultTest"}, {{"Passes", "0x10"}, {"Label", "Cellar"}, {"Names", "a"}, {"Names", "b"},
                                          {"Verbose", "true"}, {"Unrelated", "1"}, {"Mode", "string"}});
        runToEnd();
        EXPECT_EQ(vntrtest::compareWithGolden(Recorder::trace() + "\n",
                                              "src/engine/bindings/tests/script/data/module-run-" + language + ".trace"),
                  "");
        EXPECT_TRUE(Recorder::violations().empty());
        EXPECT_EQ(liveModules(), 1);  // one process served both runs
        stopEngine();
        EXPECT_EQ(children(), 0);
    }
}

TEST_F(ModuleHosting, AModuleProcessServesEveryRunAndIsStartedAnewAfterDying) {
    start(program.string());
    load({"FaultTest", "FaultTest"}, {{"Mode", "crash"}});
    runToEnd();
    for (auto r = script->firstTestRun(); r; r = script->nextTestRun()) EXPECT_EQ(r->result()->toString(), "EXITEDABNORMALLY");
    EXPECT_EQ(liveModules(), 0);
    load({"FaultTest"}, {{"Mode", "fine"}});
    runToEnd();
    EXPECT_EQ(runResult(), "PASS");
    EXPECT_EQ(liveModules(), 1);
}

// A module's result is its last word on a test: a second one is never taken for the next run's
// message (a "fail" without a reason), whether the engine's look before the next RUN finds it (sent
// whole with the first) or it comes after that RUN is out (the module stalled inside it, or sent it
// only then: these modules send the rest once the second run is stopped, so after its RUN). The
// module answers a RUN first, so what comes before the answer is named as the breach it is: that run
// ends with an event naming it, the output file notes it, and the module is started anew.
TEST_F(ModuleHosting, ASecondResultIsABreachNamedByTheNextRun) {
    const struct {
        const char* mode;
        bool stopSecond;
    } rows[] = {{"tworesults", false}, {"latesplit", true}, {"latewhole", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        start(program.string());
        vntrtest::TempDir logs;
        bindings::invoke(VNTR_OMREL_ENTRY("__module_logFolder"), {bindings::S(logs.path().string())});
        load({"FaultTest", "FaultTest"}, {{"Mode", row.mode}});
        auto starts = std::make_shared<std::atomic<int>>(0);
        if (row.stopSecond)
            Recorder::onCallback([s = script, starts](const std::string& h) {
                if (h == "handleTestingStart" && ++*starts == 2) s->abort();
            });
        runToEnd();
        auto first = script->firstTestRun();
        auto second = script->nextTestRun();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->result()->toString(), "PASS");
        EXPECT_EQ(second->result()->toString(), "EXITEDABNORMALLY");  // not the stop's: the breach came first
        const std::string breach = "it sent a second result after the result of its test FaultTest";
        const std::string event = "the module program of vntrtestmod broke the protocol (" + breach + ") and was ended";
        const std::string seen = events();
        EXPECT_NE(seen.find(event), std::string::npos) << seen;
        EXPECT_EQ(seen.find(event), seen.rfind(event)) << seen;
        EXPECT_NE(vntrtest::readFile(logs / "vntrtestmodule.out").find("engine: the module broke the protocol: " + breach),
                  std::string::npos);
        EXPECT_EQ(liveModules(), 0);
        bindings::invoke(VNTR_OMREL_ENTRY("__module_logFolder"), {bindings::S("")});
        load({"FaultTest"}, {{"Mode", "fine"}});
        runToEnd();
        EXPECT_EQ(runResult(), "PASS");
        stopEngine();
    }
}

// Runs are numbered: a module answers a RUN with a RUN_TAKEN that repeats its number, which it cannot
// know before it read that RUN, and every later message of the run carries it too. Answers shifted
// by one run never become another run's: a RUN_TAKEN and a pass written before the next RUN was read
// (with the earlier run's number or a counter's guess), a box withdrawal after the first run's
// result, or a late message of the first run (a RUN_TAKEN, a pass, a percent, an event, a box
// withdrawal) marked with its number after the second run was taken, or a late withdrawal of the
// first run's box marked with the second run's number. The second run, the one in flight, ends with
// the breach naming the run the message claimed (or the box it withdrew), and the module is ended;
// the first keeps the module's own answer.
TEST_F(ModuleHosting, AnswersOfAnotherRunNeverBecomeThisRunsResult) {
    const std::string during = " during the run of its test FaultTest";
    const struct {
        const char* name;
        const char* steps;  // the scripted module's (ScriptedModule.cpp); the script runs BasicTest, then FaultTest
        std::string breach;
    } rows[] = {
        {"taken in advance with the earlier number", "run taken fail await taken pass run taken fail",
         "it sent the number of its earlier run of the test BasicTest" + during},
        {"taken in advance with a counter's guess", "run taken fail await taken-next pass run taken fail",
         "it sent a run number it was never given" + during},
        {"taken in advance, sent with the result", "run taken fail taken pass run taken fail",
         "it sent a message after the result of its test BasicTest"},
        {"a late pass of the earlier run", "run taken fail run taken taken-earlier pass fail",
         "it sent the number of its earlier run of the test BasicTest" + during},
        {"a late pass of the earlier run with its number alone", "run taken fail run taken pass-earlier fail",
         "it sent the number of its earlier run of the test BasicTest" + during},
        {"a late percent of the earlier run", "run taken fail run taken percent-earlier pass",
         "it sent the number of its earlier run of the test BasicTest" + during},
        {"a late event of the earlier run", "run taken fail run taken event-earlier pass",
         "it sent the number of its earlier run of the test BasicTest" + during},
        {"a late box withdrawal of the earlier run", "run taken fail run taken withdraw-earlier pass",
         "it sent the number of its earlier run of the test BasicTest" + during},
        // Box 1 was asked and withdrawn in the first run: the second asked none.
        {"a late box withdrawal of the earlier run's box, with the run in flight's number",
         "run taken box withdraw fail run taken withdraw pass",
         "it withdrew a box it had not asked during the run of its test FaultTest"},
        {"a pass with a number never given", "run taken fail run taken pass-next",
         "it sent a run number it was never given" + during},
        {"a box withdrawal after the result", "run taken fail withdraw run taken pass",
         "it sent a message after the result of its test BasicTest"},
        {"taken twice", "run taken fail run taken taken pass", "it took the run of its test FaultTest twice"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vntrtest::TempDir logs;
        startScripted(row.steps, logs.path());
        load({"BasicTest", "FaultTest"}, {});
        runToEnd();
        auto first = script->firstTestRun();
        auto second = script->nextTestRun();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->result()->toString(), "FAIL");
        EXPECT_EQ(second->result()->toString(), "EXITEDABNORMALLY");
        EXPECT_EQ(script->nextTestRun(), nullptr);
        const std::string event = "the module program of vntrtestmod broke the protocol (" + row.breach + ") and was ended";
        const std::string seen = events();
        const auto at = seen.find(event);
        EXPECT_NE(at, std::string::npos) << seen;
        if (at != std::string::npos) {  // once, on the second run's line
            EXPECT_EQ(at, seen.rfind(event)) << seen;
            const std::size_t line = seen.rfind('\n', at) + 1;  // 0 on the first line
            EXPECT_NE(seen.substr(line, seen.find('\n', at) - line).find(second->guid()), std::string::npos) << seen;
        }
        EXPECT_NE(vntrtest::readFile(logs / "vntrscriptedmodule.out").find("engine: the module broke the protocol: " + row.breach),
                  std::string::npos);
        EXPECT_EQ(liveModules(), 0);
        stopScripted();
    }
}

// A box withdrawal belongs to its own run and box. One that crosses the person's answer (the module
// sent it before it read the answer) is dropped with a note in the output file, and one the engine
// took while the box was shown goes with the box: neither answers a later box of the same id, in
// the next run or asked again in the same run. That box is shown and gets the person's answer,
// which the module reports in its result. The hook answers a box only once the engine's watch of
// the boxes has looked at it, so a withdrawal held for the box is made by then, never racing the
// answer.
TEST_F(ModuleHosting, ABoxWithdrawalBelongsToItsOwnRun) {
    const struct {
        const char* name;
        const char* steps;  // the scripted module's; the script runs BasicTest, then FaultTest
        const char* first;  // the runs' results
        const char* second;
        bool dropped;  // the output file notes a withdrawal dropped
    } rows[] = {
        // "await": the answer is on its way when the module withdraws the box.
        {"crossing the answer, then the next run's box of that id",
         "run taken box await withdraw answer verdict run taken box answer verdict", "PASS", "PASS", true},
        {"crossing the answer, then a box of that id asked again in the run",
         "run taken box await withdraw answer box answer verdict run taken pass", "PASS", "PASS", true},
        // "hold": the module withdraws the box while it is shown, once the hook lets it; the box
        // ends withdrawn.
        {"while the box is shown, then the next run's box of that id",
         "run taken box hold withdraw answer verdict run taken box answer verdict", "FAIL", "PASS", false},
        {"while the box is shown, then a box of that id asked again in the run",
         "run taken box hold withdraw answer box answer verdict run taken pass", "PASS", "PASS", false},
    };
    const fs::path gate = dir / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    // Held open at both ends: the module's open waits for no writer, the hook's write for no reader.
    const int gateFd = ::open(gate.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(gateFd, 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vntrtest::TempDir logs;
        startScripted(row.steps, logs.path());
        bindings::invoke(VNTR_OMREL_ENTRY("__module_setting"), {bindings::S("scripted.gate"), bindings::S(gate.string())});
        const bool holdsFirst = std::string(row.steps).find("hold") != std::string::npos;
        auto shown = std::make_shared<std::atomic<int>>(0);
        auto withdrawn = std::make_shared<Latch>();
        Recorder::onBox([=](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
            if (++*shown == 1 && holdsFirst) {
                EXPECT_EQ(::write(gateFd, "x", 1), 1);
                EXPECT_TRUE(withdrawn->wait(60s));
                return;
            }
            EXPECT_TRUE(awaitWatched());
            box->sendReturn(MessageBox::RET_OK());
        });
        Recorder::onBoxAbort([withdrawn](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) { withdrawn->open(); });
        load({"BasicTest", "FaultTest"}, {});
        runToEnd();
        auto first = script->firstTestRun();
        auto second = script->nextTestRun();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->result()->toString(), row.first) << Recorder::trace();
        EXPECT_EQ(second->result()->toString(), row.second) << Recorder::trace();
        int boxes = 0, withdrawals = 0;
        for (const auto& e : Recorder::entries()) {
            if (e.text.rfind("handleMessageBoxAbort", 0) == 0) ++withdrawals;
            else if (e.text.rfind("handleMessageBox", 0) == 0) ++boxes;
        }
        EXPECT_EQ(boxes, 2);
        EXPECT_EQ(withdrawals, holdsFirst ? 1 : 0) << Recorder::trace();
        const std::string out = vntrtest::readFile(logs / "vntrscriptedmodule.out");
        const std::string note = "engine: the module withdrew its box 1 of the run number ";
        EXPECT_EQ(out.find(note) != std::string::npos && out.find("after the box was answered; the withdrawal is dropped\n") !=
                                                             std::string::npos,
                  row.dropped)
            << out;
        EXPECT_EQ(liveModules(), 1);  // no breach: the module serves on
        stopScripted();
    }
    ::close(gateFd);
}

// After the last test of a script no run follows to find a second result: the script's end looks
// for it, and that test's run gets the event naming the test and the breach (its result stands, the
// module had given it), the output file notes it, and the module is ended.
TEST_F(ModuleHosting, ASecondResultForTheLastTestIsNamedAtTheScriptsEnd) {
    start(program.string());
    vntrtest::TempDir logs;
    bindings::invoke(VNTR_OMREL_ENTRY("__module_logFolder"), {bindings::S(logs.path().string())});
    load({"FaultTest"}, {{"Mode", "tworesults"}});
    runToEnd();
    EXPECT_EQ(runResult(), "PASS");
    const std::string breach = "it sent a second result after the result of its test FaultTest";
    const std::string event = "the module program of vntrtestmod broke the protocol (" + breach + ") and was ended";
    const std::string seen = events();
    ASSERT_NE(seen.find(event), std::string::npos) << seen;
    EXPECT_EQ(seen.find(event), seen.rfind(event)) << seen;
    EXPECT_NE(vntrtest::readFile(logs / "vntrtestmodule.out").find("engine: the module broke the protocol: " + breach),
              std::string::npos);
    EXPECT_EQ(liveModules(), 0);

    // A module that keeps to one result is left serving.
    load({"FaultTest"}, {{"Mode", "fine"}});
    runToEnd();
    EXPECT_EQ(runResult(), "PASS");
    EXPECT_EQ(liveModules(), 1);
}

namespace {
struct FaultCase {
    std::string name;
    std::string key;
    std::vector<std::pair<std::string, std::string>> params;
    std::string expectedResult;
    std::string expectedText;  // in an event of the run
    std::function<void(ModuleHosting&, std::shared_ptr<Script>&)> prepare;
    std::string programText;  // "" for the test module
};
}  // namespace

TEST_F(ModuleHosting, FaultsEndInBoundedTimeWithNoProcessLeft) {
    auto abortOn = [](const std::string& handler) {
        return [handler](ModuleHosting&, std::shared_ptr<Script>& s) {
            Recorder::onCallback([s, handler](const std::string& h) {
                if (h == handler) s->abort();
            });
        };
    };
    auto abortInBox = [](ModuleHosting&, std::shared_ptr<Script>& s) {
        auto withdrawn = std::make_shared<Latch>();
        Recorder::onBox([s, withdrawn](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) {
            s->abort();
            withdrawn->wait(10s);
        });
        Recorder::onBoxAbort([withdrawn](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) { withdrawn->open(); });
    };
    fs::path writable = dir / "writable" / "vntrtestmodule";
    fs::create_directories(writable.parent_path());
    fs::copy_file(program, writable);
    ::chmod(writable.c_str(), 0777);
    // Root's program in a folder anyone can write, and beside a library anyone can write.
    const fs::path inOpenFolder = privateModule(dir / "open");
    ::chmod(inOpenFolder.parent_path().c_str(), 0777);
    const fs::path besideOpenLibrary = privateModule(dir / "openlib");
    ::chmod((besideOpenLibrary.parent_path() / "libvntrtestlib.so").c_str(), 0666);
    // Root's program whose search path leads to a folder anyone can write, holding the
    // installation's libraries: the loader would take whatever is put there.
    const fs::path openSearchPath = privateModule(dir / "openpath");
    fs::remove(dir / "openpath" / "install");
    fs::create_directory(dir / "openpath" / "install");
    for (const auto& e : fs::directory_iterator(vntrtest::installTree()))
        if (e.path().filename().string().find(".so") != std::string::npos)
            fs::create_symlink(e.path(), dir / "openpath" / "install" / e.path().filename());
    ::chmod((dir / "openpath" / "install").c_str(), 0777);

    std::vector<FaultCase> cases = {
        {"stop mid-test", "FaultTest", {{"Mode", "loop"}}, "USERABORTED", "", abortOn("handleTestPercentComplete"), ""},
        {"stop during a box", "FaultTest", {{"Mode", "box"}}, "USERABORTED", "The box ended with 190", abortInBox, ""},
        {"crash", "FaultTest", {{"Mode", "crash"}}, "EXITEDABNORMALLY", "signal 11", nullptr, ""},
        {"exit with a message", "FaultTest", {{"Mode", "exit"}}, "EXITEDABNORMALLY",
         "ended during the test (exit status 3): giving up on the drive", nullptr, ""},
        {"assertion in a loaded library", "FaultTest", {{"Mode", "assert"}}, "EXITEDABNORMALLY",
         "(exit status 20): exception caught: Assertion failed: 1 + 1 == 3", nullptr, ""},
        {"garbage", "FaultTest", {{"Mode", "garbage"}}, "EXITEDABNORMALLY", "broke the protocol", nullptr, ""},
        {"no registration", "FaultTest", {}, "MODULEFAILEDTOSTART", "did not register within 3 s",
         [](ModuleHosting&, std::shared_ptr<Script>&) {
             bindings::invoke(VNTR_OMREL_ENTRY("__module_setting"), {bindings::S("testmodule.silent"), bindings::S("true")});
         }, ""},
        {"missing program", "FaultTest", {}, "MODULEFAILEDTOSTART", "is missing", nullptr, "/nonexistent/vntrtestmodule"},
        {"unregistered key", "NoSuchTest", {}, "NOTEST", "does not offer the test NoSuchTest", nullptr, ""},
        {"destructive flag differs", "mod.safe", {}, "INTERNALERROR", "as destructive", nullptr, ""},
        {"bad parameter", "FaultTest", {{"Mode", "loop"}}, "BADPARAMS", "", nullptr, ""},
        {"scalar given twice", "FaultTest", {{"Mode", "loop"}, {"Mode", "crash"}}, "BADPARAMS", "Mode is given twice", nullptr, ""},
        {"maximum time", "FaultTest", {{"Mode", "loop"}}, "MAXTIMEEXCEEDED", "",
         [](ModuleHosting&, std::shared_ptr<Script>& s) { s->setMaxTimePerTestInSeconds(1); }, ""},
        {"no answer to stop", "FaultTest", {{"Mode", "ignorestop"}}, "USERABORTED", "did not end its test within 3 s",
         abortOn("handleTestingStart"), ""},
        // An event's text is kept to a bound, cut at a character.
        {"huge event", "FaultTest", {{"Mode", "bigevent"}}, "PASS", "yyy\u2026 [cut at 16 KiB]", nullptr, ""},
        // A NUL would end the text where it crosses to the program: it is shown as U+FFFD.
        {"event starting with NUL", "FaultTest", {{"Mode", "nulevent"}}, "PASS", "\uFFFDstarts with NUL", nullptr, ""},
        // A box withdrawal is two fields: one shorter or longer is refused, never read past its end.
        {"short box withdrawal", "FaultTest", {{"Mode", "shortwithdrawal"}}, "EXITEDABNORMALLY",
         "broke the protocol (message shorter than its fields) and was ended", nullptr, ""},
        {"long box withdrawal", "FaultTest", {{"Mode", "longwithdrawal"}}, "EXITEDABNORMALLY",
         "broke the protocol (trailing bytes in a message) and was ended", nullptr, ""},
        // A stream that ends inside a message is a broken message, not a module that merely ended.
        {"stream ends inside a length", "FaultTest", {{"Mode", "endinlength"}}, "EXITEDABNORMALLY",
         "broke the protocol (stream ended inside a length) and was ended (exit status 3)", nullptr, ""},
        {"stream ends inside a message", "FaultTest", {{"Mode", "endinmessage"}}, "EXITEDABNORMALLY",
         "broke the protocol (stream ended inside a message) and was ended (exit status 3)", nullptr, ""},
    };
    if (::geteuid() == 0) {
        cases.push_back({"program others can write", "FaultTest", {}, "MODULEFAILEDTOSTART",
                         "vntrtestmodule\" is writable by group or others", nullptr, writable.string()});
        cases.push_back({"program in a folder others can write", "FaultTest", {}, "MODULEFAILEDTOSTART",
                         "vntrtestmod\" is a folder writable by group or others", nullptr, inOpenFolder.string()});
        cases.push_back({"library others can write beside the program", "FaultTest", {}, "MODULEFAILEDTOSTART",
                         "libvntrtestlib.so\" is writable by group or others", nullptr, besideOpenLibrary.string()});
        cases.push_back({"search path through a folder others can write", "FaultTest", {}, "MODULEFAILEDTOSTART",
                         "openpath/install\" is a folder writable by group or others (a folder of the search path of",
                         nullptr, openSearchPath.string()});
        // Root's program that needs its library by a path relative to its working folder (its own
        // folder), where that path leads into a user's folder: the loader would open it.
        const fs::path shapes = VNTR_LOADER_SHAPES;
        const fs::path relativeNeed = dir / "relneed" / "loader_shape_needed_relative";
        fs::create_directories(relativeNeed.parent_path() / "sub");
        fs::copy_file(shapes / "loader_shape_needed_relative", relativeNeed);
        fs::copy_file(shapes / "libshaperel.so", relativeNeed.parent_path() / "sub/libshaperel.so");
        EXPECT_EQ(::chown((relativeNeed.parent_path() / "sub").c_str(), 65534, 65534), 0);
        cases.push_back({"a library needed by a path into a user's folder", "FaultTest", {}, "MODULEFAILEDTOSTART",
                         "relneed/sub\" is owned by user 65534, not by root (the library \"sub/libshaperel.so\" that",
                         nullptr, relativeNeed.string()});
    }
    // A bad value for a parameter: the test's parameter of another type.
    cases[10].params = {{"Mode", "x"}};
    cases[10].key = "BasicTest";
    cases[10].params = {{"Passes", "12x"}};
    cases[10].expectedText = "\"12x\" is not a 32-bit number";

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the bound a case waits out is short: a module that starts slowly on a busy machine
        // still registers within the other.
        start(c.programText.empty() ? program.string() : c.programText, c.name == "no registration" ? 3000 : 30000,
              c.name == "no answer to stop" ? 3000 : 30000);
        load({c.key}, c.params);
        if (c.prepare) c.prepare(*this, script);
        auto began = std::chrono::steady_clock::now();
        runToEnd();
        EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
        EXPECT_EQ(runResult(), c.expectedResult);
        if (!c.expectedText.empty()) { EXPECT_NE(events().find(c.expectedText), std::string::npos) << events(); }
        if (c.expectedResult != "USERABORTED" && c.expectedResult != "MAXTIMEEXCEEDED" && c.expectedResult != "PASS") {
            EXPECT_NE(events().find("[ERR"), std::string::npos) << events();
        }
        // Before the engine stops: a process that broke down or did not answer the stop is gone, so
        // the next run of the module does not get it back busy; one that answered serves on.
        const bool gone = c.expectedResult == "EXITEDABNORMALLY" || c.expectedResult == "MODULEFAILEDTOSTART" ||
                          c.name == "no answer to stop";
        EXPECT_EQ(liveModules(), gone ? 0 : 1);
        EXPECT_EQ(children(), gone ? 0 : 1);
        bindings::invoke(VNTR_OMREL_ENTRY("__module_clearSettings"));
        stopEngine();
        EXPECT_EQ(liveModules(), 0);
        EXPECT_EQ(children(), 0);
    }
}

// A module that starts a process of its own and ends: the whole group is ended with it.
TEST_F(ModuleHosting, NothingAModuleStartedOutlivesIt) {
    start(program.string());
    load({"FaultTest"}, {{"Mode", "fork"}});
    runToEnd();
    EXPECT_EQ(runResult(), "EXITEDABNORMALLY");
    const std::string text = events();
    const auto at = text.find("forked ");
    ASSERT_NE(at, std::string::npos) << text;
    const pid_t child = static_cast<pid_t>(std::stol(text.substr(at + 7)));
    ASSERT_GT(child, 1);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (running(child) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running(child)) << "the module's child " << child << " still runs";
}

// The module's captured output goes into its ".out" file in the log folder: opened relative to the
// folder, never through a link or into another's file, 0640 whatever it was, rolled when full.
TEST_F(ModuleHosting, TheOutputFileIsRootsAloneAndBounded) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    const std::uintmax_t limit = 4u << 20;
    struct Case {
        std::string name;
        std::function<void(const fs::path& logs)> prepare;
        mode_t mode;            // of the output file afterwards
        std::string untouched;  // a file beside it that must keep "theirs"
    };
    auto theirs = [](const fs::path& file) { vntrtest::writeFile(file, "theirs"); };
    const std::vector<Case> cases = {
        {"new file", [](const fs::path&) {}, 0640, ""},
        {"existing 0644 file narrowed",
         [](const fs::path& logs) {
             vntrtest::writeFile(logs / "vntrtestmodule.out", "earlier\n");
             ::chmod((logs / "vntrtestmodule.out").c_str(), 0644);
         },
         0640, ""},
        {"existing 0666 file narrowed",
         [](const fs::path& logs) {
             vntrtest::writeFile(logs / "vntrtestmodule.out", "earlier\n");
             ::chmod((logs / "vntrtestmodule.out").c_str(), 0666);
         },
         0640, ""},
        {"link to another file",
         [&](const fs::path& logs) {
             theirs(logs / "target");
             fs::create_symlink(logs / "target", logs / "vntrtestmodule.out");
         },
         0640, "target"},
        {"hard link to another file",
         [&](const fs::path& logs) {
             theirs(logs / "target");
             fs::create_hard_link(logs / "target", logs / "vntrtestmodule.out");
         },
         0640, "target"},
        {"file of another user",
         [&](const fs::path& logs) {
             theirs(logs / "vntrtestmodule.out");
             ASSERT_EQ(::chown((logs / "vntrtestmodule.out").c_str(), 65534, 65534), 0);
         },
         0640, ""},
        {"named pipe", [](const fs::path& logs) { ASSERT_EQ(::mkfifo((logs / "vntrtestmodule.out").c_str(), 0666), 0); },
         0640, ""},
        {"full file rolled",
         [&](const fs::path& logs) {
             std::ofstream full(logs / "vntrtestmodule.out");
             full << "earlier\n";
             full.seekp(static_cast<std::streamoff>(limit));
             full << "end\n";
         },
         0640, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vntrtest::TempDir logs;
        ::chmod(logs.path().c_str(), 01777);  // a shared folder, as /tmp
        c.prepare(logs.path());
        start(program.string());
        bindings::invoke(VNTR_OMREL_ENTRY("__module_logFolder"), {bindings::S(logs.path().string())});
        load({"FaultTest"}, {{"Mode", "exit"}});
        runToEnd();
        bindings::invoke(VNTR_OMREL_ENTRY("__module_logFolder"), {bindings::S("")});
        EXPECT_EQ(runResult(), "EXITEDABNORMALLY");
        EXPECT_NE(events().find("(exit status 3): giving up on the drive"), std::string::npos) << events();
        const fs::path out = logs / "vntrtestmodule.out";
        struct stat st {};
        ASSERT_EQ(::lstat(out.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        const std::string text = vntrtest::readFile(out);
        EXPECT_NE(text.find("giving up on the drive\n"), std::string::npos) << text.substr(0, 200);
        EXPECT_LT(text.size(), limit);
        if (!c.untouched.empty()) { EXPECT_EQ(vntrtest::readFile(logs / c.untouched), "theirs"); }
        if (c.name == "full file rolled") {
            EXPECT_EQ(fs::file_size(logs / "vntrtestmodule.out.1"), limit + 4);
            EXPECT_EQ(text.find("earlier"), std::string::npos);
        }
        stopEngine();
    }
}

// More output than the bound: the file ends at the bound with a line saying so, and the module is
// not held up by what is dropped.
TEST_F(ModuleHosting, OutputBeyondTheBoundIsDroppedWithALastLine) {
    vntrtest::TempDir logs;
    start(program.string());
    bindings::invoke(VNTR_OMREL_ENTRY("__module_logFolder"), {bindings::S(logs.path().string())});
    load({"FaultTest"}, {{"Mode", "flood"}});
    runToEnd();
    EXPECT_EQ(runResult(), "PASS");
    load({"FaultTest"}, {{"Mode", "exit"}});
    runToEnd();
    bindings::invoke(VNTR_OMREL_ENTRY("__module_logFolder"), {bindings::S("")});
    const std::string text = vntrtest::readFile(logs / "vntrtestmodule.out");
    const std::string last = "\nengine: the output reached 4 MiB; the rest of it is dropped\n";
    EXPECT_LE(text.size(), (4u << 20) + last.size());
    ASSERT_GT(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

// A library the module loads itself is checked when it loads it: one that others could change
// after the module started is refused, and the module says why.
TEST_F(ModuleHosting, ALibraryTheModuleLoadsIsCheckedBeforeLoading) {
    if (::geteuid() != 0) GTEST_SKIP() << "the check guards root's rights";
    const fs::path copy = privateModule(dir / "inst");
    start(copy.string());
    load({"FaultTest"}, {{"Mode", "string"}});
    runToEnd();
    EXPECT_EQ(runResult(), "PASS") << events();
    ::chmod((copy.parent_path() / "libvntrtestlib.so").c_str(), 0666);
    load({"FaultTest"}, {{"Mode", "string"}});
    runToEnd();
    EXPECT_EQ(runResult(), "EXITEDABNORMALLY");
    EXPECT_NE(events().find("cannot load the test library: \"" + (copy.parent_path() / "libvntrtestlib.so").string() +
                            "\" is writable by group or others"),
              std::string::npos)
        << events();
}

// Between the look at what is in the output file's place and the open, one who can write the log
// folder may put a link there: the open does not follow it, so the output is dropped and the file
// linked to keeps what it had. A new output file is made 0640 at once: its mode never has to be
// narrowed afterwards, when it would have been open to others for a moment.
TEST_F(ModuleHosting, TheOutputFileIsNeverOpenThroughALinkNorWiderThanItsMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "the output file guards root's files";
    const mode_t oldMask = ::umask(0);
    vntrtest::TempDir logs, elsewhere;
    ::chmod(logs.path().c_str(), 01777);
    const fs::path victim = elsewhere / "victim";
    vntrtest::writeFile(victim, "victim\n");
    ::chmod(victim.c_str(), 0600);
    const fs::path out = logs / "vntrtestmodule.out";
    for (bool raced : {true, false}) {
        SCOPED_TRACE(raced ? "a link put in place" : "a new file");
        fs::remove(out);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, logs.path().c_str(), IN_ATTRIB), 0);
        // The machine description must stay root's alone: written under the usual mask.
        ::umask(022);
        start(program.string());
        ::umask(0);
        bindings::invoke(VNTR_OMREL_ENTRY("__module_outputRaceLink"), {bindings::S(raced ? victim.string() : "")});
        bindings::invoke(VNTR_OMREL_ENTRY("__module_logFolder"), {bindings::S(logs.path().string())});
        load({"FaultTest"}, {{"Mode", "exit"}});
        runToEnd();
        bindings::invoke(VNTR_OMREL_ENTRY("__module_logFolder"), {bindings::S("")});
        bindings::invoke(VNTR_OMREL_ENTRY("__module_outputRaceLink"), {bindings::S("")});
        EXPECT_EQ(runResult(), "EXITEDABNORMALLY");
        EXPECT_EQ(vntrtest::readFile(victim), "victim\n");
        struct stat st {};
        ASSERT_EQ(::lstat(out.c_str(), &st), 0);
        if (raced) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        } else {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_NE(vntrtest::readFile(out).find("giving up on the drive\n"), std::string::npos);
            // No change of the new file's mode was seen in the folder.
            alignas(inotify_event) char events[4096];
            const ssize_t n = ::read(watch, events, sizeof events);
            std::string changed;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->len > 0 && std::string(e->name).rfind("vntrtestmodule.out", 0) == 0) changed += std::string(e->name) + " ";
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
            EXPECT_EQ(changed, "");
        }
        ::close(watch);
        stopEngine();
    }
    ::umask(oldMask);
}

// A module's settings file that cannot be read whole is not used in part: every run says so in an
// error event naming the file and, for a fault in the text, the line; a file read whole says
// nothing.
TEST_F(ModuleHosting, ASettingsFileThatCannotBeReadWholeIsRefusedWithAnEvent) {
    const struct {
        const char* name;
        std::function<void(const fs::path& file)> write;
        std::string says;  // after the file's path; empty: no event
    } rows[] = {
        {"read whole", [](const fs::path& f) { vntrtest::writeFile(f, "Passes=2\n"); }, ""},
        {"a malformed escape",
         [](const fs::path& f) { vntrtest::writeFile(f, "# defaults\nPasses=2\nbad=\\uXYZW\nmessageBox.timeout=0\n"); },
         " at line 3.\"]"},
        {"a folder",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f);
         },
         "\" cannot be read: it is not a plain file.\"]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path module = privateModule(dir / row.name);
        const fs::path file = fs::canonical(module.parent_path()) / "settings.properties";
        row.write(file);
        start(module.string());
        load({"FaultTest"}, {{"Mode", "exit"}});
        runToEnd();
        EXPECT_EQ(runResult(), "EXITEDABNORMALLY");
        const std::string text = events();
        const std::string refused = "[ERR - \"The module's settings file is not used: ";
        if (row.says.empty()) {
            EXPECT_EQ(text.find(refused), std::string::npos) << text;
        } else if (std::string(row.name) == "a folder") {
            EXPECT_NE(text.find(refused + "\"" + file.string() + row.says), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(refused + "Malformed \\uxxxx encoding in " + file.string() + row.says), std::string::npos)
                << text;
        }
        stopEngine();
    }
}
