// The diagnostic agent: where it finds the engine's libraries, the engine's language and
// customer, device-test pairs, the script made last, and shutting the engine down.

#include <gtest/gtest.h>

#include <thread>

#include "ClientTestSupport.h"
#include "engine/DiagnosticAgent.h"
#include "runtime/Installation.h"
#include "runtime/Msg.h"

using vntrtest::failureOf;

using namespace vntrinc;
using namespace clienttest;

namespace {

// An installation whose engine library is not loaded yet: the agent loads it.
class Agent : public ::testing::Test {
protected:
    // Copies the shipped sorvex.properties and bundles into the staged installation. It fixes
    // customer linux and language en, keeps the registry store inside the staged folder, and
    // selects the client test machine.
    void SetUp() override {
        fs::copy_file(vntrtest::installTree() / "Configuration/sorvex.properties", staged / "Configuration/sorvex.properties",
                      fs::copy_options::overwrite_existing);
        machinetest::copyShippedBundles(staged);
        staged.writeConfig({{"vntrinc.customer", "linux"}, {"vntrinc.language", "en"}});
        Settings::set("vntrinc.registry.store", (staged / "registry.xml").string());
        machinetest::useMachine(clientMachine());
    }
    // Clears VNTR_MACHINE, so the environment variable does not carry over into later tests.
    void TearDown() override { ::unsetenv("VNTR_MACHINE"); }

    // The agent's log messages written since the last call.
    std::vector<std::string> newAgentLines() {
        auto all = vntrtest::readLines(staged.logFile());
        std::vector<std::string> found;
        // The logger's tag; each returned line is the text after it.
        const std::string logger = " com.vntrinc.engine.omrel.DiagnosticAgent - ";
        for (size_t i = seen; i < all.size(); ++i) {
            auto at = all[i].find(logger);
            if (at != std::string::npos) found.push_back(all[i].substr(at + logger.size()));
        }
        // Moves the mark to the end of the log. Calling this and discarding the result skips
        // everything written so far.
        seen = all.size();
        return found;
    }
    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    vntrtest::StagedInstallation staged;
    // Index of the first log line not yet returned by newAgentLines.
    size_t seen = 0;
};

}  // namespace

// vntrinc.lib.path when absolute, then the installation folder (never the working folder), then
// the system's search; each new agent loads the libraries again.
TEST_F(Agent, LibrariesAreLookedForInTheConfiguredFolderThenTheInstallationThenTheSystem) {
    const std::string file = "libOmrelBind.so";
    const std::string tree = vntrtest::installTree().string();
    const std::string installed = (staged / file).string();
    // The symlink puts the engine library inside the staged installation folder without copying
    // it.
    fs::create_symlink(vntrtest::installTree() / file, installed);

    // The loader knows a library by every path it was opened by, so the last case looks in an
    // installation folder that never had it.
    vntrtest::TempDir elsewhere;
    struct Case {
        std::optional<std::string> libPath;
        bool inInstallation;
        std::vector<std::string> expected;  // in this order
        std::vector<std::string> absent;
    };
    // An absolute path loads at once, so the installation fallback is never logged. The relative
    // "build/install" is tried and fails, then the staged installation's symlink loads, so the
    // system search is not reached. With no path and a folder lacking the file, the system search
    // runs after the warning.
    const Case cases[] = {
        {tree, true,
         {"local library name for OmrelBind is libOmrelBind.so", "vntrinc.lib.path is set to " + tree,
          "now looking for: " + tree + "/" + file, "OmrelBind library successfully loaded.",
          "OmrelBind library now set to logging.", "Creating a DiagnosticAgent."},
         {"OmrelBind library not found. Trying the installation folder."}},
        {"build/install", true,
         {"now looking for: build/install/" + file, "OmrelBind library not found. Trying the installation folder.",
          "installation folder: " + staged.root().string(), "now looking for: " + installed,
          "OmrelBind library successfully loaded."},
         {"looking for OmrelBind library..."}},
        {std::nullopt, false,
         {"vntrinc.lib.path is not set.", "installation folder: " + elsewhere.path().string(),
          "now looking for: " + (elsewhere / file).string(), "OmrelBind",
          "Warning: results may be unpredictable. We recommend that you set vntrinc.lib.path",
          "looking for OmrelBind library...", "OmrelBind library successfully loaded.",
          "OmrelBind library now set to logging."},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.libPath.value_or("not set"));
        if (c.libPath) Settings::set("vntrinc.lib.path", *c.libPath);
        else Settings::remove("vntrinc.lib.path");
        // Only the last case moves the installation folder; the earlier cases run against the
        // staged root.
        if (!c.inInstallation) Installation::setFolder(elsewhere.path());
        newAgentLines();

        // The previous iteration closed its agent, so this request creates a new one and loads the
        // libraries again.
        DiagnosticAgent& agent = DiagnosticAgent::getInstance();
        auto lines = newAgentLines();
        auto at = lines.begin();
        for (const auto& line : c.expected) {
            // Each search starts where the previous line was found, which checks the order. Once
            // one line is missing, at is end and every later line is reported missing too.
            at = std::find(at, lines.end(), line);
            EXPECT_NE(at, lines.end()) << "missing or out of order: " << line;
        }
        for (const auto& line : c.absent) EXPECT_FALSE(has(lines, line)) << line;
        agent.close();
    }
}

