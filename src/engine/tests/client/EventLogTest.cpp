// Grouping test messages per test and device, the error codes of failed tests, and the text of the
// event log, plain and HTML, compared with golden files.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>

#include "ClientTestSupport.h"
#include "FakeMessage.h"
#include "ReferenceEventLog.h"
#include "Script.h"
#include "engine/AbstractTestMessageEvent.h"
#include "engine/InformativeMessageEvent.h"
#include "engine/MessageEventGroupParser.h"
#include "engine/SorvexTypeMaps.h"
#include "engine/TestRunEventMessageEvent.h"
#include "runtime/PropertiesFile.h"
#include "runtime/StringUtil.h"
#include "runtime/WindowsRegistry.h"

using namespace vntrinc;
using namespace clienttest;
using EventArray = MessageEventGroupParser::EventArray;

namespace {

std::shared_ptr<ITestMessageEvent> message(int64_t millis, std::string test, std::string module, std::string device) {
    return std::make_shared<FakeMessage>(millis, std::move(test), std::move(module), std::move(device));
}

// Each group as the positions of its events in the original array.
std::vector<std::vector<size_t>> positions(const std::vector<MessageEventGroup>& groups, const EventArray& original) {
    std::vector<std::vector<size_t>> result;
    for (auto group : groups) {
        result.emplace_back();
        for (const auto& e : group.getTimeStampOrdered())
            result.back().push_back(static_cast<size_t>(std::find(original.begin(), original.end(), e) - original.begin()));
    }
    return result;
}

// The grouping rule as plainly as it can be said: sort stably by time, then for each event collect
// every event with equal names, and keep a group whose key is not taken yet.
std::vector<std::vector<size_t>> referenceGroups(const EventArray& original) {
    EventArray sorted = original;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->getTimeStamp() < b->getTimeStamp(); });
    std::vector<EventArray> groups;
    for (const auto& e : sorted) {
        EventArray group;
        MessageEventKey key(e);
        for (const auto& other : sorted) {
            MessageEventKey otherKey(other);
            if (key.equals(&otherKey)) group.push_back(other);
        }
        bool taken = false;
        for (const auto& g : groups) {
            MessageEventKey groupKey(g[0]);
            taken = taken || groupKey.equals(&key);
        }
        if (!taken) groups.push_back(group);
    }
    std::vector<std::vector<size_t>> result;
    for (const auto& g : groups) {
        result.emplace_back();
        for (const auto& e : g)
            result.back().push_back(static_cast<size_t>(std::find(original.begin(), original.end(), e) - original.begin()));
    }
    return result;
}

}  // namespace

// Groups come in the order of their earliest messages and hold their messages in time order;
// names that differ only in case make one group, named after its earliest message; messages of
// the same millisecond keep their order, also in the caller's array, which is left sorted.
TEST(MessageGrouping, GroupsFollowTheirEarliestMessages) {
    EventArray events = {
        message(30, "Read Test", "vntrdisk", "Disk 2"),  // 0
        message(10, "read test", "VNTRDISK", "disk 1"),  // 1
        message(20, "Read Test", "vntrdisk", "Disk 1"),  // 2
        message(20, "Scan", "vntrdisk", "Disk 1"),       // 3
        message(20, "READ TEST", "vntrdisk", "DISK 1"),  // 4
        message(5, "Read Test", "vntrsmart", "Disk 1"),  // 5: another module
    };
    EventArray original = events;
    auto groups = MessageEventGroupParser::getInstance().getMessageEventGroups(events);
    EXPECT_EQ(positions(groups, original), (std::vector<std::vector<size_t>>{{5}, {1, 2, 4}, {3}, {0}}));
    EXPECT_EQ(groups[1].getTestName(), "read test");
    EXPECT_EQ(groups[1].getDeviceName(), "disk 1");
    EXPECT_TRUE(groups[1].getKey().equals(&groups[1].getKey()));
    EXPECT_FALSE(groups[1].equals(&groups[3]));
    EXPECT_FALSE(groups[1].equals(nullptr));
    EXPECT_EQ(events, (EventArray{original[5], original[1], original[2], original[3], original[4], original[0]}));

    EventArray none;
    EXPECT_TRUE(MessageEventGroupParser::getInstance().getMessageEventGroups(none).empty());
    EventArray withHole = {original[0], nullptr};
    EXPECT_THROW(MessageEventGroupParser::getInstance().getMessageEventGroups(withHole), NullPointerException);
    EXPECT_THROW(MessageEventGroup(EventArray{}), IndexOutOfBoundsException);
}

