// The engine events: argument checks, the percent rules, the enumeration names, and the test
// messages read from live test runs of our engine.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>

#include "Device.h"
#include "DeviceCapability.h"
#include "EngineCall.h"
#include "MachineTestSupport.h"
#include "MessageBox.h"
#include "Omrelbind.h"
#include "Script.h"
#include "Test.h"
#include "TestRun.h"
#include "TestRunEvent.h"
#include "engine/EngineEvents.h"
#include "engine/EnumerationEvents.h"
#include "engine/HardwareDeviceGroupEnum.h"
#include "engine/InformativeMessageEvent.h"
#include "engine/MessageEventTypeEnum.h"
#include "engine/TestRunEventMessageEvent.h"
#include "runtime/Exceptions.h"

using vntrtest::failureOf;

using namespace vntrinc;
using namespace vntrinc::omrelbind;

namespace {

}  // namespace

// getAllGroups lists six groups in a fixed order and leaves out UNKNOWN_GROUP, which still has its
// own name.
TEST(Enumerations, NamesAndTheGroupsOfThePages) {
    auto groups = HardwareDeviceGroupEnum::getAllGroups();
    std::vector<std::string> names;
    for (const auto* group : groups) names.push_back(group->toString());
    EXPECT_EQ(names, (std::vector<std::string>{"AUDIO_GROUP", "STORAGE_GROUP", "VIDEO_GROUP", "OTHER_GROUP",
                                               "COMMUNICATIONS_GROUP", "SYSTEM_GROUP"}));
    EXPECT_EQ(HardwareDeviceGroupEnum::UNKNOWN_GROUP.toString(), "UNKNOWN_GROUP");
    groups[0] = &HardwareDeviceGroupEnum::UNKNOWN_GROUP;  // a copy: the next list is whole again
    EXPECT_EQ(HardwareDeviceGroupEnum::getAllGroups()[0], &HardwareDeviceGroupEnum::AUDIO_GROUP);

    // The six message types name themselves exactly as their constants. equals tells two different
    // types apart and holds for a type compared with itself.
    const MessageEventTypeEnum* types[] = {&MessageEventTypeEnum::TESTSTART,      &MessageEventTypeEnum::TESTFINISH,
                                           &MessageEventTypeEnum::ABORT,          &MessageEventTypeEnum::INFORMATIVEMSG,
                                           &MessageEventTypeEnum::WARNINGMSG,     &MessageEventTypeEnum::ERRORMSG};
    std::string joined;
    for (const auto* type : types) joined += type->toString() + " ";
    EXPECT_EQ(joined, "TESTSTART TESTFINISH ABORT INFORMATIVEMSG WARNINGMSG ERRORMSG ");
    EXPECT_FALSE(MessageEventTypeEnum::TESTSTART.equals(MessageEventTypeEnum::TESTFINISH));
    EXPECT_TRUE(MessageEventTypeEnum::ERRORMSG.equals(MessageEventTypeEnum::ERRORMSG));
}

