// The sample machine's test behaviours and the prepared scripts of the installation: they load
// and run on the sample machine, and the template serves every test type of the bundle.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <fstream>
#include <set>
#include <sstream>

#include "Behaviour.h"
#include "Device.h"
#include "DeviceCapability.h"
#include "FixtureReader.h"
#include "Omrelbind.h"
#include "ScriptTestSupport.h"
#include "ScriptValues.h"
#include "Test.h"
#include "TestResult.h"
#include "TestState.h"
#include "TestSupport.h"
#include "runtime/PropertiesFile.h"

using namespace scripttest;
using namespace vntrinc;
using namespace vntrinc::omrelbind;

namespace {
fs::path sampleMachine() { return vntrtest::installTree() / "Machines/sample-machine.xml"; }

// Answers every box with its first button, an input box with a text.
void answerFirstButton() {
    // Input boxes get their text before sendReturn, so the text is already set when the box
    // returns. Boxes with one of the three yes-no options are answered RET_YES; every other option
    // is answered RET_OK.
    Recorder::onBox([](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
        if (box->type() == MessageBox::INPUT()) box->setInput("Vantrel 5");
        int32_t o = box->option();
        bool yes = o == MessageBox::YES_NO() || o == MessageBox::YES_NO_CANCEL() || o == MessageBox::YES_NO_RETRY();
        box->sendReturn(yes ? MessageBox::RET_YES() : MessageBox::RET_OK());
    });
}

// Walks the script's own cursor from firstTestRun until nextTestRun yields null. The position is
// held in the script, not here, so two walks over one script must not interleave.
std::vector<std::shared_ptr<TestRun>> runsOf(Script& script) {
    std::vector<std::shared_ptr<TestRun>> all;
    for (auto r = script.firstTestRun(); r; r = script.nextTestRun()) all.push_back(r);
    return all;
}

// Splits on '|' with getline, e.g. "VideoCard|FixedPipelineTest" gives {"VideoCard",
// "FixedPipelineTest"}. Empty text gives no parts. A trailing '|' adds no empty last part, but a
// leading one yields an empty first part.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string p; std::getline(in, p, '|');) parts.push_back(p);
    return parts;
}
}  // namespace

TEST(SampleMachine, EveryTestHasAValidBehaviour) {
    auto machine = vntr::machine::readFixture(sampleMachine());
    std::set<std::string> kinds;
    std::set<std::string> programs;  // modules whose tests a program runs: only scripted ones have behaviours
    for (const auto& m : machine.modules)
        if (!m.program.empty()) programs.insert(m.guid);
    // Exactly two modules carry a program attribute, so adding or removing a program module
    // changes this expected set.
    EXPECT_EQ(programs, (std::set<std::string>{"vntr2d3dvideo", "vntrdvdramdrive"}));
    for (const auto& t : machine.tests) {
        SCOPED_TRACE(t.key);
        // Tests of program modules must have no behaviour children, and they skip the parse below.
        if (programs.count(t.module)) {
            EXPECT_TRUE(t.behaviour.children.empty());
            continue;
        }
        // ASSERT ends the whole test here, so a root under another name never reaches
        // parseBehaviour.
        ASSERT_EQ(t.behaviour.name, "behaviour");
        EXPECT_NO_THROW(vntr::machine::parseBehaviour(t.behaviour));
        for (const auto& action : t.behaviour.children) {
            kinds.insert(action.name);
            // Both the bare action name and "name:type" are recorded, so an ERR event adds "event"
            // and "event:ERR". The check below looks up the exact typed strings.
            if (auto type = action.attribute("type")) kinds.insert(action.name + ":" + *type);
        }
    }
    // Something of every kind for the pages to show.
    for (const char* kind : {"step", "event:ERR", "event:WARNING", "event:INFORMATIVE", "event:PROGRESS", "box:CONFIRM",
                             "box:INPUT"})
        EXPECT_EQ(kinds.count(kind), 1u) << kind;
}

