// The script's interface that works with engine objects made elsewhere (observer objects, arrays
// and tables of the engine): observers by handle, stopping runs, questions on the console, device
// matches and test sets made from tables and pairs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <future>
#include <optional>

#include "BindingExceptions.h"
#include "DataType.h"
#include "Device.h"
#include "DeviceMatch.h"
#include "EngineCall.h"
#include "EventType.h"
#include "Omrelbind.h"
#include "ScriptObservers.h"
#include "ScriptTestSupport.h"
#include "Test.h"
#include "TestMatch.h"
#include "TestMatchParameter.h"
#include "TestParameter.h"
#include "TestResult.h"
#include "TestRunEvent.h"
#include "TestState.h"
#include "TestSet.h"
#include "Value.h"

using namespace scripttest;
using namespace vntrinc;
using namespace vntrinc::bindings;
using namespace vntrinc::omrelbind;

namespace {

// Observer objects as native code makes them: these write down every call they get.
template <class Observer>
std::shared_ptr<Observer> newObserver(int32_t kind) {
    return std::make_shared<Observer>(invoke(VNTR_OMREL_ENTRY("__observer_new"), {I(kind)}).handle(), false);
}
template <class Observer>
std::string takeLines(const std::shared_ptr<Observer>& observer) {
    return invoke(VNTR_OMREL_ENTRY("__observer_take"), {H(Observer::getCPtr(observer))}).str();
}

// An engine array, filled as native code would.
template <class A>
std::shared_ptr<A> newArray(const char* kind) {
    return std::make_shared<A>(invoke(VNTR_OMREL_ENTRY("__container_new"), {S(kind)}).handle(), false);
}
void addHandle(uint64_t array, uint64_t item) { invoke(VNTR_OMREL_ENTRY("__container_add"), {H(array), H(item)}); }
void addText(uint64_t array, const std::string& item) { invoke(VNTR_OMREL_ENTRY("__container_add"), {H(array), S(item)}); }
std::string keysOf(uint64_t container) { return invoke(VNTR_OMREL_ENTRY("__container_keys"), {H(container)}).str(); }
int64_t sizeOf(uint64_t container) { return invoke(VNTR_OMREL_ENTRY("__container_size"), {H(container)}).integer(); }
uint64_t itemOf(uint64_t container, int64_t i) { return invoke(VNTR_OMREL_ENTRY("__container_item"), {H(container), I(i)}).handle(); }

// The lines of a trace that mention a text.
std::string linesWith(const std::string& trace, const std::string& text) {
    std::string out;
    size_t from = 0;
    while (from < trace.size()) {
        size_t end = trace.find('\n', from);
        if (end == std::string::npos) end = trace.size();
        const std::string line = trace.substr(from, end - from);
        if (line.find(text) != std::string::npos) out += line + "\n";
        from = end + 1;
    }
    return out;
}

class HandleInterface : public ::testing::Test {
protected:
    void SetUp() override {
        startEngine();
        Recorder::install();
        script = Script::getInstance();
        script->clear();
    }
    void TearDown() override {
        stepMode(false);
        invoke(VNTR_OMREL_ENTRY("__clock_real"));
        script->clear();
    }

    std::vector<std::string> runs() {
        std::vector<std::string> all;
        for (auto r = script->firstTestRun(); r; r = script->nextTestRun())
            all.push_back(r->test()->guid() + " @ " + r->device()->guid());
        return all;
    }
    std::vector<std::string> results() {
        std::vector<std::string> all;
        for (auto r = script->firstTestRun(); r; r = script->nextTestRun()) all.push_back(r->result()->toString());
        return all;
    }
    void runToEnd() {
        auto f = std::async(std::launch::async, [this] { script->run(); });
        mustEnd(f);
    }

    std::shared_ptr<Script> script;
};

std::shared_ptr<TestMatch> keyMatch(const std::string& key, const std::string& required = "") {
    auto m = std::make_shared<TestMatch>();
    m->setKey(key);
    m->setIsRequired(required);
    return m;
}

}  // namespace