TEST(PercentChangeEvent, RefusesDecreasesAndValuesOutsideTheRangeFirstCheckFirst) {
    struct Case {
        int32_t oldPercent, newPercent;
        const char* failure;  // none: accepted
    };
    // The checks run in a fixed order and the first that fails is reported: decrease, then old
    // below 0, then old above 100, then new above 100. So -1->-2 is reported as a decrease naming
    // -1, while -1->5 reaches the negative check. 101->101 is no decrease but fails the
    // old-above-100 check, and equal values such as 40->40 pass.
    const Case cases[] = {
        {40, 40, nullptr},
        {0, 100, nullptr},
        {50, 40, "IllegalArgumentException: The new percent must be greater than the old percent or equal to it: 50"},
        {-1, -2, "IllegalArgumentException: The new percent must be greater than the old percent or equal to it: -1"},
        {-1, 5, "IllegalArgumentException: The old percent cannot be less than 0: -1"},
        {101, 101, "IllegalArgumentException: The old percent cannot be greater than 100: 101"},
        {0, 101, "IllegalArgumentException: The new percent cannot be greater than 100: 101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.oldPercent) + " -> " + std::to_string(c.newPercent));
        if (c.failure == nullptr) {
            PercentChangeEvent event(c.oldPercent, c.newPercent);
            EXPECT_EQ(event.getOldPercent(), c.oldPercent);
            EXPECT_EQ(event.getNewPercent(), c.newPercent);
        } else {
            // The temporary is built inside failureOf, so the constructor's throw is what gets
            // compared.
            EXPECT_EQ(failureOf([&] { PercentChangeEvent(c.oldPercent, c.newPercent); }), c.failure);
        }
    }
}

TEST(EngineEvents, MissingArgumentsAreNamed) {
    // Each constructor is given an absent value for one argument and must name that argument in
    // its NullPointerException. Where two values are absent, one name is expected, for example
    // module for TestEnumerationFailedEvent.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { ProgressMessageEvent e(std::nullopt); }, "testRunIfno"},
        {[] { MessageBoxEvent e(nullptr, nullptr); }, "mBox"},
        {[] { StateChangeEvent e(nullptr, nullptr); }, "testState"},
        {[] { EngineMsgEvent e(std::nullopt); }, "msg"},
        {[] { TestResultEvent e(nullptr); }, "testResult"},
        {[] { AbstractEngineEvent e(nullptr); }, "action"},
        {[] { InformativeMessageEvent e(nullptr, &MessageEventTypeEnum::TESTSTART); }, "testRun"},
        {[] { TestRunEventMessageEvent e(nullptr, nullptr); }, "testRun"},
        {[] { DeviceEnumerationCompleteEvent e(std::nullopt, 1, 1.0); }, "module"},
        {[] { DeviceEnumerationFailedEvent e("vntrdisk", std::nullopt, 1.0); }, "details"},
        {[] { TestEnumerationFailedEvent e(std::nullopt, std::nullopt, 1.0); }, "module"},
    };
    for (const auto& [make, name] : cases)
        EXPECT_EQ(failureOf(make), std::string("NullPointerException: The variable \"") + name + "\" cannot be null.");
    // A present string passes through, and an empty string counts as present, not as null.
    EXPECT_EQ(ProgressMessageEvent(std::string("Reading")).getTestProgressMessage(), "Reading");
    EXPECT_EQ(EngineMsgEvent(std::string()).getEngineMsg(), "");
}

TEST(EnumerationEvents, NegativeCountsAndTimesBecomeZeroWithAWarning) {
    vntrtest::StagedInstallation staged;
    // Three out-of-range inputs, -3 devices, a NaN time and a -1.0 time, each become 0 and write
    // one warning, which gives the three WARN lines. Valid inputs such as 4 tests and 0.25 are
    // kept.
    DeviceEnumerationCompleteEvent devices("vntrdisk", -3, std::nan(""));
    EXPECT_EQ(devices.getModuleName(), "vntrdisk");
    EXPECT_EQ(devices.getNumEnumDevices(), 0);
    EXPECT_EQ(devices.getEnumTime(), 0.0);
    TestEnumeratedCompleteEvent tests("vntrdisk", 4, 0.25);
    EXPECT_EQ(tests.getNumEnumTests(), 4);
    EXPECT_EQ(tests.getEnumTime(), 0.25);
    TestEnumerationFailedEvent failed("vntrdisk", "no driver", -1.0);
    EXPECT_EQ(failed.getFailedDetailString(), "no driver");
    EXPECT_EQ(failed.getEnumTime(), 0.0);
    // The warning names the value it received, as in "received: -3".
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "received: -3"));
    EXPECT_EQ(machinetest::logLines(staged.logFile(), "WARN").size(), 3u);
}

// ---- Test messages of live runs ----

namespace {

// Fixture with a live engine on the runs.xml machine, enumerated for all capabilities, and with
// the script from Script::getInstance shared by each test.
class TestRuns : public machinetest::InstalledEngine {
protected:
    void SetUp() override {
        InstalledEngine::SetUp();
        machinetest::useMachine(machinetest::dataDir() / "runs.xml");
        openConnectionAndEnumerate(DeviceCapability::ALL(), true, ".", false);
        script = Script::getInstance();
    }
    // Clears injected faults and step mode before releasing the script and stopping the engine, so
    // a test that failed mid-run leaves no parked run or fault behind for the next one.
    void TearDown() override {
        bindings::invoke(VNTR_OMREL_ENTRY("__fault_clear"));
        bindings::invoke(VNTR_OMREL_ENTRY("__script_stepMode"), {bindings::B(false)});
        script.reset();
        stopEngine(".");
        InstalledEngine::TearDown();
    }

