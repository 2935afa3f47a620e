// Module programs run through the engine: the test module's two tests from a script file, traced
// in English and German, and one table of faults, each ending in bounded time with no process left.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>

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

    void start(const std::string& programText) {
        fs::path machine = dir / "machine.xml";
        vntrtest::writeFile(machine, machineXml(programText));
        startEngine(machine);
        started = true;
        bindings::invoke(VNTR_OMREL_ENTRY("__module_bounds"), {bindings::I(3000), bindings::I(3000), bindings::I(2000)});
        Recorder::install();
        script = Script::getInstance();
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

    std::vector<FaultCase> cases = {
        {"stop mid-test", "FaultTest", {{"Mode", "loop"}}, "USERABORTED", "", abortOn("handleTestPercentComplete"), ""},
        {"stop during a box", "FaultTest", {{"Mode", "box"}}, "USERABORTED", "The box ended with 190", abortInBox, ""},
        {"crash", "FaultTest", {{"Mode", "crash"}}, "EXITEDABNORMALLY", "signal 11", nullptr, ""},
        {"exit with a message", "FaultTest", {{"Mode", "exit"}}, "EXITEDABNORMALLY", "exit status 3): giving up on the drive", nullptr, ""},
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
    };
    if (::geteuid() == 0)
        cases.push_back({"program others can write", "FaultTest", {}, "MODULEFAILEDTOSTART", "others can write", nullptr,
                         writable.string()});
    // A bad value for a parameter: the test's parameter of another type.
    cases[10].params = {{"Mode", "x"}};
    cases[10].key = "BasicTest";
    cases[10].params = {{"Passes", "12x"}};
    cases[10].expectedText = "\"12x\" is not a 32-bit number";

    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.programText.empty() ? program.string() : c.programText);
        load({c.key}, c.params);
        if (c.prepare) c.prepare(*this, script);
        auto began = std::chrono::steady_clock::now();
        runToEnd();
        EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
        EXPECT_EQ(runResult(), c.expectedResult);
        if (!c.expectedText.empty()) { EXPECT_NE(events().find(c.expectedText), std::string::npos) << events(); }
        if (c.expectedResult != "USERABORTED" && c.expectedResult != "MAXTIMEEXCEEDED") {
            EXPECT_NE(events().find("[ERR"), std::string::npos) << events();
        }
        bindings::invoke(VNTR_OMREL_ENTRY("__module_clearSettings"));
        stopEngine();
        EXPECT_EQ(liveModules(), 0);
        EXPECT_EQ(children(), 0);
    }
}