// Every way a sample test can fail reports an error code with a hint, a code that the installation's
// error-code file lists for that module; and in German every text of a behaviour is German.
TEST(SampleMachine, EveryFailureHasACodeAndAHintAndEveryTextIsGerman) {
    // A CSV row counts only when it has exactly four comma-separated columns: column 0 is the
    // module and column 3 the code. For example, "m,a,b,c" adds (m, c).
    std::set<std::pair<std::string, std::string>> listed;  // module, code
    {
        std::ifstream csv(vntrtest::installTree() / "Configuration/ErrorCodes.csv");
        for (std::string line; std::getline(csv, line);) {
            std::vector<std::string> columns;
            std::istringstream in(line);
            for (std::string c; std::getline(in, c, ',');) columns.push_back(c);
            if (columns.size() == 4) listed.emplace(columns[0], columns[3]);
        }
    }
    auto machine = vntr::machine::readFixture(sampleMachine());
    size_t failures = 0;
    for (const auto& t : machine.tests) {
        if (t.behaviour.children.empty()) continue;
        SCOPED_TRACE(t.key);
        using namespace vntr::machine;
        // The same behaviour is parsed in both languages; the comparison below walks both action
        // lists by index, so they must line up (the ASSERT on their sizes).
        const Behaviour en = parseBehaviour(t.behaviour, "en");
        const Behaviour de = parseBehaviour(t.behaviour, "de");
        // Returns true at the first ERR event that has a customer code and a non-empty tip, and
        // checks only that event's code against the listed ones for this test's module.
        auto reportsCode = [&](const std::vector<EventAction>& events) {
            for (const auto& e : events)
                if (e.type == vntr::engine::EVENT_ERR && e.customerCode && e.tip && !e.tip->empty()) {
                    EXPECT_EQ(listed.count({t.module, *e.customerCode}), 1u) << *e.customerCode;
                    return true;
                }
            return false;
        };
        // The English result alone decides whether the behaviour fails. It counts once here and
        // once more per failing box outcome below.
        if (en.result == vntr::engine::RESULT_FAIL) {
            ++failures;
            std::vector<EventAction> events;
            for (const auto& a : en.actions)
                if (auto* e = std::get_if<EventAction>(&a)) events.push_back(*e);
            EXPECT_TRUE(reportsCode(events));
        }
        ASSERT_EQ(en.actions.size(), de.actions.size());
        // An absent or empty English text is not checked. Otherwise the German text must differ
        // from it, which is all this check takes "German" to mean.
        auto german = [](const std::optional<std::string>& enText, const std::optional<std::string>& deText) {
            if (enText && !enText->empty()) { EXPECT_NE(enText, deText) << *enText; }
        };
        for (size_t i = 0; i < en.actions.size(); ++i) {
            if (auto* step = std::get_if<StepAction>(&en.actions[i])) {
                // std::get throws if the German action at this index is of another kind, so a
                // mismatched order fails the test.
                german(step->progress, std::get<StepAction>(de.actions[i]).progress);
            } else if (auto* event = std::get_if<EventAction>(&en.actions[i])) {
                german(event->message, std::get<EventAction>(de.actions[i]).message);
                german(event->tip, std::get<EventAction>(de.actions[i]).tip);
            } else if (auto* box = std::get_if<BoxAction>(&en.actions[i])) {
                const auto& deBox = std::get<BoxAction>(de.actions[i]);
                german(box->title, deBox.title);
                german(box->message, deBox.message);
                for (size_t o = 0; o < box->outcomes.size(); ++o) {
                    if (box->outcomes[o].result != vntr::engine::RESULT_FAIL) continue;
                    ++failures;
                    EXPECT_TRUE(reportsCode(box->outcomes[o].events));
                    for (size_t e = 0; e < box->outcomes[o].events.size(); ++e)
                        german(box->outcomes[o].events[e].message, deBox.outcomes[o].events[e].message);
                }
            }
        }
    }
    // The failures counted across whole behaviours and box outcomes together must be at least
    // nine.
    EXPECT_GE(failures, 9u);
}