    // Walks the enumerated devices until the guid matches. With no match, it records a failure and
    // returns nullptr.
    static std::shared_ptr<Device> device(const std::string& guid) {
        for (auto d = firstDeviceEx(); d; d = nextDevice())
            if (d->guid() == guid) return d;
        ADD_FAILURE() << "no device " << guid;
        return nullptr;
    }
    // The same search over the tests of one device.
    static std::shared_ptr<omrelbind::Test> test(const std::shared_ptr<Device>& d, const std::string& guid) {
        for (auto t = d->firstTest(); t; t = d->nextTest())
            if (t->guid() == guid) return t;
        ADD_FAILURE() << "no test " << guid;
        return nullptr;
    }
    // Appends a run of the named test on the named device at the end of the script, outside any
    // parallel group, and returns that run.
    std::shared_ptr<TestRun> add(const std::string& testGuid, const std::string& deviceGuid) {
        auto d = device(deviceGuid);
        return script->add(test(d, testGuid), d, Script::AT_THE_END(), Script::NOT_IN_PAR_GROUP());
    }
    // Runs the script on another thread; a run that hangs fails the test instead of the suite.
    std::future<void> start() {
        // The lambda copies the shared pointer, so the script stays alive for the whole async run
        // even if the fixture drops its own pointer.
        return std::async(std::launch::async, [s = script] { s->run(); });
    }
    static void finish(std::future<void>& running) {
        // Waits up to 30 seconds. The ASSERT only returns from finish, and get rethrows into the
        // test any exception that run threw.
        ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        running.get();
    }

    std::shared_ptr<Script> script;
};

}  // namespace

// A message reads the engine at each call: while the run is in progress the finish message has no
// exit code yet, afterwards the run's result.
TEST_F(TestRuns, StartAndFinishMessagesFollowTheRun) {
    // The three messages exist before the run starts and are queried at two moments.
    auto run = add("disk.scan", "hdd");
    auto started = std::make_shared<InformativeMessageEvent>(run, &MessageEventTypeEnum::TESTSTART);
    auto finished = std::make_shared<InformativeMessageEvent>(run, &MessageEventTypeEnum::TESTFINISH);
    auto aborted = std::make_shared<InformativeMessageEvent>(run, &MessageEventTypeEnum::ABORT);

    // Step mode parks the run so that the in-progress answers can be read while it is stopped.
    bindings::invoke(VNTR_OMREL_ENTRY("__script_stepMode"), {bindings::B(true)});
    auto running = start();
    ASSERT_NE(bindings::invoke(VNTR_OMREL_ENTRY("__script_awaitParked"), {bindings::I(5000)}).str(), "");
    EXPECT_EQ(finished->getEngineExitCode(), "-");
    EXPECT_EQ(finished->getDescription(), "In progress");
    bindings::invoke(VNTR_OMREL_ENTRY("__script_stepMode"), {bindings::B(false)});
    finish(running);

    EXPECT_EQ(&started->getEventType(), &MessageEventTypeEnum::TESTSTART);
    // After the run, the start message still says "-" while finish and abort both say "Failed".
    // For those two types, the description follows the run's result rather than the message type.
    EXPECT_EQ(started->getDescription(), "-");
    // The start message also reports the run's exit code once the run is over.
    EXPECT_EQ(started->getEngineExitCode(), "5");
    EXPECT_EQ(finished->getDescription(), "Failed");
    EXPECT_EQ(aborted->getDescription(), "Failed");
    EXPECT_EQ(finished->getTestName(), "Surface Scan");
    EXPECT_EQ(finished->getDeviceName(), "Hard Disk");
    EXPECT_EQ(finished->getModuleName(), "vntrdisk");
    // The pass count and the stamps are read from the run: start is no later than finish, and
    // finish is no later than now.
    EXPECT_EQ(finished->getCurrentPassCount(), run->currentPass());
    EXPECT_LE(started->getTimeStamp(), finished->getTimeStamp());
    EXPECT_LE(finished->getTimeStamp(), std::chrono::system_clock::now());
    EXPECT_EQ(started->getTestRun(), run);
}