// Names in German and Greek that differ only in the case of their letters make one group; other
// letters, or bytes that are no UTF-8 text, make groups of their own.
TEST(MessageGrouping, NamesEqualIgnoringCaseBeyondAsciiMakeOneGroup) {
    EventArray events = {
        message(10, "Prüfe Lesekopf", "vntrdisk", "Äußere Platte"),   // 0
        message(20, "PRÜFE LESEKOPF", "VNTRDISK", "ÄUSSERE PLATTE"),  // 1
        message(30, "prüfe lesekopf", "vntrdisk", "äußere platte"),   // 2
        message(40, "Prufe Lesekopf", "vntrdisk", "Äußere Platte"),   // 3: no umlaut
        message(50, "Έλεγχος μνήμης", "vntrmem", "ΜΝΉΜΗ"),             // 4
        message(60, "ΈΛΕΓΧΟΣ ΜΝΉΜΗΣ", "vntrmem", "μνήμη"),             // 5
        message(70, "Bad\xff", "vntrmem", "Disk"),                    // 6
        message(80, "BAD\xff", "vntrmem", "Disk"),                    // 7
    };
    EventArray original = events;
    auto groups = MessageEventGroupParser::getInstance().getMessageEventGroups(events);
    EXPECT_EQ(positions(groups, original), (std::vector<std::vector<size_t>>{{0, 1, 2}, {3}, {4, 5}, {6}, {7}}));
    EXPECT_EQ(groups[0].getTestName(), "Prüfe Lesekopf");
    EXPECT_EQ(positions(groups, original), referenceGroups(original));
}

// Random messages with names in mixed case and clashing time stamps group exactly as the plain
// rule does.
TEST(MessageGrouping, EqualsThePlainRuleOnRandomMessages) {
    std::mt19937 random(20051012);
    const char* tests[] = {"Read", "READ", "read", "Scan", "scan"};
    const char* modules[] = {"vntrdisk", "VntrDisk", "vntrsmart"};
    const char* devices[] = {"Disk 1", "disk 1", "Disk 2", "Mouse"};
    for (int round = 0; round < 20; ++round) {
        EventArray events;
        for (int i = 0; i < 200; ++i)
            events.push_back(message(random() % 50, tests[random() % 5], modules[random() % 3], devices[random() % 4]));
        EventArray original = events;
        auto expected = referenceGroups(original);
        EXPECT_EQ(positions(MessageEventGroupParser::getInstance().getMessageEventGroups(events), original), expected);
    }
}

// Enough messages to take the radix sort (and, for the largest, arrays with pages of their own):
// times bunched, spread over the whole 64-bit range (negative ones included), already in order and
// reversed, all sort stably.
TEST(MessageGrouping, SortsStablyOverAnyRangeOfTimes) {
    std::mt19937_64 random(20051012);
    struct Case {
        const char* name;
        size_t n;
        std::function<int64_t(size_t)> time;
    };
    const Case cases[] = {
        {"bunched", 3000, [&](size_t) { return static_cast<int64_t>(random() % 7) + 1129125787000LL; }},
        {"whole range", 70000, [&](size_t) { return static_cast<int64_t>(random()); }},
        {"extremes", 3000, [&](size_t i) { return i % 3 == 0 ? INT64_MIN : i % 3 == 1 ? INT64_MAX : static_cast<int64_t>(random() % 5) - 2; }},
        {"in order", 3000, [](size_t i) { return static_cast<int64_t>(i / 3) * 1000; }},
        {"reversed", 3000, [](size_t i) { return -static_cast<int64_t>(i / 2) << 20; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventArray events;
        for (size_t i = 0; i < c.n; ++i) events.push_back(message(c.time(i), i % 2 ? "Read" : "Scan", "vntrdisk", "Disk 1"));
        EventArray expected = events;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a->getTimeStamp() < b->getTimeStamp(); });
        auto groups = MessageEventGroupParser::getInstance().getMessageEventGroups(events);
        EXPECT_EQ(events, expected);
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(groups[0].getTestName(), expected[0]->getTestName());
    }
}