TEST(SampleMachineRun, ThreeRunsGiveTheGoldenTrace) {
    startEngine(sampleMachine());
    manualClock(0, true);  // the behaviours' delays pass at once
    Recorder::install();
    // Every box in this script must offer YES_NO, and each one is answered yes.
    Recorder::onBox([](const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>& box) {
        EXPECT_EQ(box->option(), MessageBox::YES_NO());
        box->sendReturn(MessageBox::RET_YES());
    });
    auto script = Script::getInstance();
    script->load((dataDir() / "sample-three-runs.xml").string());
    // The caller's thread id is taken before run() so the checks below can tell it apart from the
    // thread that delivers the callbacks.
    std::thread::id caller = std::this_thread::get_id();
    // run() is called on this thread, and the trace is read as soon as it returns.
    script->run();

    EXPECT_EQ(vntrtest::compareWithGolden(Recorder::trace(), "src/engine/bindings/tests/script/data/sample-three-runs.trace"), "");
    EXPECT_TRUE(Recorder::violations().empty());
    // Every callback comes from the engine's script thread, not from the caller of run().
    std::set<std::thread::id> threads;
    for (const auto& e : Recorder::entries()) threads.insert(e.thread);
    // All recorded entries share one thread id, and that thread is not the caller.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(caller), 0u);
    EXPECT_TRUE(script->result()->operatorEquals(TestResult::FAIL()));
    EXPECT_TRUE(script->state()->operatorEquals(TestState::EXITED()));
}

// Each prepared script runs on the sample machine, in a case of its own.
namespace {
// One prepared script's expectations. runs is the number of test runs, passes both the script's
// pass count after load and each run's currentPass after the run. failing holds, in run order, the
// keys of runs whose result is not PASS.
struct PreparedRun {
    const char* file;
    size_t runs;
    int64_t passes;
    std::vector<std::string> failing;
};

// gtest prints the parameter as its file name instead of raw bytes.
void PrintTo(const PreparedRun& run, std::ostream* out) { *out << run.file; }

class PreparedScriptRun : public ::testing::TestWithParam<PreparedRun> {};
}  // namespace

TEST_P(PreparedScriptRun, OnTheSampleMachineWithEveryItemFound) {
    const PreparedRun& c = GetParam();
    // The DVD-RAM module keeps its emulated disc in the state folder: one of the test's own.
    vntrtest::TempDir state;
    ::setenv("VNTR_STATE_FOLDER", (state / "state").c_str(), 1);
    // The state folder variable is set, overwriting any earlier value, before startEngine, so each
    // case begins with a state folder of its own.
    startEngine(sampleMachine());
    manualClock(0, true);
    Recorder::install();
    answerFirstButton();
    auto script = Script::getInstance();
    script->load((vntrtest::installTree() / "scripts" / c.file).string());
    // The pass count is read after load and before run, so it is the count the script declares.
    EXPECT_EQ(script->passes(), c.passes);
    script->run();
    auto runs = runsOf(*script);
    EXPECT_EQ(runs.size(), c.runs);
    // Every run ends at the script's pass count, e.g. 2 for motherboard.xml.
    for (const auto& r : runs) EXPECT_EQ(r->currentPass(), c.passes);
    std::vector<std::string> failing;
    // Keys are collected in run order, so the comparison also checks the order of the failing
    // runs.
    for (const auto& r : runs)
        if (!r->result()->operatorEquals(TestResult::PASS())) failing.push_back(r->test()->keyInModule());
    EXPECT_EQ(failing, c.failing);
    EXPECT_EQ(Recorder::trace().find("handleMissingItemForTestRun"), std::string::npos);
}