// Observer objects get the same callbacks as the observer classes: the script's all of the
// script's, every run's those of each run, a run's own only that run's, once however often it
// was registered; a cleared one gets nothing. A wrong or stale handle is refused.
TEST_F(HandleInterface, ObserversByHandleGetTheirCallbacks) {
    using ScriptObserver = Handle_omrel5__ScriptObserver;
    using RunObserver = Handle_omrel5__TestRunObserver;
    script->loadFromString(std::string(HEADER) + "<script>" + testSet("HardDrive", "PCI\\IDE\\0", {"quick"}) +
                           testSet("HardDrive", "PCI\\IDE\\1", {"quick"}) + "</script>");
    auto first = script->firstTestRun();
    auto second = script->nextTestRun();
    auto ofScript = newObserver<ScriptObserver>(VNTR_OBSERVER_SCRIPT);
    auto ofEveryRun = newObserver<RunObserver>(VNTR_OBSERVER_TESTRUN);
    auto ofFirst = newObserver<RunObserver>(VNTR_OBSERVER_TESTRUN);
    auto cleared = newObserver<RunObserver>(VNTR_OBSERVER_TESTRUN);
    script->registerScriptObserver(ofScript);
    script->registerTestRunObserver(ofEveryRun);
    first->registerTestRunObserver(ofFirst);
    first->registerTestRunObserver(ofFirst);
    second->registerTestRunObserver(cleared);
    second->clearAllObservers();
    runToEnd();

    // What the observer class saw, in the observer objects' form ("handler guid").
    std::string classRuns, classScript;
    for (const auto& e : Recorder::entries()) {
        const std::string handler = e.text.substr(0, e.text.find(" |"));
        const size_t guidAt = e.text.find("| ") + 2;
        const std::string who = e.text.substr(guidAt, e.text.find(' ', guidAt) - guidAt);
        if (who == first->guid() || who == second->guid()) classRuns += handler + " " + who + "\n";
        else classScript += handler + "\n";
    }
    ASSERT_NE(classRuns, "");
    const struct {
        const char* name;
        std::string lines;
        std::string expected;
    } cases[] = {
        {"the script's", takeLines(ofScript), classScript},
        {"every run's", takeLines(ofEveryRun), classRuns},
        {"the first run's own", takeLines(ofFirst), linesWith(classRuns, first->guid())},
        {"cleared", takeLines(cleared), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.lines, c.expected) << c.name;
    EXPECT_NE(classScript.find("handleScriptStart\n"), std::string::npos);

    const struct {
        const char* name;
        std::function<void()> call;
    } refused[] = {
        {"no observer", [&] { script->registerScriptObserver(nullptr); }},
        {"a run observer as the script's",
         [&] { script->registerScriptObserver(std::make_shared<ScriptObserver>(RunObserver::getCPtr(ofFirst), false)); }},
        {"a script observer as a run's",
         [&] { first->registerTestRunObserver(std::make_shared<RunObserver>(ScriptObserver::getCPtr(ofScript), false)); }},
        {"a run as an observer",
         [&] { script->registerTestRunObserver(std::make_shared<RunObserver>(TestRun::getCPtr(first), false)); }},
    };
    for (const auto& c : refused) EXPECT_THROW(c.call(), EngineFailedException) << c.name;

    // The engine's stop forgets them: their handles are stale afterwards.
    omrelbind::stopEngine(".");
    startEngine();
    EXPECT_THROW(takeLines(ofScript), EngineFailedException);
    EXPECT_THROW(Script::getInstance()->registerScriptObserver(ofScript), EngineFailedException);
}

// A stopped run ends as user-aborted on its own and the script goes on; runs of the array that
// do not execute are left alone. While a run executes, its client is the engine's process.
TEST_F(HandleInterface, StoppedRunsEndAloneAndTheScriptGoesOn) {
    using RunArray = Handle_vnt__ArrayTomrel5__TestRun_const_p_t;
    const struct {
        const char* name;
        bool stopFirst, stopSecond;
        std::vector<std::string> results;
    } cases[] = {
        {"the executing run", true, false, {"USERABORTED", "PASS"}},
        {"a run not yet started", false, true, {"PASS", "PASS"}},
        {"both", true, true, {"USERABORTED", "PASS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script->clear();
        script->loadFromString(std::string(HEADER) + "<script>" + testSet("HardDrive", "PCI\\IDE\\0", {"slow"}) +
                               testSet("HardDrive", "PCI\\IDE\\1", {"quick"}) + "</script>");
        auto slow = script->firstTestRun();
        auto quick = script->nextTestRun();
        EXPECT_EQ(slow->clientPID(), 0);
        manualClock(0, true);
        stepMode(true);
        auto running = std::async(std::launch::async, [this] { script->run(); });
        ASSERT_EQ(awaitParked().rfind(slow->guid(), 0), 0u);
        EXPECT_EQ(slow->clientPID(), static_cast<int64_t>(::getpid()));

        auto array = newArray<RunArray>("TestRun");
        if (c.stopFirst) addHandle(RunArray::getCPtr(array), TestRun::getCPtr(slow));
        if (c.stopSecond) addHandle(RunArray::getCPtr(array), TestRun::getCPtr(quick));
        stopTestRuns(array);
        stepMode(false);
        mustEnd(running);
        EXPECT_EQ(results(), c.results);
        EXPECT_EQ(script->scriptStateStr(), Script::SCRIPT_STATE_FINISHED());
    }
    EXPECT_THROW(stopTestRuns(nullptr), EngineFailedException);
    auto texts = newArray<Handle_vnt__ArrayTomrel5__TestRun_const_p_t>("String");
    EXPECT_THROW(stopTestRuns(texts), EngineFailedException);
}

// A question shown on the console takes its answer from a console line: a button's name, first
// letter or number (other lines ask again), or an input box's text; a quit ends the wait without
// an answer.
TEST_F(HandleInterface, ConsoleQuestionsAreAnsweredOnTheConsole) {
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::fcntl(out[0], F_SETFL, O_NONBLOCK), 0);
    invoke(VNTR_OMREL_ENTRY("__console_use"), {I(in[0]), I(out[1])});

    const struct {
        const char* name;
        const char* test;
        std::string typed;  // "" : quit from another thread instead
        const char* result;
        const char* input;
        const char* shown;
    } cases[] = {
        {"no by name", "speaker", "No\n", "FAIL", "", "Speaker\nDid you hear the tone?\n[1] Yes  [2] No  > "},
        {"a line that answers nothing, then a number", "speaker", "maybe\n  1 \n", "PASS", "",
         "[1] Yes  [2] No  > [1] Yes  [2] No  > "},
        {"yes by its letter", "speaker", "y\n", "PASS", "", "> "},
        {"quit", "speaker", "", "CANNOTRUN", "", "[1] Yes  [2] No  > "},
        {"an input box's text", "name", "Disk A\n", "PASS", "Disk A", "Type the answer and press Enter: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script->clear();
        Recorder::install();
        std::string input, shown;
        Recorder::onBox([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
            std::future<void> quit;
            // The quit comes once the question is on the console.
            if (c.typed.empty())
                quit = std::async(std::launch::async, [&, box] {
                    pollfd p{out[0], POLLIN, 0};
                    ::poll(&p, 1, 10000);
                    char buf[512];
                    if (ssize_t n = ::read(out[0], buf, sizeof buf); n > 0) shown.append(buf, static_cast<size_t>(n));
                    box->quitConsoleMessageBox();
                });
            else ASSERT_EQ(::write(in[1], c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
            box->startPopupConsoleMsgBox();
            input = box->input();
            if (quit.valid()) quit.get();
        });
        script->loadFromString(std::string(HEADER) + "<script>" + testSet("SoundCard", "*", {c.test}) + "</script>");
        runToEnd();
        EXPECT_EQ(results(), std::vector<std::string>{c.result});
        EXPECT_EQ(input, c.input);
        char buf[512];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(n));
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    }
    invoke(VNTR_OMREL_ENTRY("__console_use"), {I(-1), I(-1)});
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
}

// A device match stands for the machine's devices with its type, capabilities, locators and
// properties; in a test set it narrows the set's runs to those devices.
TEST_F(HandleInterface, DeviceMatchesSelectDevices) {
    const struct {
        const char* name;
        std::function<void(DeviceMatch&)> set;
        const char* devices;  // guids, one a line
    } cases[] = {
        {"any", [](DeviceMatch&) {}, "disk-0\ndisk-1\nsound-0\n"},
        {"type", [](DeviceMatch& m) { m.setType("HardDrive"); }, "disk-0\ndisk-1\n"},
        {"capabilities", [](DeviceMatch& m) { m.setCapabilities("SoundCard|PCI"); }, "sound-0\n"},
        {"capabilities it lacks", [](DeviceMatch& m) { m.setCapabilities("HardDrive|PCI"); }, ""},
        {"hardware locator ignoring case", [](DeviceMatch& m) { m.setHwLocator("pci\\ide\\1"); }, "disk-1\n"},
        {"any locator", [](DeviceMatch& m) { m.setHwLocator("*"); m.setType("SoundCard"); }, "sound-0\n"},
        {"the module serving it", [](DeviceMatch& m) { m.setModule("VNTRSOUND"); }, "sound-0\n"},
        {"a property none has", [](DeviceMatch& m) { m.addPropertyMatch(std::make_shared<PropertyMatch>("Serial", "1")); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceMatch m;
        c.set(m);
        EXPECT_EQ(keysOf(Handle_vnt__OrderedHashTableTvnt__String_omrel5__Device_const_p_t::getCPtr(m.getDevices())), c.devices);
    }
    DeviceMatch unknownType;
    unknownType.setType("Toaster");
    EXPECT_THROW(unknownType.getDevices(), EngineFailedException);
    DeviceMatch required;
    required.setCapabilities("HardDrive|PCI");
    required.setRequired("true");
    EXPECT_TRUE(required.required());
    EXPECT_THROW(required.getDevices(), EngineFailedException);

    // In a set: its runs only on the matched devices; a required match without a device refuses it.
    auto disk1 = std::make_shared<DeviceMatch>();
    disk1->setHwLocator("PCI\\IDE\\1");
    auto set = std::make_shared<TestSet>("one disk", "", "", "", "");
    set->addDeviceMatch(disk1);
    set->addTestMatch(keyMatch("quick"));
    EXPECT_EQ(set->firstDeviceMatch()->hwLocator(), "PCI\\IDE\\1");
    EXPECT_EQ(set->nextDeviceMatch(), nullptr);
    EXPECT_EQ(disk1->toString(), "DeviceMatch[* at PCI\\IDE\\1]");
    script->addTestSet(set, Script::AT_THE_END());
    EXPECT_EQ(runs(), std::vector<std::string>{"disk.quick @ disk-1"});
    auto refused = std::make_shared<TestSet>("nothing", "", "", "", "");
    refused->addDeviceMatch(std::make_shared<DeviceMatch>(DeviceMatch::getCPtr(&required), false));
    refused->addTestMatch(keyMatch("quick"));
    EXPECT_THROW(script->addTestSet(refused, Script::AT_THE_END()), EngineFailedException);
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_EQ(PropertyMatch("Serial", "1").toString(), "Serial=1");
}

// Tables of devices and tests make a test set; a set's pairs make one set per device again; each
// way the script gets the same runs, with the parameters the tests came with.
TEST_F(HandleInterface, TestSetsFromTablesAndPairsGiveTheSameRuns) {
    using PairArray = Handle_vnt__ArrayTomrel5__TestDeviceAndParameters_t;
    using SetArray = Handle_vnt__ArrayTomrel5__TestSet_t;
    using Names = Handle_vnt__ArrayTvnt__String_t;
    const std::vector<std::string> disksQuick = {"disk.quick @ disk-0", "disk.quick @ disk-1"};

    auto quick = keyMatch("quick");
    quick->addTestMatchParameter(std::make_shared<TestMatchParameter>("Blocks", "8"));
    auto tests = quick->getTests();
    EXPECT_EQ(keysOf(Handle_vnt__OrderedHashTableTvnt__String_omrel5__TestAndParameters_t::getCPtr(tests)), "disk.quick\n");
    EXPECT_THROW(keyMatch("nothing", "true")->getTests(), EngineFailedException);
    DeviceMatch disks;
    disks.setType("HardDrive");
    auto made = TestSet::createTestSet(disks.getDevices(), tests);
    script->addTestSet(made, Script::AT_THE_END());
    EXPECT_EQ(runs(), disksQuick);
    for (auto r = script->firstTestRun(); r; r = script->nextTestRun()) {
        auto blocks = r->parameter("Blocks");
        ASSERT_NE(blocks, nullptr);
        EXPECT_EQ(blocks->value()->toString(), "8");
        EXPECT_TRUE(blocks->type()->operatorEquals(DataType::STRING()));
    }
    EXPECT_THROW(TestSet::createTestSet(nullptr, tests), EngineFailedException);

    // A set's pairs, all or by name.
    auto set = std::make_shared<TestSet>("disks", "", "", "", "");
    set->addTestMatch(keyMatch("quick"));
    set->addTestMatch(keyMatch("surface"));
    const struct {
        const char* name;
        std::vector<std::string> names;
        int64_t pairs;
    } byName[] = {{"all", {}, 3}, {"by key", {"surface"}, 1}, {"by guid", {"DISK.QUICK", "none"}, 2}};
    for (const auto& c : byName) {
        SCOPED_TRACE(c.name);
        auto names = newArray<Names>("String");
        for (const auto& n : c.names) addText(Names::getCPtr(names), n);
        EXPECT_EQ(sizeOf(PairArray::getCPtr(set->getTestDevicePairs(names))), c.pairs);
    }

    // One set per device, which together stand for the pairs' runs.
    script->clear();
    auto sets = newArray<SetArray>("TestSet");
    TestSet::createTestSetsFromPairs(set->getTestDevicePairs(nullptr), sets);
    ASSERT_EQ(sizeOf(SetArray::getCPtr(sets)), 2);
    for (int64_t i = 0; i < 2; ++i) script->addTestSet(std::make_shared<TestSet>(itemOf(SetArray::getCPtr(sets), i), false), Script::AT_THE_END());
    EXPECT_EQ(runs(), (std::vector<std::string>{"disk.quick @ disk-0", "disk.error @ disk-0", "disk.quick @ disk-1"}));
    EXPECT_EQ(script->firstTestSet()->description(), "disk-0");
    EXPECT_THROW(TestSet::createTestSetsFromPairs(set->getTestDevicePairs(nullptr), nullptr), EngineFailedException);
    // Pairs name the devices of the enumeration they were made from: once the machine was read
    // again, a set of them is refused.
    script->clear();
    startEngine();
    EXPECT_THROW(script->addTestSet(made, Script::AT_THE_END()), EngineFailedException);
    EXPECT_TRUE(runs().empty());

    // The data types are values like the others.
    DataType copy(*DataType::UINT32());
    EXPECT_TRUE(copy.operatorEquals(DataType::UINT32()));
    EXPECT_TRUE(copy.operatorAssign(DataType::STRING())->operatorEquals(DataType::STRING()));
    EXPECT_TRUE(DataType("UINT64").operatorNotEquals(DataType::STRING()));
    EXPECT_EQ(DataType::STRINGARRAY()->toString(), "STRINGARRAY");
    EXPECT_THROW(DataType::BOOLEAN()->operatorAssign(DataType::STRING()), EngineFailedException);
    EXPECT_THROW(DataType("string"), EngineFailedException);
}

namespace {
// Observer classes that take nothing from the runs, so their events stay for the test.
struct Quiet {
    static void handleTestProgressMessage() {}
    static void handleScriptStart() {}
    static void handleScriptMaxTimeExceeded() {}
    static void handleScriptFinished() {}
    static void handleScriptFinalSummary() {}
    static void handleScriptEvent() {}
    static void handleScriptAborting() {}
    static void handleScriptAborted() {}
    static void handleMissingItemForTestRun(const std::string&) {}
    static void handleEngineShutDown() {}
    static void handleTestingStart(const std::shared_ptr<TestRun>&) {}
    static void handleTestingFinished(const std::shared_ptr<TestRun>&) {}
    static void handleTestingAborting(const std::shared_ptr<TestRun>&) {}
    static void handleTestingAborted(const std::shared_ptr<TestRun>&) {}
    static void handleTestProgressMessage(const std::shared_ptr<TestRun>&) {}
    static void handleTestPercentComplete(const std::shared_ptr<TestRun>&) {}
    static void handleTestEvent(const std::shared_ptr<TestRun>&) {}
    static void handleMessageBoxAbort(const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&) {}
    static void handleMessageBox(const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
        box->sendReturn(MessageBox::RET_YES());
    }
};
}  // namespace

// Events, questions and parameter views made from an implementation object are owned copies: an
// event's fields, a question nobody waits for, a view on the same parameter.
TEST_F(HandleInterface, ObjectsMadeFromImplementationObjects) {
    registerScriptObserver<Quiet>();
    registerTestRunObserver<Quiet>();
    script->loadFromString(std::string(HEADER) +
                           "<script><testSet><device capabilities=\"HardDrive\" hwLocator=\"PCI\\IDE\\0\"/><test key=\"surface\"/>"
                           "<parameter key=\"Blocks\" value=\"8\"/></testSet></script>");
    runToEnd();
    auto run = script->firstTestRun();
    run->nextEvent();  // the warning
    auto error = run->nextEvent();
    ASSERT_NE(error, nullptr);
    TestRunEvent copy(error->getImp());
    EXPECT_NE(TestRunEvent::getCPtr(&copy), TestRunEvent::getCPtr(error));
    EXPECT_EQ(copy.message(), error->message());
    EXPECT_EQ(copy.customerEventCode(), std::optional<std::string>("E-1234"));
    EXPECT_EQ(copy.sourceLine(), 77);
    EXPECT_TRUE(copy.type()->operatorEquals(EventType::ERR()));
    TestRunEvent empty;
    EXPECT_TRUE(empty.type()->operatorEquals(EventType::INFORMATIVE()));
    EXPECT_EQ(empty.message(), std::nullopt);
    EXPECT_THROW(TestRunEvent(std::shared_ptr<Handle_vnt__TestRunEventImp>()), EngineFailedException);

    auto blocks = run->parameter("Blocks");
    TestParameter view(blocks->getImp());
    EXPECT_NE(TestParameter::getCPtr(&view), TestParameter::getCPtr(blocks));
    EXPECT_EQ(view.key(), "Blocks");
    EXPECT_EQ(view.value()->toString(), "8");
    EXPECT_EQ(TestParameter::getCPtr(std::make_shared<TestParameter>()), 0u);
    EXPECT_EQ(TestResult::getCPtr(std::make_shared<TestResult>()), 0u);
    EXPECT_EQ(TestState::getCPtr(std::make_shared<TestState>()), 0u);

    // A copy of a question takes no answer; the test goes by its own box.
    script->clear();
    Recorder::install();
    std::string title;
    int32_t copiedAnswer = -1;
    Recorder::onBox([&](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
        MessageBox copied(std::make_shared<Handle_vnt__MessageBoxImp>(MessageBox::getCPtr(box), false));
        copied.sendReturn(MessageBox::RET_NO());
        title = copied.title();
        copiedAnswer = copied.getReturn();
        box->sendReturn(MessageBox::RET_YES());
    });
    script->loadFromString(std::string(HEADER) + "<script>" + testSet("SoundCard", "*", {"speaker"}) + "</script>");
    runToEnd();
    EXPECT_EQ(results(), std::vector<std::string>{"PASS"});
    EXPECT_EQ(title, "Speaker");
    EXPECT_EQ(copiedAnswer, MessageBox::RET_NOT_SET());
    EXPECT_EQ(MessageBox::getCPtr(std::make_shared<MessageBox>()), 0u);
}
