// results.xml in both forms: the run's message over a script in our engine (headings, title,
// interval, test lines, error codes, the recorded events) and the error form; escaping, the script
// name and whole-file writes.

#include <gtest/gtest.h>

#include "HeadlessTestSupport.h"
#include "Script.h"
#include "cmdline/AbstractXMLErrorFileMessage.h"
#include "cmdline/MCXmlText.h"
#include "cmdline/SorvexEngineToMCMessage.h"
#include "engine/AbstractTestMessageEvent.h"
#include "engine/DiagnosticAgent.h"
#include "engine/DiagnosticTest.h"

using namespace vntrinc;
using namespace headlesstest;
using clienttest::advance;
using clienttest::awaitParked;
using clienttest::stepMode;

namespace {

std::vector<std::string> folderListing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ErrorResults : public ::testing::Test {
protected:
    void SetUp() override { ExchangeFolder::setFolder(work.path()); }
    vntrtest::TempDir work;
};

}  // namespace

// The error form takes TEST_NAME from the script path's last component less ".xml" and puts the
// error text in LINE1; the column headings, LINE2 and CANCELBTN stay empty, and TIMEOUT is fixed
// at 500.
TEST_F(ErrorResults, TheFileNamesTheScriptAndShowsTheErrorAsItsTitle) {
    auto message = SorvexEngineToMCErrorMessageFactory::get("/scripts/Hard Disk.xml", std::string("Access denied"));
    // createMessageFile returns the path it wrote, here work / "results.xml".
    EXPECT_EQ(message->createMessageFile(IXMLFileMessage::Write::Last), work / "results.xml");
    EXPECT_EQ(vntrtest::readFile(work / "results.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<!DOCTYPE RESULTS SYSTEM \"results.dtd\">\n"
              "<RESULTS TEST_NAME=\"Hard Disk\" STATUS=\"Done\" COL1=\"\" COL2=\"\" COL3=\"\" LINE1=\"Access denied\" "
              "LINE2=\"\" CANCELBTN=\"\" TIMEOUT=\"500\">\n"
              "</RESULTS>");
    // Written whole under a temporary name: nothing else is left in the folder, and a second
    // write gives the same file.
    message->createMessageFile(IXMLFileMessage::Write::Running);
    // A second write, in the running form, replaces the file in place: no temporary or second file
    // is left beside results.xml.
    EXPECT_EQ(folderListing(work.path()), std::vector<std::string>{"results.xml"});
    EXPECT_EQ(message->getOverallStatus(), "Done");
    EXPECT_EQ(message->getPageTitle(), "Access denied");
    EXPECT_EQ(message->getTimeOutValue(), 500);
}

// Only a lower-case ".xml" suffix is removed, and only once: "Sample.XML" keeps its suffix,
// "a.xml.xml" loses one, and a bare "xml" has no dot to remove. Only the path's final component
// counts, so "folder.xml/script" names "script".
TEST_F(ErrorResults, OneTrailingXmlIsTakenOffTheScriptName) {
    const std::pair<const char*, const char*> names[] = {
        {"Hard Disk.xml", "Hard Disk"}, {"Sample.XML", "Sample.XML"}, {"Boxml.xml", "Boxml"},
        {"a.xml.xml", "a.xml"},         {"xml", "xml"},               {"folder.xml/script", "script"},
    };
    for (const auto& [file, name] : names) {
        // An empty error string is allowed; only a missing one (nullopt) is refused.
        auto message = SorvexEngineToMCErrorMessageFactory::get(fs::path("/any") / file, std::string());
        EXPECT_EQ(parseResults(message->getXMLMessage()).head["TEST_NAME"], name) << file;
    }
}

// Both the error and the script name hold the markup characters and a tab. The raw quoted tag must
// not appear in the XML text, yet parsing the file gives back each text unchanged.
TEST_F(ErrorResults, TextsWithMarkupCharactersComeBackUnchanged) {
    const std::string error = "Tom & Jerry's \"<b>\" > 1\ttab";
    auto message = SorvexEngineToMCErrorMessageFactory::get("R&D's \"script\".xml", error);
    std::string text = message->getXMLMessage();
    EXPECT_EQ(text.find("\"<b>\""), std::string::npos);
    auto results = parseResults(text);
    EXPECT_EQ(results.head["LINE1"], error);
    EXPECT_EQ(results.head["TEST_NAME"], "R&D's \"script\"");
}

// results.xml is a folder with a child, so the write fails with an IOException that names the
// path; the folder, its child and the folder listing are left as they were.
TEST_F(ErrorResults, AFileThatCannotBeWrittenKeepsWhatItHeld) {
    fs::create_directories(work / "results.xml/held");
    auto message = SorvexEngineToMCErrorMessageFactory::get("a.xml", std::string("x"));
    EXPECT_NE(textOfFailure([&] { message->createMessageFile(IXMLFileMessage::Write::Last); }).find("IOException: Cannot write " + (work / "results.xml").string() + ": it is not a plain file"), std::string::npos);
    EXPECT_TRUE(fs::exists(work / "results.xml/held"));
    EXPECT_EQ(folderListing(work.path()), std::vector<std::string>{"results.xml"});

    // The factory checks the script path before the error text, so it reports fileScript when both
    // are missing. The constructor called directly reports errorMsg first with the same two
    // arguments.
    EXPECT_EQ(textOfFailure([] { SorvexEngineToMCErrorMessageFactory::get(fs::path(), std::nullopt); }),
              "NullPointerException: The variable \"fileScript\" cannot be null.");
    EXPECT_EQ(textOfFailure([] { SorvexEngineToMCErrorMessageFactory::get("a.xml", std::nullopt); }),
              "NullPointerException: The variable \"errorMsg\" cannot be null.");
    EXPECT_EQ(textOfFailure([] { SorvexEngineToMCErrorMessageFactory(fs::path(), std::nullopt); }),
              "NullPointerException: The variable \"errorMsg\" cannot be null.");
}

// In attribute mode the five markup characters become entities, and tab, LF and CR become numeric
// references. Other control characters, NUL included, and bytes that do not form valid UTF-8
// become U+FFFD, one per bad byte. Valid multi-byte UTF-8 passes through.
TEST(XmlText, MarkupIsEscapedAndWhatXmlCannotCarryIsReplaced) {
    const std::pair<std::string, std::string> attributes[] = {
        {"a & b", "a &amp; b"},
        {"<\"'>", "&lt;&quot;&apos;&gt;"},
        {"tab\there\nline\r", "tab&#9;here&#10;line&#13;"},
        {std::string("bell\x07") + "nul" + std::string(1, '\0'), "bell\xEF\xBF\xBDnul\xEF\xBF\xBD"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad \xC3( byte", "bad \xEF\xBF\xBD( byte"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [in, out] : attributes) EXPECT_EQ(MCXmlText::escape(in), out);
    // With false, tab and newline are kept as they are, while < and > are still escaped.
    EXPECT_EQ(MCXmlText::escape("two\nlines\tand <a> tab", false), "two\nlines\tand &lt;a&gt; tab");
}

// The limit counts UTF-16 units, not bytes. A cut text keeps 77 units plus "...", which is 80 in
// all, and it never splits a two-unit character. For example, 76 x + clef + "abc" is 81 units, and
// keeping 77 would split the clef, so only 76 x remain before "...". Each é is two UTF-8 bytes but
// one unit, so 75 x + six é (81 units) keeps two é.
TEST(XmlText, TextsAreCutToEightyUtf16Units) {
    const std::string eighty(80, 'x');
    const std::string clef = "\xF0\x9D\x84\x9E";  // two UTF-16 units
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {eighty, eighty},
        {eighty + "y", std::string(77, 'x') + "..."},
        {std::string(78, 'x') + clef, std::string(78, 'x') + clef},
        {std::string(79, 'x') + clef, std::string(77, 'x') + "..."},
        {std::string(76, 'x') + clef + "abc", std::string(76, 'x') + "..."},
        {std::string(75, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         std::string(75, 'x') + "\xC3\xA9\xC3\xA9" + "..."},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(MCXmlText::cut80(in), out) << in;
}

namespace {

// This fixture builds scripts over named devices and steps the running script from the test's
// thread.
class RunningScript : public HeadlessMachine {
protected:
    // Each pair is a device and a test name; every script here is built the same way, with 1 as
    // the second argument.
    std::shared_ptr<TestScript> script(const std::vector<std::pair<const char*, const char*>>& pairs) {
        TestScript::PairArray array;
        for (const auto& [device, test] : pairs) array.push_back(pair(device, test));
        return TestScript::create(array, 1);
    }
    static std::string guidOf(const std::shared_ptr<TestScript>& s, size_t i) {
        return s->getDiagnosticTests()[i]->getNativeTestRun()->guid();
    }
    // Lets the script go on, one action at a time, until run i waits for its first action.
    static void advanceToRun(const std::shared_ptr<TestScript>& s, size_t i) {
        // awaitParked reports the guid of the run that waits and the index of its action, so
        // "<guid> 0" means run i waits before its first action. Each pass lets one action go, and
        // 50 passes are allowed before the test fails.
        const std::string parked = guidOf(s, i) + " 0";
        for (int n = 0; n < 50; ++n) {
            if (awaitParked() == parked) return;
            advance(1);
        }
        ADD_FAILURE() << "run " << i << " never started";
    }
};

// The device name holds all five markup characters, which checks escaping in the DEV attribute.
const char* const DISK1 = "Disk & \"Spare\" <1> it's";

}  // namespace

// In step mode the script moves only when advance is called, so each stage below can be read
// before the next begins.
TEST_F(RunningScript, ResultsFollowTheRunFromQueuedToDone) {
    stepMode(true);
    auto s = script({{"disk1", "disk.scan"}, {"disk2", "disk.smart"}, {"modem", "modem.dialtone"}, {"nic", "net.cable"}});
    SorvexEngineToMCMessage message(s, "/any/Hard Disk.xml");

    // Before the engine reports anything the run counts as running; the title names the first
    // test's device.
    auto queued = parseResults(message.getXMLMessage());
    // Before the engine reports any state the file already has the running form. The title names
    // the first test's device with its markup characters raw, because parseResults unescapes them.
    EXPECT_EQ(queued.head, (std::map<std::string, std::string>{
                               {"TEST_NAME", "Hard Disk"}, {"STATUS", "Running"}, {"COL1", "Results"},
                               {"COL2", "Description"}, {"COL3", "Progress"}, {"LINE1", std::string("Testing ") + DISK1 + "..."},
                               {"LINE2", "Click Cancel to stop testing."}, {"CANCELBTN", "Cancel"}, {"TIMEOUT", "500"}}));
    ASSERT_EQ(queued.tests.size(), 4u);
    EXPECT_EQ(queued.tests[0], (std::map<std::string, std::string>{{"DESC", "Surface Scan Test"}, {"DEV", DISK1},
                                                                   {"PERCENT", "0"}, {"RESULT", "Not started"},
                                                                   {"RESULT_ICON", "Queued"}, {"ERROR_CODE", "---"}}));
    // The device column is cut to 80 characters; the title is not.
    const std::string disk2 = "Disk 2 whose name goes on and on, well past the eighty characters that the file shows";
    // The 85-character device name is cut to 77 characters plus "..." by the 80-unit rule.
    EXPECT_EQ(queued.tests[1]["DEV"], disk2.substr(0, 77) + "...");

    auto running = start(s);
    advanceToRun(s, 0);
    auto first = parseResults(message.getXMLMessage());
    // A running test never shows 0 percent.
    EXPECT_EQ(first.tests[0]["PERCENT"], "1");
    EXPECT_EQ(first.tests[0]["RESULT"], "In progress");
    EXPECT_EQ(first.tests[0]["RESULT_ICON"], "Running");
    EXPECT_EQ(first.tests[1]["RESULT_ICON"], "Queued");

    // While the self-monitoring test runs the front end polls every 8 seconds.
    advanceToRun(s, 1);
    auto smart = parseResults(message.getXMLMessage());
    // The field and getTimeOutValue agree at 8000 while this test runs.
    EXPECT_EQ(smart.head["TIMEOUT"], "8000");
    EXPECT_EQ(message.getTimeOutValue(), 8000);
    // The title carries the whole device name; only the columns are cut.
    EXPECT_EQ(smart.head["LINE1"], "Testing " + disk2 + "...");
    // A failed test shows no error code until the run is done.
    EXPECT_EQ(smart.tests[0]["RESULT_ICON"], "Failed");
    EXPECT_EQ(smart.tests[0]["ERROR_CODE"], "---");

    // Step mode is turned off so the remaining runs go on without stepping; finish waits for the
    // script's thread.
    stepMode(false);
    finish(running);
    EXPECT_EQ(message.createMessageFile(IXMLFileMessage::Write::Last), work / "results.xml");
    const std::string text = vntrtest::readFile(work / "results.xml");
    // The file written is exactly the text getXMLMessage gives.
    EXPECT_EQ(text, message.getXMLMessage());
    auto done = parseResults(text);
    // Once the run is done, COL3 becomes "Devices", LINE1 becomes "Results" and TIMEOUT returns to
    // 500.
    EXPECT_EQ(done.head["STATUS"], "Done");
    EXPECT_EQ(done.head["COL3"], "Devices");
    EXPECT_EQ(done.head["LINE1"], "Results");
    EXPECT_EQ(done.head["TIMEOUT"], "500");
    using Row = std::vector<std::string>;
    std::vector<Row> rows;
    for (auto& t : done.tests) rows.push_back({t["PERCENT"], t["RESULT"], t["RESULT_ICON"], t["ERROR_CODE"]});
    // Error codes appear only now: E-5678 for the failed scan and MODEM-7 for the modem. Tests
    // with an NA icon carry their own result texts.
    EXPECT_EQ(rows, (std::vector<Row>{
                        {"100", "Failed", "Failed", "E-5678"},
                        {"100", "Passed", "Pass", "---"},
                        {"100", "The modem is busy or hears no dial tone.", "NA", "MODEM-7"},
                        {"100", "No cable connected", "NA", "---"},
                    }));
    // Line by line: tab, the element, the six attributes, " />".
    EXPECT_NE(text.find("\n\t<TEST DESC=\"Surface Scan Test\" DEV=\"Disk &amp; &quot;Spare&quot; &lt;1&gt; it&apos;s\" "
                        "PERCENT=\"100\" RESULT=\"Failed\" RESULT_ICON=\"Failed\" ERROR_CODE=\"E-5678\" />\n"),
              std::string::npos);
    // The last 14 characters show that the file ends with "</RESULTS>" and no newline after it.
    EXPECT_EQ(text.substr(text.size() - 14), " />\n</RESULTS>");
}

// A passed test that covered only part of its device says what it covered beside "Passed", within
// the 80 characters; the icon stays "Pass", and a test that covered everything reads "Passed".
TEST_F(RunningScript, APassedTestThatCoveredPartOfItsDeviceSaysWhat) {
    auto s = script({{"memory", "memory.part"}, {"memory", "memory.whole"}, {"memory", "memory.long"}});
    SorvexEngineToMCMessage message(s, "memory.xml");
    s->run();
    auto done = parseResults(message.getXMLMessage());
    ASSERT_EQ(done.tests.size(), 3u);
    // The coverage text goes in parentheses after "Passed". The test that covered everything reads
    // plain "Passed".
    EXPECT_EQ(done.tests[0]["RESULT"], "Passed (256 MiB of 24 GiB tested)");
    EXPECT_EQ(done.tests[1]["RESULT"], "Passed");
    // The whole result is cut to 77 characters plus "...", so the coverage text loses its end.
    EXPECT_EQ(done.tests[2]["RESULT"],
              "Passed (a coverage text long enough to take the result past the eighty charac...");
    for (auto& t : done.tests) EXPECT_EQ(t["RESULT_ICON"], "Pass");
}

class GermanRunningScript : public RunningScript {
protected:
    // The fixture's language is German; the engine's language is set to match in SetUp below.
    std::string language() const override { return "de"; }
    // The engine speaks the program's language, as the headless engine sets it.
    void SetUp() override {
        RunningScript::SetUp();
        // This runs after the base SetUp so that the agent's language is "de" before any script
        // runs.
        DiagnosticAgent::getInstance().setLanguage("de");
    }
};

TEST_F(GermanRunningScript, TheCoverageIsInTheUsersLanguage) {
    auto s = script({{"memory", "memory.part"}, {"memory", "memory.whole"}});
    SorvexEngineToMCMessage message(s, "memory.xml");
    s->run();
    auto done = parseResults(message.getXMLMessage());
    ASSERT_EQ(done.tests.size(), 2u);
    EXPECT_EQ(done.tests[0]["RESULT"], "Bestanden (256 MiB von 24 GiB geprüft)");
    EXPECT_EQ(done.tests[1]["RESULT"], "Bestanden");
}

TEST_F(RunningScript, TestsThatNeverStartedReadCancelledOnceTheRunIsDone) {
    stepMode(true);
    auto s = script({{"disk1", "disk.smart"}, {"disk2", "disk.smart"}});
    SorvexEngineToMCMessage message(s, "/any/disks.xml");
    auto running = start(s);
    advanceToRun(s, 0);
    EXPECT_EQ(parseResults(message.getXMLMessage()).tests[1]["RESULT"], "Not started");
    // The abort comes while run 0 waits for its first action and run 1 still reads "Not started".
    s->getNativeScript()->abort();
    finish(running);
    // An aborted script reports no final state: the engine driver asks the engine once the
    // script's thread has ended.
    EXPECT_EQ(message.getOverallStatus(), "Running");
    // The state read here is what turns STATUS to "Done" below.
    message.readOverallStateFromEngine();

    auto done = parseResults(message.getXMLMessage());
    EXPECT_EQ(done.head["STATUS"], "Done");
    for (size_t i = 0; i < 2; ++i) {
        // Both tests read "Cancelled by the user" once the run is done, the one that had started
        // as well as the one that never did.
        EXPECT_EQ(done.tests[i]["RESULT"], "Cancelled by the user") << i;
        EXPECT_EQ(done.tests[i]["RESULT_ICON"], "Cancelled") << i;
    }
}

TEST_F(RunningScript, ThePreparedScriptsGetTheirOwnTitles) {
    auto s = script({{"modem", "modem.dialtone"}});
    // The prepared titles match the name without regard to case ("SYSTEM.xml"), but only a
    // lower-case ".xml" is removed first. So "System.XML", like "systems.xml", falls back to
    // "Testing" plus the first device.
    const std::pair<const char*, const char*> titles[] = {
        {"motherboard.xml", "Running the motherboard tests..."},
        {"SYSTEM.xml", "Running the system tests..."},
        {"System.XML", "Testing Modem..."},
        {"systems.xml", "Testing Modem..."},
    };
    for (const auto& [file, title] : titles) {
        SorvexEngineToMCMessage message(s, fs::path("/scripts") / file);
        EXPECT_EQ(message.getPageTitle(), title) << file;
    }
    auto empty = TestScript::create(TestScript::PairArray{}, 1);
    // A script with no tests has no device to name, so its title is "Testing...".
    EXPECT_EQ(SorvexEngineToMCMessage(empty, "empty.xml").getPageTitle(), "Testing...");
    EXPECT_EQ(textOfFailure([&] { SorvexEngineToMCMessage(nullptr, "a.xml"); }),
              "NullPointerException: The variable \"testScript\" cannot be null.");
    EXPECT_EQ(textOfFailure([&] { SorvexEngineToMCMessage(s, fs::path()); }),
              "NullPointerException: The variable \"testScriptFile\" cannot be null.");
}

namespace {
// Every event stamped by this clock falls in the same second.
ITestMessageEvent::TimeStamp fixedClock() { return ITestMessageEvent::TimeStamp(std::chrono::milliseconds(1128000000000)); }
// The counter is atomic because the clock may be called from the script's thread while the test's
// thread also uses it.
std::atomic<int64_t> ticks{0};
// A second later at every call.
ITestMessageEvent::TimeStamp tickingClock() {
    return ITestMessageEvent::TimeStamp(std::chrono::milliseconds(1128000000000 + 1000 * ticks++));
}
}  // namespace

// A message that repeats the test's last one (the same second, type and text, ignoring case) is
// recorded once; the same text a second later is recorded again.
TEST_F(RunningScript, RepeatedMessagesOfOneSecondAreRecordedOnce) {
    // With the fixed clock a repeat falls in the same second and is dropped, leaving 5 events.
    // With the ticking clock each event gets its own second, so the repeat is kept and 6 are
    // recorded.
    const std::pair<AbstractTestMessageEvent::Clock, size_t> clocks[] = {{&fixedClock, 5}, {&tickingClock, 6}};
    for (const auto& [clock, expected] : clocks) {
        // The clock is set for all events, so the loop resets it to nullptr after the last pass.
        AbstractTestMessageEvent::setClock(clock);
        auto s = script({{"disk1", "disk.scan"}});
        SorvexEngineToMCMessage message(s, "scan.xml");
        s->run();
        std::vector<std::string> recorded;
        for (const auto& e : message.getEventMessages()) recorded.push_back(e->getEventType().toString() + " " + e->getDescription());
        EXPECT_EQ(recorded.size(), expected);
        EXPECT_EQ(recorded[2], "WARNINGMSG Sector 5 was read after retries.");
        EXPECT_EQ(recorded.back(), "TESTFINISH Failed");
    }
    AbstractTestMessageEvent::setClock(nullptr);
}

// The status follows the states the script reports; a script whose end was never reported is
// asked directly.
TEST_F(RunningScript, AnUnreportedEndIsReadFromTheEngine) {
    auto s = script({{"modem", "modem.dialtone"}});
    s->run();
    // The message is created after the run has ended, so it heard no state reports and reads
    // "Running" until it asks the engine.
    SorvexEngineToMCMessage late(s, "late.xml");
    EXPECT_EQ(late.getOverallStatus(), "Running");
    late.readOverallStateFromEngine();
    EXPECT_EQ(late.getOverallStatus(), "Done");
    EXPECT_EQ(late.getCOL3(), "Devices");
}

// A running-form write onto a folder does not throw: it returns the path, leaves the folder and
// its child in place, and logs one ERROR line.
TEST_F(RunningScript, AFailedWriteIsLoggedAndTheFileKeepsWhatItHeld) {
    auto s = script({{"modem", "modem.dialtone"}});
    SorvexEngineToMCMessage message(s, "a.xml");
    fs::create_directories(work / "results.xml/held");
    EXPECT_EQ(message.createMessageFile(IXMLFileMessage::Write::Running), work / "results.xml");
    EXPECT_TRUE(fs::exists(work / "results.xml/held"));
    auto lines = logLines(", ignoring for now.");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ERROR"), std::string::npos);
}

// The writes while a run goes are not synced to the disk; its last write, in either form, is, so
// that a power cut after the run leaves its results.
TEST_F(RunningScript, OnlyTheLastWriteOfARunIsSynced) {
    auto s = script({{"modem", "modem.dialtone"}});
    SorvexEngineToMCMessage message(s, "a.xml");
    const std::string synced = "Synced " + (work / "results.xml").string() + " to the disk.";
    // Writes made while the run goes on log no sync line.
    message.createMessageFile(IXMLFileMessage::Write::Running);
    message.createMessageFile(IXMLFileMessage::Write::Running);
    EXPECT_TRUE(logLines(synced).empty());
    s->run();
    // The run's last write is synced once; the error form's last write below is synced too, giving
    // two sync lines.
    message.createMessageFile(IXMLFileMessage::Write::Last);
    EXPECT_EQ(logLines(synced).size(), 1u);
    EXPECT_EQ(parseResults(vntrtest::readFile(work / "results.xml")).head["STATUS"], "Done");

    auto error = SorvexEngineToMCErrorMessageFactory::get("a.xml", std::string("Access denied"));
    error->createMessageFile(IXMLFileMessage::Write::Last);
    EXPECT_EQ(logLines(synced).size(), 2u);
    // Every write replaced the same file, so results.xml is still the only entry in the folder.
    EXPECT_EQ(folderListing(work.path()), std::vector<std::string>{"results.xml"});
}