TEST_F(TestRuns, EngineEventsBecomeMessagesOfTheirType) {
    // nextEvent yields the run's events until it returns null; each event is wrapped as a message
    // of the same run.
    auto run = add("disk.scan", "hdd");
    script->run();
    std::vector<std::shared_ptr<TestRunEventMessageEvent>> messages;
    for (auto e = run->nextEvent(); e; e = run->nextEvent())
        messages.push_back(std::make_shared<TestRunEventMessageEvent>(run, e));
    ASSERT_EQ(messages.size(), 4u);

    struct Expected {
        const MessageEventTypeEnum& type;
        const char* description;
        const char* key;
        const char* tip;
        const char* sourceFile;
        int64_t sourceLine;
        std::optional<std::string> code;
    };
    // Absent text fields read "-", an absent source line reads 0 and an absent code reads nullopt;
    // only the error event carries all of them.
    const Expected expected[] = {
        {MessageEventTypeEnum::ERRORMSG, "Unreadable sector 1234", "sector", "Back up the disk", "scan.cpp", 77, "E-1234"},
        {MessageEventTypeEnum::WARNINGMSG, "Slow sector", "-", "-", "-", 0, std::nullopt},
        {MessageEventTypeEnum::INFORMATIVEMSG, "-", "-", "-", "-", 0, std::nullopt},
        {MessageEventTypeEnum::INFORMATIVEMSG, "Half way", "-", "-", "-", 0, std::nullopt},  // PROGRESS
    };
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& m = *messages[i];
        EXPECT_EQ(m.getEventType().toString(), expected[i].type.toString());
        EXPECT_EQ(m.getDescription(), expected[i].description);
        EXPECT_EQ(m.getKey(), expected[i].key);
        EXPECT_EQ(m.getTip(), expected[i].tip);
        EXPECT_EQ(m.getSourceFile(), expected[i].sourceFile);
        EXPECT_EQ(m.getSourceLine(), expected[i].sourceLine);
        EXPECT_EQ(m.getEventCode(), expected[i].code);
        // Every message reports the run's exit code, whatever its event.
        EXPECT_EQ(m.getEngineExitCode(), "5");
    }
    // A PROGRESS event has no matching type. It is logged with its type and text and reported as
    // INFORMATIVEMSG, with the text as its description.
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(),
                                       "Unchecked MessageEventTypeEnum. Looking for INFORMATIVEMSG, or INFORMATIVE, or WARNING"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "testRunEvent.type() = PROGRESS"));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "testRunEvent.message() = Half way"));
}

TEST_F(TestRuns, OpticalAndCdDrivesListTheTestByItsDescription) {
    // DVD and CD runs name the test by its description and the hard disk run names it by its name,
    // so one test shows two different names.
    const std::pair<const char*, const char*> cases[] = {
        {"dvd", "Reads the first sectors"}, {"cd", "Reads the first sectors"}, {"hdd", "Quick Check"}};
    for (const auto& [deviceGuid, name] : cases)
        EXPECT_EQ(InformativeMessageEvent(add("disk.quick", deviceGuid), &MessageEventTypeEnum::TESTSTART).getTestName(), name)
            << deviceGuid;
}

TEST_F(TestRuns, ARunWithoutDeviceOrTestIsAnIllegalState) {
    auto run = add("disk.quick", "hdd");
    InformativeMessageEvent message(run, &MessageEventTypeEnum::TESTSTART);
    // Makes the engine give the run no device. The device name and the test name then both fail
    // with the device message, while the module name, which needs only the test, still reads.
    omreltest::injectNoObject("TestRun_device");
    std::string noDevice = "IllegalStateException: The test run " + run->guid() + " has no device.";
    EXPECT_EQ(failureOf([&] { message.getDeviceName(); }), noDevice);
    EXPECT_EQ(failureOf([&] { message.getTestName(); }), noDevice);
    EXPECT_EQ(message.getModuleName(), "vntrdisk");

    // Faults are cleared between cases so that only one object is missing at a time.
    bindings::invoke(VNTR_OMREL_ENTRY("__fault_clear"));
    omreltest::injectNoObject("TestRun_test");
    std::string noTest = "IllegalStateException: The test run " + run->guid() + " has no test.";
    // Without a test, the module name and the test name fail instead, and the device name still
    // reads.
    EXPECT_EQ(failureOf([&] { message.getModuleName(); }), noTest);
    EXPECT_EQ(failureOf([&] { message.getTestName(); }), noTest);
    EXPECT_EQ(message.getDeviceName(), "Hard Disk");

    // A module that the engine gives without a guid is named "-".
    bindings::invoke(VNTR_OMREL_ENTRY("__fault_clear"));
    omreltest::injectNoObject("Module_guid");
    EXPECT_EQ(message.getModuleName(), "-");
}

// The results page reads the messages of a run after the next script was made.
TEST_F(TestRuns, MessagesOutliveTheScriptTheyCameFrom) {
    // The run's pointer is dropped and the script is cleared and refilled before the message is
    // read, yet the message still answers for its own run on the CD drive.
    auto run = add("disk.quick", "cd");
    script->run();
    auto message = std::make_shared<InformativeMessageEvent>(run, &MessageEventTypeEnum::TESTFINISH);
    run.reset();
    script->clear();
    add("disk.quick", "hdd");
    EXPECT_EQ(message->getDeviceName(), "CD Drive");
    // The description and exit code are still those of the finished CD run.
    EXPECT_EQ(message->getDescription(), "Passed");
    EXPECT_EQ(message->getEngineExitCode(), "3");
}