// A library found nowhere is reported in the log and on standard error, the agent is made all the
// same and the engine's logging is not switched on; the first engine call then fails clearly.
TEST_F(Agent, ALibraryFoundNowhereLeavesAClearFailureForTheFirstEngineCall) {
    // Two library names are separated by "@@", and neither exists anywhere.
    staged.write("Configuration/sorvex.properties", "vntLibraries=NoSuchEngine@@OMRELBIND\n");
    testing::internal::CaptureStderr();
    DiagnosticAgent& agent = DiagnosticAgent::getInstance();
    std::string stderrText = testing::internal::GetCapturedStderr();

    // Standard error gets one "not found" line per library, in listed order.
    EXPECT_EQ(stderrText, "NoSuchEngine library not found.\nOMRELBIND library not found.\n");
    auto lines = newAgentLines();
    auto first = std::find(lines.begin(), lines.end(), "local library name for NoSuchEngine is libNoSuchEngine.so");
    auto second = std::find(lines.begin(), lines.end(), "local library name for OMRELBIND is libOMRELBIND.so");
    EXPECT_LT(first, second);
    // Exactly two lines begin with "local library name", so the empty piece between the two '@' is
    // not tried as a library.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.find("local library name") == 0; }), 2);
    EXPECT_TRUE(has(lines, "OMRELBIND library not found."));
    EXPECT_FALSE(has(lines, "OMRELBIND library now set to logging."));
    EXPECT_TRUE(has(lines, "Creating a DiagnosticAgent."));

    // The agent exists, but the first engine call fails with a LinkageError saying the library is
    // not loaded.
    std::string failure = failureOf([&] { agent.setLanguage("en"); });
    // 13 is the length of "LinkageError:".
    EXPECT_EQ(failure.substr(0, 13), "LinkageError:") << failure;
    EXPECT_NE(failure.find("is not loaded"), std::string::npos) << failure;
}

class LoadedAgent : public Agent {
protected:
    void SetUp() override {
        Agent::SetUp();
        // Pointing vntrinc.lib.path at the install tree before the first request makes the engine
        // library load, so every test starts with a working agent.
        Settings::set("vntrinc.lib.path", vntrtest::installTree().string());
        agent = &DiagnosticAgent::getInstance();
    }
    DiagnosticAgent* agent = nullptr;
};