// ---- Live runs ----

namespace {

std::atomic<int64_t> tick{0};
// 2005-10-12 14:03:07 UTC, one second later at every reading.
ITestMessageEvent::TimeStamp fixedClock() {
    return ITestMessageEvent::TimeStamp(std::chrono::milliseconds(1129125787000LL + 1000 * tick++));
}

class EventLog : public EnumeratedMachine {
protected:
    void SetUp() override {
        EnumeratedMachine::SetUp();
        ASSERT_TRUE(WindowsRegistry::setStringValue(SorvexTypeMaps::getProgRootPath(), SorvexTypeMaps::getProgVersionKey(),
                                                    "5.0.1"));
        AbstractTestMessageEvent::setClock(&fixedClock);
    }
    void TearDown() override {
        AbstractTestMessageEvent::setClock(nullptr);
        EnumeratedMachine::TearDown();
    }

    // Runs the pairs and gives every message of every test in arrival order. A question is
    // answered by cancelling the script.
    EventArray run(const TestScript::PairArray& pairs) {
        auto script = TestScript::create(pairs, 1);
        auto recorder = std::make_shared<Recorder>();
        recorder->onBox = [native = script->getNativeScript()](const MessageBoxEvent&) { native->abort(); };
        for (const auto& test : script->getDiagnosticTests()) {
            test->addMessageEventListener(recorder);
            test->addMessageBoxListener(recorder);
        }
        script->run();
        runs.clear();
        for (const auto& test : script->getDiagnosticTests()) runs.push_back(test->getNativeTestRun());
        return recorder->messages();
    }

    std::vector<std::shared_ptr<omrelbind::TestRun>> runs;
};

}  // namespace

TEST_F(EventLog, TheLogOfNoMessagesIsItsHeader) {
    EventArray none;
    auto& parser = MessageEventGroupParser::getInstance();
    EXPECT_EQ(parser.getMessageEventGroupsTextLog(none, false), "\nProduct version: 5.0.1\n\n2005-10-12 14:03:07 UTC\n\n");
    EXPECT_EQ(parser.getMessageEventGroupsTextLog(none, true),
              "<br>\nProduct version: 5.0.1<br>\n<br>\n2005-10-12 14:03:08 UTC<br>\n<br>\n");
}

// A failed test gives the code of its latest error (none when that error has no code); a passed
// test and a failed one without errors give "---"; the code belongs to the group's own test, device and module only.
TEST_F(EventLog, ErrorCodesOfFailedTests) {
    auto events = run({pair("disk1", "disk.scan"), pair("disk2", "disk.read"), pair("disk2", "disk.smart"),
                       pair("disk2", "disk.spin")});
    auto groups = MessageEventGroupParser::getInstance().getMessageEventGroups(events);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].getTestName(), "Surface Scan Test");
    EXPECT_EQ(groups[0].getErrorCode(runs[0]), "E-5678");
    EXPECT_EQ(groups[1].getErrorCode(runs[1]), "---");
    EXPECT_EQ(groups[2].getErrorCode(runs[2]), "---");
    EXPECT_EQ(groups[3].getErrorCode(runs[3]), std::nullopt);  // an error without a code
    EXPECT_EQ(groups[1].getErrorCode(runs[0]), "---");  // the scan's errors are not in this group
    EXPECT_EQ(groups[0].getDeviceImage(), "harddrive.jpg");
    EXPECT_THROW(groups[0].getErrorCode(nullptr), NullPointerException);

    EventArray fake = {message(0, "t", "m", "d")};
    EXPECT_THROW(MessageEventGroup(fake).getDeviceImage(), IllegalArgumentException);
}

