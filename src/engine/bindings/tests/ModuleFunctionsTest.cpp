// The engine's module-level functions that the program itself does not call: the connection,
// the engine's state, its folder, the device root, the test and run walks, the customer and the
// default languages.

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "BindingExceptions.h"
#include "ScriptObservers.h"
#include "Device.h"
#include "DeviceCapability.h"
#include "Language.h"
#include "OmrelTestSupport.h"
#include "Script.h"
#include "Test.h"
#include "TestRun.h"
#include "TestState.h"
#include "OmrelbindConstants.h"
#include "runtime/Locale.h"
#include "runtime/VntStringReference.h"

using namespace vntrinc;
using namespace vntrinc::omrelbind;
using vntrinc::bindings::H;
using vntrinc::bindings::I;
using omreltest::MachineFile;
using omreltest::guidsOf;

namespace {

const char* const FUNCTIONS_MACHINE = R"(<machine name="functions">
  <module guid="modA" name="Module A"/>
  <test guid="T1" module="modA" key="k1" name="Test one"/>
  <test guid="T2" module="modA" key="k2" name="Test two"/>
  <test guid="T3" module="modA" key="k1x" name="Test three"/>
  <device guid="D-root" type="System" name="Root">
    <device guid="D-disk1" type="HardDrive" name="Disk 1"><test ref="T1"/><test ref="T2"/></device>
    <device guid="D-disk2" type="HardDrive" name="Disk 2"><test ref="T1"/></device>
  </device>
  <device guid="D-other" type="SoundCard" name="Second root"><test ref="T3"/></device>
</machine>)";

class ModuleFunctions : public omreltest::EngineTest {
protected:
    MachineFile machine{FUNCTIONS_MACHINE};
};

using Guids = std::vector<std::string>;

// Records whether the engine said it was shutting down during its shutdown notice.
struct ShutdownObserver {
    static inline std::vector<bool> seen;
    static void handleTestProgressMessage() {}
    static void handleScriptStart() {}
    static void handleScriptMaxTimeExceeded() {}
    static void handleScriptFinished() {}
    static void handleScriptFinalSummary() {}
    static void handleScriptEvent() {}
    static void handleScriptAborting() {}
    static void handleScriptAborted() {}
    static void handleMissingItemForTestRun(const std::string&) {}
    static void handleEngineShutDown() { seen.push_back(engineShuttingDown()); }
};

class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) before = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvironmentVariable() {
        if (before) ::setenv(name, before->c_str(), 1);
        else ::unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> before;
};

}  // namespace

// Connection, enumeration and the engine's state, step by step.
TEST_F(ModuleFunctions, TheConnectionOpensReadsAgainAndCloses) {
    EXPECT_FALSE(getEnumerationDataEx());  // nothing to read again yet
    EXPECT_EQ(rootDevice(), nullptr);
    openConnection(".", true);
    EXPECT_EQ(rootDevice()->guid(), "D-root");
    EXPECT_FALSE(areTestsRunning());
    EXPECT_FALSE(engineShuttingDown());

    // Read again: the machine's new devices appear, the old objects stay readable.
    auto oldRoot = rootDevice();
    machine.rewrite(R"(<machine name="again"><device guid="D-new" type="System" name="New"/></machine>)");
    EXPECT_TRUE(getEnumerationDataEx());
    EXPECT_EQ(rootDevice()->guid(), "D-new");
    EXPECT_EQ(oldRoot->guid(), "D-root");

    // Closing releases every kept object: an old proxy's handle is stale.
    closeConnection(false);
    EXPECT_THROW(oldRoot->guid(), EngineFailedException);
    EXPECT_EQ(rootDevice(), nullptr);
    EXPECT_FALSE(getEnumerationDataEx());

    // The engine's folder is the one its library was loaded from.
    EXPECT_EQ(std::filesystem::weakly_canonical(homeDir()), std::filesystem::weakly_canonical(vntrtest::installTree()));
}