// The locale calls to the engine: the whole code first, then its language and country; the code's
// language must be one the engine knows, checked after the locale was set.
TEST_F(LoadedAgent, SetLanguage) {
    struct Case {
        std::optional<std::string> code;
        std::vector<std::string> languages;  // of the engine calls, in order
        std::string reported;
        const char* failure;
    };
    // Each code first goes to the engine whole, then as its language or mapped form. For example,
    // "zh_hk" makes a second call with "zh-tw" and is reported as zh_TW. Empty and null codes both
    // make a single "en" call. "xx" is set as a locale but then fails the language check.
    const Case cases[] = {
        {"pt-br", {"pt-br", "pt"}, "pt_BR", nullptr},
        {"de_DE", {"de_de", "de"}, "de_DE", nullptr},
        {"zh_cn", {"zh_cn", "zh-cn"}, "zh_CN", nullptr},
        {"zh_hk", {"zh_hk", "zh-tw"}, "zh_TW", nullptr},
        {"zh", {"zh", "zh-cn"}, "zh_CN", nullptr},
        {"de", {"de"}, "de", nullptr},
        {"", {"en"}, "en", nullptr},
        {std::nullopt, {"en"}, "en", nullptr},
        {"xx", {"xx"}, "xx", "IllegalArgumentException: The engine has no language constant \"XX\" for the language xx."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.value_or("null"));
        newAgentLines();
        omreltest::startCallLog();
        // The call log records every engine call made inside this one setLanguage.
        std::string failure = failureOf([&] { agent->setLanguage(c.code); });
        auto log = omreltest::takeCallLog();
        EXPECT_EQ(failure, c.failure ? c.failure : "no failure");
        std::vector<std::string> languages;
        for (const auto& call : omreltest::callsOf(log, "new_Language_1"))
            languages.push_back(call.substr(16, call.size() - 18));
        EXPECT_EQ(languages, c.languages);
        auto locales = omreltest::callsOf(log, "setLocaleAndCustomer");
        // One setLocaleAndCustomer call accompanies each new_Language_1 call.
        EXPECT_EQ(locales.size(), c.languages.size());
        // Every locale call carries the customer "linux" as its last argument.
        for (const auto& call : locales) EXPECT_NE(call.find(", \"linux\")"), std::string::npos) << call;
        EXPECT_TRUE(has(newAgentLines(), "Omrel Locale set to : " + c.reported + ", Customer to : linux"));
    }

    // The customer variant travels with the locale; the generic customer is passed as "".
    Msg::initialise();
    // With customer "generic" the engine receives "" as the customer. The variant ux travels in
    // the locale, reported as "en__ux" with an empty country.
    Settings::set("vntrinc.customer.variant", "ux");
    Settings::set("vntrinc.customer", "generic");
    omreltest::startCallLog();
    agent->setLanguage("en");
    auto calls = omreltest::callsOf(omreltest::takeCallLog(), "setLocaleAndCustomer");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find(", \"\")"), std::string::npos) << calls[0];
    EXPECT_TRUE(has(newAgentLines(), "Omrel Locale set to : en__ux, Customer to : "));
    EXPECT_EQ(omrelbind::locale().variant, "ux");
}

TEST_F(LoadedAgent, PairsOnlyOfEnumeratedDevicesAndTheirTests) {
    Machine& machine = agent->getMachine();
    machine.enumerateHardware();
    std::shared_ptr<IDevice> disk, mouse;
    for (const auto& d : machine.getHardwareDevices()) {
        if (d->getNativeDevice()->guid() == "disk1") disk = d;
        if (d->getNativeDevice()->guid() == "mouse") mouse = d;
    }
    ASSERT_TRUE(disk && mouse);
    auto diskDevice = disk->getNativeDevice();
    // Uses the first test the machine lists for each device.
    auto diskTest = machine.getHardwareTests(disk)[0];
    auto mouseTest = machine.getHardwareTests(mouse)[0];

    auto pair = agent->createDeviceTestPair(diskDevice, diskTest);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->getDevice(), diskDevice);
    EXPECT_EQ(pair->getTest(), diskTest);

    newAgentLines();
    // Pairing the disk with the mouse's test yields nullptr and a logged IllegalStateException.
    // Null arguments, by contrast, throw.
    EXPECT_EQ(agent->createDeviceTestPair(diskDevice, mouseTest), nullptr);
    EXPECT_TRUE(has(newAgentLines(), "IllegalStateException: The test, input.mouse has not been marked as enumerated."));

    EXPECT_EQ(failureOf([&] { agent->createDeviceTestPair(nullptr, diskTest); }),
              "NullPointerException: The variable \"device\" cannot be null.");
    EXPECT_EQ(failureOf([&] { agent->createDeviceTestPair(diskDevice, nullptr); }),
              "NullPointerException: The variable \"test\" cannot be null.");

    // Once the machine is closed, pairing again returns nullptr and logs that enumeration is
    // needed.
    machine.close();
    EXPECT_EQ(agent->createDeviceTestPair(diskDevice, diskTest), nullptr);
    EXPECT_TRUE(has(newAgentLines(),
                    "IllegalStateException: You must call enumerateHardware() before calling this method."));
}