// The whole log of a run that the user cancels at its question, byte for byte; the HTML form
// escapes what the engine gave (a device named with markup, a message with "&" and "<") and keeps
// the bundle texts and layout.
TEST_F(EventLog, PlainAndHtmlTextsEqualTheGoldenFiles) {
    auto events = run({pair("disk1", "disk.read"), pair("disk3", "disk.scan"), pair("disk3", "disk.read"),
                       pair("disk2", "disk.smart"), pair("disk2", "disk.spin"), pair("mouse", "input.mouse"),
                       pair("disk1", "disk.scan")});
    auto& parser = MessageEventGroupParser::getInstance();
    std::string plain = parser.getMessageEventGroupsTextLog(events, false);
    std::string html = parser.getMessageEventGroupsTextLog(events, true);
    EXPECT_EQ(vntrtest::compareWithGolden(plain, "src/engine/tests/client/golden/event-log.txt"), "");
    EXPECT_EQ(vntrtest::compareWithGolden(html, "src/engine/tests/client/golden/event-log.html"), "");

    EXPECT_NE(plain.find("Device name: Disk <b>3</b> \"spare\"\n"), std::string::npos);
    EXPECT_NE(html.find("Device name: Disk &lt;b&gt;3&lt;/b&gt; &quot;spare&quot;<br>\n"), std::string::npos);
    EXPECT_EQ(html.find("<b>3"), std::string::npos);
    EXPECT_NE(html.find("Sectors 2000 &amp; 2001 were read after &lt;3&gt; retries.<br>\n"), std::string::npos);
    std::string unescaped = html;
    for (const char* entity : {"&lt;", "&gt;", "&quot;", "&amp;"}) unescaped = StringUtil::replaceAll(unescaped, entity, "");
    EXPECT_EQ(StringUtil::replaceAll(unescaped, "<br>", "").find_first_of("<>\""), std::string::npos);
}

TEST(ShippedBundles, HaveTheTextsOfTheEventLog) {
    const char* keys[] = {"productVersion", "LogFileWindow.testName", "LogFileWindow.deviceName", "LogFileWindow.eventType",
                          "LogFileWindow.description", "LogFileWindow.time", "LogFileWindow.engineExitCode",
                          "TestResultsPage.errorCodeColumn", "LogFileWindow.TESTSTART", "LogFileWindow.TESTFINISH",
                          "LogFileWindow.ABORT", "LogFileWindow.INFORMATIVEMSG", "LogFileWindow.WARNINGMSG",
                          "LogFileWindow.ERRORMSG"};
    for (const char* bundle : {"qel.properties", "qel_de.properties"}) {
        auto texts = PropertiesFile::load(vntrtest::installTree() / "Resources" / bundle);
        for (const char* key : keys) EXPECT_TRUE(texts.get(key)) << bundle << ": " << key;
    }
}

// ---- The text compared with the reference ----

namespace {

// The time stamp of the next message made; the log's own date stands still.
std::atomic<int64_t> nextStamp{0};
ITestMessageEvent::TimeStamp stampClock() { return ITestMessageEvent::TimeStamp(std::chrono::milliseconds(nextStamp.load())); }

class EventLogReference : public EnumeratedMachine {
protected:
    fs::path machine() const override { return vntrtest::sourceDir() / "src/engine/tests/client/data/event-log.xml"; }
    void SetUp() override {
        EnumeratedMachine::SetUp();
        ASSERT_TRUE(WindowsRegistry::setStringValue(SorvexTypeMaps::getProgRootPath(), SorvexTypeMaps::getProgVersionKey(),
                                                    "5.0.<1>"));
    }
    void TearDown() override {
        AbstractTestMessageEvent::setClock(nullptr);
        EnumeratedMachine::TearDown();
    }

    // Every test on every device, run once: the messages in arrival order.
    EventArray runAll() {
        TestScript::PairArray pairs;
        for (const auto& d : Machine::getInstance().getHardwareDevices())
            for (const auto& t : Machine::getInstance().getHardwareTests(d))
                pairs.push_back(std::make_shared<DeviceTestPair>(d->getNativeDevice(), t));
        auto script = TestScript::create(pairs, 1);
        auto recorder = std::make_shared<Recorder>();
        for (const auto& test : script->getDiagnosticTests()) test->addMessageEventListener(recorder);
        script->run();
        return recorder->messages();
    }

