// The grammar of script files and of test behaviours, read by the engine core.

#include <gtest/gtest.h>

#include "Behaviour.h"
#include "FixtureReader.h"
#include "ScriptFile.h"
#include "ScriptValues.h"
#include "TestSupport.h"
#include "vntr/engine_abi.h"

using namespace vntr::machine;
namespace engine = vntr::engine;

TEST(ScriptFileGrammar, ReadsTheFormatTheScriptFactoryWrites) {
    // As the factory writes it: declaration, tabs, one empty line after each test set.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
        "<script description=\"cddata-Device_0.xml\">\n"
        "\t<testSet>\n"
        "\t\t<device capabilities=\"CDROM|Optical\" hwLocator=\"*\"/>\n"
        "\t\t\t<test key=\"seek\" module=\"vntroptical\"/>\n"
        "\t\t\t<test key=\"read\" module=\"vntroptical\"/>\n"
        "\t\t\t<parameter key=\"Disc\" value=\"\"/>\n"
        "\t</testSet>\n"
        "\n"
        "\t<testSet>\n"
        "\t\t<device capabilities=\"HardDrive\" hwLocator=\"PCI\\IDE\\0\"/>\n"
        "\t\t\t<test key=\"smart\"/>\n"
        "\t</testSet>\n"
        "\n"
        "</script>\n";
    // The second argument is the name put in front of error messages, as the "x.xml:1:" prefix in
    // the next test shows.
    ScriptDefinition d = readScriptText(xml, "x.xml");
    EXPECT_EQ(d.description, "cddata-Device_0.xml");
    // With no passes attribute the script gets one pass. The loop below shows that leading zeros
    // are read as decimal, so "0002" gives 2, and that 1000000 is still accepted.
    EXPECT_EQ(d.passes, 1);
    ASSERT_EQ(d.testSets.size(), 2u);
    const ScriptTestSet& cd = d.testSets[0];
    // The capabilities attribute is split at each "|", and the parts keep their written order.
    EXPECT_EQ(cd.device.capabilities, (std::vector<std::string>{"CDROM", "Optical"}));
    EXPECT_EQ(cd.device.hwLocator, "*");
    ASSERT_EQ(cd.tests.size(), 2u);
    EXPECT_EQ(cd.tests[1].key, "read");
    EXPECT_EQ(cd.tests[1].module, "vntroptical");
    ASSERT_EQ(cd.parameters.size(), 1u);
    // A parameter is kept as a key and value pair. An empty value stays an empty string and is not
    // dropped.
    EXPECT_EQ(cd.parameters[0], (std::pair<std::string, std::string>{"Disc", ""}));
    EXPECT_EQ(d.testSets[1].device.hwLocator, "PCI\\IDE\\0");
    // A test without a module attribute gets an empty module, not the module of an earlier test.
    EXPECT_EQ(d.testSets[1].tests[0].module, "");
    // The text field holds the element as written between its angle brackets, without the closing
    // slash, with the attribute quotes kept.
    EXPECT_EQ(d.testSets[1].tests[0].text, "test key=\"smart\"");

    // An optional pass count on the script.
    for (const auto& [attribute, passes] : {std::pair<const char*, int64_t>{"1", 1}, {"2", 2}, {"0002", 2}, {"1000000", 1000000}})
        EXPECT_EQ(readScriptText(std::string("<script passes=\"") + attribute + "\"/>", "p.xml").passes, passes) << attribute;

    // The factory writes ISO-8859-1; texts come out as UTF-8.
    std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"caf\xe9.xml\"/>\n";
    // The reader honours the declared encoding and hands the description out converted to UTF-8.
    EXPECT_EQ(readScriptText(latin1, "y.xml").description, "caf\xc3\xa9.xml");
}