// The motherboard script runs twice, so the shipped program shows a run of more than one pass.
INSTANTIATE_TEST_SUITE_P(Shipped, PreparedScriptRun,
                         ::testing::Values(PreparedRun{"system.xml", 18, 1, {"NetworkCableTest"}},
                                           PreparedRun{"motherboard.xml", 7, 2, {}}),
                         [](const ::testing::TestParamInfo<PreparedRun>& info) {
                             // The part before the first dot becomes the case name: "system.xml"
                             // gives "system", "motherboard.xml" gives "motherboard".
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// For each test type, the template's section is found by the bundle's names. Each test set is
// turned into a script bound to every sample device with that capability, loaded, and its runs
// checked against the set's test keys.
TEST(PreparedScripts, TheTemplateServesEveryTestTypeOfTheBundle) {
    auto bundle = PropertiesFile::load(vntrtest::installTree() / "Resources/qel.properties");
    // Keys are looked up under "ScriptFactory."; a missing one yields "<key>". That text matches
    // no element or attribute, so a missing entry shows up as "no section" or as empty sets.
    auto name = [&](const std::string& key) { return bundle.get("ScriptFactory." + key).value_or("<" + key + ">"); };
    // pugixml keeps the name it walks by: these outlive the loops.
    const std::string testSetName = name("element.testSet"), testName = name("element.test"),
                      parameterName = name("element.parameter");
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((vntrtest::installTree() / "scripts/test.xml").c_str()));

    startEngine(sampleMachine());
    auto script = Script::getInstance();
    std::vector<std::shared_ptr<Device>> devices;
    // The engine's devices are collected once and reused for every type and set.
    for (auto d = firstDeviceEx(); d; d = nextDevice()) devices.push_back(d);

    const char* types[] = {"cddata", "cdmusic", "cdrw", "dvd", "dvdram", "dvdplusrw", "dvdminusrw",
                           "serialportloopback", "serialportnoloopback", "shortharddrive", "longharddrive"};
    for (const char* type : types) {
        SCOPED_TRACE(type);
        // The bundle maps the type to the value of the section's name attribute.
        std::string value = name(std::string("testType.") + type);
        pugi::xml_node section = doc.document_element().find_child_by_attribute(
            name("element.testType").c_str(), name("attribute.name").c_str(), value.c_str());
        ASSERT_TRUE(section) << "no section " << value;
        for (pugi::xml_node set : section.children(testSetName.c_str())) {
            std::string capabilities = set.attribute(name("attribute.capabilities").c_str()).value();
            std::vector<std::string> keys;
            std::string module, parameters;
            for (pugi::xml_node t : set.children(testName.c_str())) {
                keys.push_back(t.attribute(name("attribute.name").c_str()).value());
                // The module is overwritten per test, so the last test's module is written for
                // every key of the set.
                module = t.attribute(name("attribute.module").c_str()).value();
            }
            for (pugi::xml_node p : set.children(parameterName.c_str()))
                parameters += "\t\t\t<" + name("element.parameter") + " " + name("attribute.key") + "=\"" +
                              p.attribute(name("attribute.key").c_str()).value() + "\" " + name("attribute.value") +
                              "=\"" + p.attribute(name("attribute.value").c_str()).value() + "\"/>\n";
            // Bound to each sample device of the capabilities, written as the script factory writes it.
            for (const auto& device : devices) {
                // A device matches when one of its capabilities equals the set's capabilities
                // string whole. For example, "VideoCard|FixedPipelineTest" matches a set of
                // "VideoCard" but not a set of "VideoCard|FixedPipelineTest".
                auto caps = split(device->capabilities()->toString());
                if (std::find(caps.begin(), caps.end(), capabilities) == caps.end()) continue;
                std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<" + name("element.script") + " " +
                                  name("attribute.description") + "=\"x-Device_0.xml\">\n\t<" + name("element.testSet") +
                                  ">\n\t\t<" + name("element.device") + " " + name("attribute.capabilities") + "=\"" +
                                  capabilities + "\" " + name("attribute.hwLocator") + "=\"" + device->hwLocator() + "\"/>\n";
                for (const auto& k : keys)
                    xml += "\t\t\t<" + name("element.test") + " " + name("attribute.key") + "=\"" + k + "\" " +
                           name("attribute.module") + "=\"" + module + "\"/>\n";
                xml += parameters + "\t</" + name("element.testSet") + ">\n\n</" + name("element.script") + ">\n";
                // Each device's script is written into a fresh folder under the same file name,
                // matching the description attribute.
                vntrtest::TempDir dir;
                vntrtest::writeFile(dir / "x-Device_0.xml", xml);
                script->load((dir / "x-Device_0.xml").string());
                std::vector<std::string> loaded;
                // Every loaded run must be bound to this device's hwLocator, and the keys must
                // come back in template order.
                for (const auto& r : runsOf(*script)) {
                    EXPECT_EQ(r->device()->hwLocator(), device->hwLocator());
                    loaded.push_back(r->test()->keyInModule());
                }
                EXPECT_EQ(loaded, keys) << device->name();
            }
        }
    }
}