TEST_F(LoadedAgent, TheTestingScriptIsTheOneMadeLast) {
    // Asking for the script before any has been made throws.
    EXPECT_EQ(failureOf([&] { agent->getTestingScript(); }),
              "IllegalStateException: The testing script hasn't been created.");
    Machine& machine = agent->getMachine();
    machine.enumerateHardware();
    auto disk = machine.getHardwareDevices()[0];
    auto pair = agent->createDeviceTestPair(disk->getNativeDevice(), machine.getHardwareTests(disk)[0]);
    ASSERT_TRUE(pair);

    auto first = agent->createDiagnosticScript({pair}, 1);
    EXPECT_EQ(agent->getTestingScript(), first);
    // A script read from a file replaces the paired script as the testing script; this file holds
    // 3 tests.
    auto second = agent->createDiagnosticScript(vntrtest::sourceDir() / "src/engine/tests/client/data/disks-script.xml");
    EXPECT_EQ(agent->getTestingScript(), second);
    EXPECT_EQ(second->getDiagnosticTests().size(), 3u);
    // The empty path throws, and the previous script stays the testing script.
    EXPECT_EQ(failureOf([&] { agent->createDiagnosticScript(fs::path()); }),
              "NullPointerException: The variable \"scriptFilePath\" cannot be null.");
    EXPECT_EQ(agent->getTestingScript(), second);
}

// close stops the engine; the next request makes a new agent and loads the libraries again, while
// the old agent stays usable for whoever holds it.
TEST_F(LoadedAgent, CloseStopsTheEngineAndTheNextRequestStartsAgain) {
    Machine& machine = agent->getMachine();
    machine.enumerateHardware();
    auto disk = machine.getHardwareDevices()[0];
    auto script = agent->createDiagnosticScript(
        {agent->createDeviceTestPair(disk->getNativeDevice(), machine.getHardwareTests(disk)[0])}, 1);
    newAgentLines();

    agent->close();
    // The state is compared by address because it is a shared constant object.
    EXPECT_EQ(&machine.getMachineEnumeratedState(), &MachineEnumerationStateEnum::NOT_ENUMERATED_STATE);
    EXPECT_TRUE(has(newAgentLines(), "Cleaning up."));
    // The closed agent still answers with its script for whoever holds it.
    EXPECT_EQ(agent->getTestingScript(), script);

    DiagnosticAgent& next = DiagnosticAgent::getInstance();
    // A different agent object, whose creation logs a fresh library load.
    EXPECT_NE(&next, agent);
    auto lines = newAgentLines();
    EXPECT_TRUE(has(lines, "OmrelBind library successfully loaded."));
    EXPECT_TRUE(has(lines, "Creating a DiagnosticAgent."));
    EXPECT_EQ(failureOf([&] { next.getTestingScript(); }), "IllegalStateException: The testing script hasn't been created.");
    next.getMachine().enumerateHardware();
    EXPECT_FALSE(next.getMachine().getHardwareDevices().empty());
    next.close();
}

// Concurrent first requests make one agent and load the libraries once.
TEST_F(Agent, ConcurrentFirstRequestsMakeOneAgent) {
    Settings::set("vntrinc.lib.path", vntrtest::installTree().string());
    // Eight threads race for the first agent; each slot receives the address one thread got.
    std::vector<DiagnosticAgent*> seenAgents(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seenAgents.size(); ++i)
        threads.emplace_back([&seenAgents, i] { seenAgents[i] = &DiagnosticAgent::getInstance(); });
    for (auto& t : threads) t.join();
    for (auto* a : seenAgents) EXPECT_EQ(a, seenAgents[0]);
    auto lines = newAgentLines();
    // Among all threads, exactly one creation and one library load are logged.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Creating a DiagnosticAgent."), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "OmrelBind library successfully loaded."), 1);
}