// Devices the machine no longer has leave the engine's device walk, also one under way, which
// keeps its place; their proxies stay readable.
TEST_F(ModuleFunctions, DevicesTheMachineNoLongerHasLeaveTheWalk) {
    EXPECT_THROW(removeInvalidDevices(), EngineFailedException);  // no connection yet
    const struct {
        const char* name;
        int stepsBefore;  // devices walked before the removal
        Guids rest;       // what the walk gives after it
    } cases[] = {{"ahead of the walk", 1, {"D-disk2", "D-other"}}, {"behind the walk", 3, {"D-other"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine.rewrite(FUNCTIONS_MACHINE);
        openConnection(".", true);
        std::shared_ptr<Device> disk1;
        for (auto w = firstDeviceEx(); w; w = nextDevice())
            if (w->guid() == "D-disk1") disk1 = w;
        firstDeviceEx();
        for (int i = 1; i < c.stepsBefore; ++i) nextDevice();

        std::string without = FUNCTIONS_MACHINE;
        const size_t from = without.find("<device guid=\"D-disk1\"");
        without.erase(from, without.find("<device guid=\"D-disk2\"") - from);
        machine.rewrite(without);
        removeInvalidDevices();
        Guids rest;
        for (auto w = nextDevice(); w; w = nextDevice()) rest.push_back(w->guid());
        EXPECT_EQ(rest, c.rest);
        EXPECT_EQ(guidsOf(firstDeviceEx(), [] { return nextDevice(); }), (Guids{"D-root", "D-disk2", "D-other"}));
        ASSERT_NE(disk1, nullptr);
        EXPECT_EQ(disk1->guid(), "D-disk1");
        closeConnection(false);
    }
}

// The module-level walks of tests (by key or guid) and of the script's runs (by state).
TEST_F(ModuleFunctions, TestAndRunWalksSelectAndContinue) {
    EXPECT_THROW(nextTest(), EngineFailedException);  // continuing a walk that never started
    openConnection(".", true);
    const struct {
        const char* key;
        Guids tests;
    } cases[] = {{"", {"T1", "T2", "T3"}}, {"k1", {"T1"}}, {"T2", {"T2"}}, {"K1", {"T1"}}, {"none", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(guidsOf(firstTest(c.key), [] { return nextTest(); }), c.tests);
        EXPECT_EQ(nextTest(), nullptr);  // stays at its end
    }

    auto script = Script::getInstance();
    script->clear();
    EXPECT_FALSE(getTestRuns(TestState::ALL()));
    EXPECT_EQ(firstTestRun(nullptr), nullptr);
    auto t1 = firstTest("k1");
    script->add(t1, Script::AT_THE_END(), Script::NOT_IN_PAR_GROUP());
    auto second = script->firstTestRun();
    second = script->nextTestRun();
    second->setState(TestState::EXITED());
    const struct {
        std::shared_ptr<TestState> state;
        size_t runs;
    } states[] = {{TestState::ALL(), 2}, {nullptr, 2}, {TestState::UNDEFINED(), 1}, {TestState::EXITED(), 1},
                  {TestState::RUNNING(), 0}};
    for (const auto& s : states) {
        SCOPED_TRACE(s.state ? s.state->toString() : "none");
        EXPECT_EQ(getTestRuns(s.state), s.runs > 0);
        size_t count = 0;
        for (auto r = firstTestRun(s.state); r; r = nextTestRun()) ++count;
        EXPECT_EQ(count, s.runs);
    }
    EXPECT_EQ(firstTestRun(TestState::EXITED())->guid(), second->guid());
    stop();  // nothing runs: nothing happens
    EXPECT_FALSE(areTestsRunning());
    script->clear();
}

// The engine's shutdown notice comes while the engine says it is shutting down, and only then.
TEST_F(ModuleFunctions, TheShutdownIsVisibleDuringItsNotice) {
    openConnection(".", false);
    ShutdownObserver::seen.clear();
    registerScriptObserver<ShutdownObserver>();
    stopEngine(".");
    EXPECT_EQ(ShutdownObserver::seen, std::vector<bool>{true});
    EXPECT_FALSE(engineShuttingDown());
}

// An enumeration observer object gets the enumeration callbacks until it is unregistered; once
// the engine stopped its handle is stale.
TEST_F(ModuleFunctions, EnumerationObserversByHandle) {
    using Observer = Handle_omrel5__EnumerationObserver;
    auto observer = std::make_shared<Observer>(invoke(VNTR_OMREL_ENTRY("__observer_new"), {I(VNTR_OBSERVER_ENUMERATION)}).handle(), false);
    auto take = [&] { return invoke(VNTR_OMREL_ENTRY("__observer_take"), {H(Observer::getCPtr(observer))}).str(); };
    const struct {
        const char* name;
        std::function<void()> change;
        bool heard;
    } cases[] = {
        {"registered", [&] { registerEnumerationObserver(observer); }, true},
        {"twice, heard once", [&] { registerEnumerationObserver(observer); }, true},
        {"unregistered", [&] { unregisterEnumerationObserver(observer); }, false},
        {"unregistered again", [&] { unregisterEnumerationObserver(observer); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        openConnection(".", true);
        EXPECT_EQ(take(), c.heard ? "handleDeviceEnumerationCompleted modA 3 ~\nhandleTestEnumerationCompleted modA 3 ~\n" : "");
    }
    EXPECT_THROW(registerEnumerationObserver(nullptr), EngineFailedException);
    auto notOne = std::make_shared<Observer>(invoke(VNTR_OMREL_ENTRY("__observer_new"), {I(VNTR_OBSERVER_SCRIPT)}).handle(), false);
    EXPECT_THROW(registerEnumerationObserver(notOne), EngineFailedException);
    stopEngine(".");
    EXPECT_THROW(registerEnumerationObserver(observer), EngineFailedException);
}

// The customer and the default languages.
TEST_F(ModuleFunctions, CustomerAndDefaultLanguages) {
    setLocaleAndCustomer(Locale("de", "DE"), "kvo_rss");
    EXPECT_EQ(customer(), "kvo_rss");
    setLocaleAndCustomer(Locale("en", ""), "");
    EXPECT_EQ(customer(), "");

    const struct {
        const char* lcAll;
        const char* lang;
        const char* user;
    } cases[] = {
        {"de_DE.UTF-8", "fr_FR.UTF-8", "de"}, {nullptr, "fr_FR.UTF-8", "fr"}, {nullptr, "pt_BR", "pt"},
        {"C", "ja_JP.eucJP", "ja"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        EnvironmentVariable all("LC_ALL", c.lcAll), messages("LC_MESSAGES", nullptr), lang("LANG", c.lang);
        EXPECT_EQ(getUserDefaultLang()->toString(), c.user);
    }
    EXPECT_NE(getSystemDefaultLang()->toString(), "");
    // Set through the engine, it wins over the environment.
    setUserDefaultLang(Language::it());
    EnvironmentVariable all("LC_ALL", "de_DE.UTF-8");
    EXPECT_TRUE(getUserDefaultLang()->operatorEquals(Language::it()));
    EXPECT_THROW(setUserDefaultLang(nullptr), EngineFailedException);
}

// The diagnostic logger's settings come back through a text holder of the system library.
TEST_F(ModuleFunctions, TheDiagnosticLoggerReportsItsSettings) {
    const int32_t text = static_cast<int32_t>(omrelbindConstants::byName("DIAG_LOGGER_TEXT"));
    const int32_t file = static_cast<int32_t>(omrelbindConstants::byName("DIAG_LOGGER_FILE"));
    struct Case {
        const char* name;
        std::function<void()> configure;
        int32_t detail;
        const char* info;
    };
    const Case cases[] = {
        {"a file", [&] { configDiagLogger(true, text | file, 3, "engine.log", 4096); }, 0,
         "on=true settings=TEXT|FILE level=3 output=engine.log maxSize=4096"},
        {"a stream, line by line", [&] { configDiagLogger(std::make_shared<Handle_vnt__OutStream>(7, false), false, 0, 1); }, 1,
         "on=false\nsettings=DISABLE\nlevel=1\noutput=stream\nmaxSize=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.configure();
        auto holder = std::make_shared<VntStringReference>("before");
        infoFromDiagLogger(holder, c.detail);
        EXPECT_EQ(holder->toString(), c.info);
    }
    auto program = std::make_shared<VntStringReference>();
    progInfoFromDiagLogger(program);
    EXPECT_EQ(program->toString().rfind("OmrelBind ", 0), 0u);
    EXPECT_NE(program->toString().find("libOmrelBind.so"), std::string::npos);
    EXPECT_THROW(infoFromDiagLogger(nullptr, 0), EngineFailedException);
    auto released = std::make_shared<VntStringReference>();
    auto stale = std::make_shared<VntStringReference>(VntStringReference::getCPtr(released.get()), false);
    released->release();
    EXPECT_THROW(progInfoFromDiagLogger(stale), EngineFailedException);
}