    // n messages of the run's tests in shuffled order, many sharing a time stamp, with a few
    // messages of other kinds whose names match a run's but for case.
    static EventArray generated(const EventArray& run, size_t n, std::mt19937& random) {
        AbstractTestMessageEvent::setClock(&stampClock);
        EventArray events;
        for (size_t i = 0; i < n; ++i) {
            nextStamp = 1129125787000LL + static_cast<int64_t>(random() % (n / 3 + 1)) * 250;
            if (random() % 25 == 0) {
                const auto& type = (random() % 2) ? MessageEventTypeEnum::TESTFINISH : MessageEventTypeEnum::WARNINGMSG;
                events.push_back(std::make_shared<FakeMessage>(nextStamp.load(), "read TEST", "VNTRDISK", "disk 1", type,
                                                               "<i>other</i> & \"kind\""));
                continue;
            }
            const auto& source = run[random() % run.size()];
            if (const auto* e = dynamic_cast<const TestRunEventMessageEvent*>(source.get()))
                events.push_back(std::make_shared<TestRunEventMessageEvent>(e->getTestRun(), e->getTestRunEvent()));
            else
                events.push_back(std::make_shared<InformativeMessageEvent>(
                    dynamic_cast<const AbstractTestMessageEvent&>(*source).getTestRun(), &source->getEventType()));
        }
        AbstractTestMessageEvent::setClock([] { return ITestMessageEvent::TimeStamp(std::chrono::milliseconds(1129125787000LL)); });
        return events;
    }
};

// A message that counts the reads of its names and texts.
class CountingMessage : public FakeMessage {
public:
    using FakeMessage::FakeMessage;
    std::string getTestName() const override { return ++reads, FakeMessage::getTestName(); }
    std::string getDescription() const override { return ++reads, FakeMessage::getDescription(); }
    mutable int reads = 0;
};

}  // namespace

// Shuffled runs of every kind of message give the reference's text byte for byte, plain and HTML,
// and leave the caller's array in the same order.
TEST_F(EventLogReference, TextEqualsTheReferenceOnGeneratedRuns) {
    const EventArray run = runAll();
    ASSERT_GE(run.size(), 30u);
    std::mt19937 random(20051012);
    const std::string optical = "Test name: Reads the disc &amp; its &lt;TOC&gt;.<br>\nDevice name: DVD &lt;RW&gt;<br>\n";
    for (size_t n : {1, 2, 40, 500, 3000}) {
        const EventArray events = generated(run, n, random);
        for (bool html : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (html ? " messages, HTML" : " messages, plain"));
            EventArray mine = events, theirs = events;
            const std::string text = MessageEventGroupParser::getInstance().getMessageEventGroupsTextLog(mine, html);
            EXPECT_EQ(text, vntrtest::referenceEventLogText(theirs, html));
            EXPECT_EQ(mine, theirs);
            if (html && n == 3000) {
                EXPECT_NE(text.find(optical), std::string::npos);
            }
        }
    }
    // The run itself, in arrival order.
    EventArray mine = run, theirs = run;
    EXPECT_EQ(MessageEventGroupParser::getInstance().getMessageEventGroupsTextLog(mine, true),
              vntrtest::referenceEventLogText(theirs, true));
}

// A missing message fails naming "event" before any message is read.
TEST(EventLogText, AMissingMessageFailsBeforeAnyTextIsRead) {
    auto first = std::make_shared<CountingMessage>(20, "t", "m", "d");
    auto last = std::make_shared<CountingMessage>(10, "t", "m", "d");
    EventArray events = {first, nullptr, last};
    for (bool html : {false, true}) {
        try {
            MessageEventGroupParser::getInstance().getMessageEventGroupsTextLog(events, html);
            ADD_FAILURE() << "no failure";
        } catch (const NullPointerException& e) {
            EXPECT_NE(std::string(e.what()).find("\"event\" cannot be null"), std::string::npos) << e.what();
        }
        EXPECT_EQ(first->reads + last->reads, 0);
        EXPECT_EQ(events[0], first);
    }
}