// Each case pairs a faulty text with the expected status code and a piece of the message. The
// message is matched with find, so a case lists only the part it cares about, such as the
// "x.xml:1:" prefix that names the file and the line. The passes rows show the accepted range is 1
// to 1000000: a sign, a space, a suffix, an empty value or a number too large for 64 bits all get
// the same message.
TEST(ScriptFileGrammar, RejectsEachFaultWithItsKindAndLine) {
    struct Case {
        const char* xml;
        int32_t status;
        const char* text;
    };
    const Case cases[] = {
        {"<script><testSet>", VNTR_MALFORMED_XML, "x.xml:1: not a well-formed XML document"},
        {"", VNTR_MALFORMED_XML, "not a well-formed XML document"},
        {"<scripts/>", VNTR_BAD_XML_NODE, "the root element must be <script>"},
        {"<script>\n<testset/></script>", VNTR_BAD_XML_NODE, "x.xml:2: unknown element <testset>"},
        {"<script><testSet/></script>", VNTR_BAD_XML_NODE, "the <testSet> has no <device>"},
        {"<script><testSet><device capabilities=\"CPU\" hwLocator=\"*\"/><device capabilities=\"CPU\" hwLocator=\"*\"/>"
         "</testSet></script>",
         VNTR_BAD_XML_NODE, "a <testSet> has one <device>"},
        {"<script><testSet><device capabilities=\"CPU\" hwLocator=\"*\"><test key=\"a\"/></device></testSet></script>",
         VNTR_BAD_XML_NODE, "unknown element <test> inside <device>"},
        {"<script>stray</script>", VNTR_BAD_XML_NODE, "text is not allowed inside <script>"},
        {"<script name=\"x\"/>", VNTR_BAD_XML_ATTRIBUTE, "unknown attribute \"name\" on <script>"},
        {"<script passes=\"0\"/>", VNTR_BAD_XML_ATTRIBUTE, "attribute \"passes\" must be a count from 1 to 1000000: \"0\""},
        {"<script passes=\"-2\"/>", VNTR_BAD_XML_ATTRIBUTE, "attribute \"passes\" must be a count"},
        {"<script passes=\"\"/>", VNTR_BAD_XML_ATTRIBUTE, "attribute \"passes\" must be a count"},
        {"<script passes=\" 2\"/>", VNTR_BAD_XML_ATTRIBUTE, "attribute \"passes\" must be a count"},
        {"<script passes=\"2x\"/>", VNTR_BAD_XML_ATTRIBUTE, "attribute \"passes\" must be a count"},
        {"<script passes=\"1000001\"/>", VNTR_BAD_XML_ATTRIBUTE, "attribute \"passes\" must be a count"},
        {"<script passes=\"99999999999999999999\"/>", VNTR_BAD_XML_ATTRIBUTE, "attribute \"passes\" must be a count"},
        {"<script><testSet><device capabilities=\"Toaster\" hwLocator=\"*\"/></testSet></script>",
         VNTR_BAD_XML_ATTRIBUTE, "unknown capability \"Toaster\""},
        {"<script><testSet><device capabilities=\"CPU\"/></testSet></script>", VNTR_BAD_XML_ATTRIBUTE,
         "<device> lacks the attribute \"hwLocator\""},
        {"<script><testSet><device capabilities=\"CPU\" hwLocator=\"*\"/><test key=\"\"/></testSet></script>",
         VNTR_BAD_XML_ATTRIBUTE, "attribute \"key\" of <test> is empty"},
        {"<script><testSet><device capabilities=\"CPU\" hwLocator=\"*\"/><test name=\"a\"/></testSet></script>",
         VNTR_BAD_XML_ATTRIBUTE, "unknown attribute \"name\" on <test>"},
        {"<script><testSet><device capabilities=\"CPU\" hwLocator=\"*\"/><parameter key=\"k\"/></testSet></script>",
         VNTR_BAD_XML_ATTRIBUTE, "<parameter> lacks the attribute \"value\""},
    };
    // If readScriptText returns, ADD_FAILURE marks the case and the loop goes on. An exception of
    // a type other than ScriptFileError is not caught here and fails the whole test.
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case's XML to every failure reported in this iteration, so the
        // failing row can be told apart.
        SCOPED_TRACE(c.xml);
        try {
            readScriptText(c.xml, "x.xml");
            ADD_FAILURE() << "accepted";
        } catch (const ScriptFileError& e) {
            // status() carries the kind of fault (malformed XML, bad node or bad attribute), while
            // what() carries the readable text.
            EXPECT_EQ(e.status(), c.status);
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
}

// TempDir gives a fresh directory, so "none.xml" inside it is absent. The error must carry the
// file-not-found status and name the file in its message.
TEST(ScriptFileGrammar, AMissingFileIsNotFound) {
    vntrtest::TempDir dir;
    try {
        readScriptFile(dir / "none.xml");
        ADD_FAILURE() << "accepted";
    } catch (const ScriptFileError& e) {
        EXPECT_EQ(e.status(), VNTR_FILE_NOT_FOUND);
        EXPECT_NE(std::string(e.what()).find("none.xml"), std::string::npos);
    }
}

namespace {
// Wraps the given children in a small fixture with one module "m" and one test "t" that names it.
// attributes is pasted straight after "<behaviour", so a caller must begin it with a space, as in
// " result=\"NOTSUPPORTED\"". at(0) throws std::out_of_range if the reader yields no test.
BehaviourNode behaviourOf(const std::string& inner, const std::string& attributes = "") {
    std::string xml = "<machine><module guid=\"m\"/><test guid=\"t\" module=\"m\"><behaviour" + attributes + ">" + inner +
                      "</behaviour></test></machine>";
    return readFixtureText(xml).tests.at(0).behaviour;
}
}  // namespace

// The four children come back as one variant per action, in document order. std::get on the wrong
// alternative throws std::bad_variant_access, which fails the test.
TEST(BehaviourGrammar, ReadsStepsEventsAndBoxesInOrder) {
    Behaviour b = parseBehaviour(behaviourOf(
        "<step percent=\"25\" progress=\"Reading\" delay=\"150\"/>"
        "<event type=\"ERR\" message=\"Bad sector\" code=\"E-17\" tip=\"Replace\" sourceLine=\"9\" eventCode=\"-3\"/>"
        "<box type=\"INPUT\" option=\"YES_NO_RETRY\" look=\"LF_ERROR\" title=\"T\" message=\"M\" timeout=\"2000\">"
        "  <on answer=\"RET_NO\" result=\"FAIL\"/><on answer=\"RET_TIMEOUT\" result=\"CANNOTRUN\"/>"
        "</box>"
        "<step progress=\"Done\"/>",
        " result=\"NOTSUPPORTED\""));
    // The result attribute sits on the behaviour element itself and is passed in through
    // behaviourOf's second argument.
    EXPECT_EQ(b.result, engine::RESULT_NOTSUPPORTED);
    ASSERT_EQ(b.actions.size(), 4u);
    const auto& step = std::get<StepAction>(b.actions[0]);
    EXPECT_EQ(step.percent, 25);
    EXPECT_EQ(step.progress, "Reading");
    EXPECT_EQ(step.delayMs, 150);
    const auto& event = std::get<EventAction>(b.actions[1]);
    EXPECT_EQ(event.type, engine::EVENT_ERR);
    // The event's code attribute is stored in customerCode.
    EXPECT_EQ(event.customerCode, "E-17");
    EXPECT_EQ(event.tip, "Replace");
    EXPECT_FALSE(event.key.has_value());  // left out stays missing
    EXPECT_EQ(event.sourceLine, 9);
    EXPECT_EQ(event.eventCode, -3);
    const auto& box = std::get<BoxAction>(b.actions[2]);
    EXPECT_EQ(box.type, engine::BOX_INPUT);
    EXPECT_EQ(box.option, engine::BOX_YES_NO_RETRY);
    EXPECT_EQ(box.look, engine::BOX_LF_ERROR);
    EXPECT_EQ(box.timeoutMs, 2000);
    ASSERT_EQ(box.outcomes.size(), 2u);
    EXPECT_EQ(box.outcomes[1].answer, engine::BOX_RET_TIMEOUT);
    EXPECT_EQ(box.outcomes[1].result, engine::RESULT_CANNOTRUN);
    // A step that gives only progress leaves percent empty rather than zero.
    EXPECT_FALSE(std::get<StepAction>(b.actions[3]).percent.has_value());
}

// Texts come in the run's language: the exact code, then its language part, else as written; a
// text the translation leaves out stays as written. Codes and numbers are never translated.
TEST(BehaviourGrammar, TextsInTheRunsLanguage) {
    // The node is read once and parsed again for each language below, through parseBehaviour's
    // second argument. The German event text gives no tip, so the tip stays "Replace" in German
    // too.
    const BehaviourNode node = behaviourOf(
        "<step percent=\"10\" progress=\"Playing\"><text lang=\"de\" progress=\"Spielt\"/>"
        "<text lang=\"zh-TW\" progress=\"TW\"/></step>"
        "<event type=\"ERR\" message=\"Bad\" code=\"E-1\" tip=\"Replace\"><text lang=\"de\" message=\"Schlecht\"/></event>"
        "<box title=\"Speaker\" message=\"Heard it?\" option=\"YES_NO\">"
        "<text lang=\"de\" title=\"Lautsprecher\" message=\"Geh\u00f6rt?\"/>"
        "<on answer=\"RET_NO\" result=\"FAIL\"><event type=\"ERR\" code=\"AUD-1\" message=\"Silent\" tip=\"Cable\">"
        "<text lang=\"de\" message=\"Stumm\" tip=\"Kabel\"/></event></on></box>");
    // In the rows, "de-AT" has no exact text and falls back to its language part "de". "zh-tw"
    // picks the text written as "zh-TW", so the codes are compared without regard to case. "fr"
    // and "en" have no text and keep the words as written.
    struct Case {
        const char* language;
        const char* progress;
        const char* message;
        const char* tip;
        const char* title;
        const char* outcomeMessage;
    } cases[] = {
        {"en", "Playing", "Bad", "Replace", "Speaker", "Silent"},
        {"de", "Spielt", "Schlecht", "Replace", "Lautsprecher", "Stumm"},
        {"de-AT", "Spielt", "Schlecht", "Replace", "Lautsprecher", "Stumm"},
        {"zh-tw", "TW", "Bad", "Replace", "Speaker", "Silent"},
        {"fr", "Playing", "Bad", "Replace", "Speaker", "Silent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        Behaviour b = parseBehaviour(node, c.language);
        ASSERT_EQ(b.actions.size(), 3u);
        EXPECT_EQ(std::get<StepAction>(b.actions[0]).progress, c.progress);
        const auto& event = std::get<EventAction>(b.actions[1]);
        EXPECT_EQ(event.message, c.message);
        EXPECT_EQ(event.tip, c.tip);
        // The customer code is the same for every language.
        EXPECT_EQ(event.customerCode, "E-1");
        const auto& box = std::get<BoxAction>(b.actions[2]);
        EXPECT_EQ(box.title, c.title);
        ASSERT_EQ(box.outcomes.size(), 1u);
        ASSERT_EQ(box.outcomes[0].events.size(), 1u);
        // The event inside an `<on>` outcome is translated as well, so the language reaches nested
        // events.
        EXPECT_EQ(box.outcomes[0].events[0].message, c.outcomeMessage);
        EXPECT_EQ(box.outcomes[0].events[0].customerCode, "AUD-1");
    }
}

TEST(BehaviourGrammar, DefaultsToAConfirmationWithOkAndPass) {
    // Neither the behaviour nor the box gives any attribute here, so every value checked is a
    // default.
    Behaviour b = parseBehaviour(behaviourOf("<box/>"));
    EXPECT_EQ(b.result, engine::RESULT_PASS);
    const auto& box = std::get<BoxAction>(b.actions.at(0));
    EXPECT_EQ(box.type, engine::BOX_CONFIRM);
    EXPECT_EQ(box.option, engine::BOX_OK);
    EXPECT_EQ(box.look, engine::BOX_LF_INFO);
}

// Messages carry a path of element names with 1-based positions, such as "box[1]/on[1]/step[1]",
// so a fault deep inside an outcome can be found. The rows show the following rules. Percent is a
// whole number from 0 to 100, and "5%" is refused. Delay cannot be negative. An answer may appear
// only once in a box. `<on>` is allowed only inside `<box>` and holds only events.
TEST(BehaviourGrammar, RejectsFaultsNamingTheElement) {
    struct Case {
        const char* inner;
        const char* text;
    };
    const Case cases[] = {
        {"<beep/>", "behaviour/beep[1]: unknown element <beep>"},
        {"<step/>", "a step needs percent, progress or delay"},
        {"<step percent=\"101\"/>", "attribute \"percent\" must be a whole number from 0 to 100"},
        {"<step percent=\"5%\"/>", "not \"5%\""},
        {"<step delay=\"-1\"/>", "attribute \"delay\""},
        {"<step percent=\"5\" colour=\"red\"/>", "unknown attribute \"colour\""},
        {"<step percent=\"5\">text</step>", "text is not allowed here"},
        {"<event message=\"x\"/>", "attribute \"type\" is missing"},
        {"<event type=\"ERROR\"/>", "unknown event type \"ERROR\""},
        {"<box option=\"YES\"/>", "attribute \"option\": unknown value \"YES\""},
        {"<box look=\"RET_OK\"/>", "attribute \"look\": unknown value \"RET_OK\""},
        {"<box><on answer=\"YES\" result=\"PASS\"/></box>", "attribute \"answer\": unknown value \"YES\""},
        {"<box><on answer=\"RET_YES\" result=\"GOOD\"/></box>", "unknown test result \"GOOD\""},
        {"<box><on answer=\"RET_YES\"/></box>", "box[1]/on[1]: attribute \"result\" is missing"},
        {"<box><on answer=\"RET_NO\" result=\"FAIL\"/><on answer=\"RET_NO\" result=\"PASS\"/></box>",
         "the answer RET_NO is given twice"},
        {"<box><answer/></box>", "unknown element <answer>"},
        {"<step percent=\"5\"><text progress=\"x\"/></step>", "step[1]/text[1]: attribute \"lang\" is missing"},
        {"<step percent=\"5\"><text lang=\"de\" message=\"x\"/></step>", "unknown attribute \"message\""},
        {"<event type=\"ERR\"><text lang=\"de\" code=\"x\"/></event>", "unknown attribute \"code\""},
        {"<event type=\"ERR\"><on answer=\"RET_NO\" result=\"FAIL\"/></event>", "unknown element <on>"},
        {"<box><on answer=\"RET_NO\" result=\"FAIL\"><step percent=\"5\"/></on></box>",
         "box[1]/on[1]/step[1]: unknown element <step>"},
        {"<box><on answer=\"RET_NO\" result=\"FAIL\"><event/></on></box>", "on[1]/event[1]: attribute \"type\" is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        try {
            // The fixture reader is expected to accept every inner text, and only parseBehaviour
            // to throw. Only BehaviourError is caught, so any other exception fails the test.
            parseBehaviour(behaviourOf(c.inner));
            ADD_FAILURE() << "accepted";
        } catch (const BehaviourError& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
    // An unknown result word on the behaviour element itself is refused too.
    EXPECT_THROW(parseBehaviour(behaviourOf("", " result=\"WELL\"")), BehaviourError);
}
