// The machine model on our engine: the enumeration's engine calls and progress texts, the device
// lists, groups, virtual devices and membership checks, and the golden listings of the sample
// machine and of the card rules.

#include <gtest/gtest.h>

#include <regex>

#include "BindingExceptions.h"
#include "Device.h"
#include "DeviceCapability.h"
#include "DeviceProperty.h"
#include "MachineTestSupport.h"
#include "Module.h"
#include "Omrelbind.h"
#include "PropertyCategory.h"
#include "Test.h"
#include "engine/HardwareDeviceGroupEnum.h"
#include "engine/Machine.h"
#include "engine/SorvexDevice.h"
#include "engine/SorvexTypeMaps.h"
#include "engine/SorvexVirtualDevice.h"
#include "runtime/Exceptions.h"
#include "runtime/Msg.h"

using vntrtest::failureOf;

using namespace vntrinc;
using namespace vntrinc::omrelbind;
using machinetest::dataDir;
using machinetest::useMachine;

namespace {

// Each test drives the singleton Machine inside the InstalledEngine fixture. It may swap the
// machine description with useMachine, then calls enumerateHardware and checks the result against
// one of four things: the engine call log (startCallLog, then takeCallLog), the progress texts
// caught by a Texts listener, the staged log file, or failureOf. failureOf gives a thrown
// exception as "Type: message" and "no failure" when the call succeeds. Machine state carries over
// between calls within a test, so the order of enumerateHardware, close and clearCachedData is
// part of what each test checks. NOT_ENUMERATED is the exact text expected from every call in the
// OperationsNeedAnEnumeration table while the machine is unenumerated.
const char* const NOT_ENUMERATED = "IllegalStateException: You must call enumerateHardware() before calling this method.";

// Records every progress text in arrival order and keeps duplicates, so a listener registered
// twice would show each text twice.
class Texts : public EngineMsgEventListener {
public:
    void handleEvent(const EngineMsgEvent& event) override { texts.push_back(event.getEngineMsg()); }
    std::vector<std::string> texts;
};

// The enumeration calls of the call log, the capability handle written as ALL.
std::vector<std::string> enumerationCalls(const std::vector<std::string>& log) {
    std::vector<std::string> calls;
    // A line is kept only if it starts with one of the three entry names (rfind at position 0 is a
    // prefix test), and log order is kept. Every "#" followed by digits becomes ALL, so a handle
    // like #7 reads ALL and the expected strings do not depend on the handle number.
    for (const auto& line : log)
        for (const char* entry : {"openConnectionAndEnumerate(", "getEnumerationData(", "stopEngine("})
            if (line.rfind(entry, 0) == 0) calls.push_back(std::regex_replace(line, std::regex("#[0-9]+"), "ALL"));
    return calls;
}

// Joins display captions with ", " in list order, so order differences show up as a failed string
// comparison. An empty array gives an empty string.
std::string namesOf(const IDeviceArray& devices) {
    std::string names;
    for (const auto& d : devices) names += (names.empty() ? "" : ", ") + d->getDisplayCaption();
    return names;
}

// Walks the engine's own device records, not the machine's lists, until nextDevice returns null.
// It returns the first record with the guid, or records a non-fatal failure and returns null,
// which the caller then passes on.
std::shared_ptr<Device> engineDevice(const std::string& guid) {
    for (auto d = firstDeviceEx(); d; d = nextDevice())
        if (d->guid() == guid) return d;
    ADD_FAILURE() << "no device " << guid;
    return nullptr;
}

// Writes one line per test, localized name then the guid of the owning module, indented to sit
// under a device line. An empty list gives an empty string.
std::string printTests(const std::vector<std::shared_ptr<omrelbind::Test>>& tests) {
    std::string out;
    for (const auto& t : tests) out += "      test: " + t->localizedName() + " (" + t->module()->guid() + ")\n";
    return out;
}

// The machine as the pages see it.
std::string printMachine(Machine& machine) {
    std::ostringstream out;
    out << "== Groups ==\n";
    // The known groups are copied and UNKNOWN_GROUP is appended, so its devices are listed too,
    // last. This group order fixes the section order of the golden files.
    auto groups = HardwareDeviceGroupEnum::getAllGroups();
    groups.push_back(&HardwareDeviceGroupEnum::UNKNOWN_GROUP);
    for (const auto* group : groups) {
        out << group->toString() << "\n";
        // Each group's list comes from the machine itself, so the golden file also checks which
        // group each device lands in. The image and caption are looked up from the device type
        // through SorvexTypeMaps, and the caption key is localized through Msg.
        for (const auto& device : *machine.getHardwareDevices(*group)) {
            auto type = device->getDeviceType();
            out << "  " << device->getDisplayCaption() << "\n"
                << "    type " << type->toString() << ", image " << SorvexTypeMaps::getImageNameFromDeviceType(type)
                << ", caption \"" << Msg::getString(SorvexTypeMaps::getDeviceFriendlyNameFromDevice(type)) << "\"\n"
                << printTests(device->getTests());
        }
    }
    out << "\n== Virtual devices ==\n";
    // Virtual devices are picked from the full list by their dynamic type and shown together with
    // the name of the native card they are built on.
    for (const auto& device : machine.getHardwareDevices())
        if (dynamic_cast<const SorvexVirtualDevice*>(device.get()))
            out << "  " << device->getDisplayCaption() << ": type " << device->getDeviceType()->toString() << ", card "
                << device->getNativeDevice()->name() << "\n"
                << printTests(device->getTests());
    out << "\n== System-information devices ==\n";
    // System-information devices come from a separate list and are shown by their engine name and
    // type only, since no tests are printed for them.
    for (const auto& device : machine.getSysInfoDevices())
        out << "  " << device->name() << ": type " << device->deviceType()->toString() << ", image "
            << SorvexTypeMaps::getImageNameFromDeviceType(device->deviceType()) << "\n";
    out << "\n== Display names ==\n";
    // Display names are taken from the engine records directly, so devices the machine leaves out
    // of its lists still appear in this section.
    for (auto device = firstDeviceEx(); device; device = nextDevice())
        out << "  " << Machine::getDeviceDisplayName(device) << "\n";
    return out.str();
}

// Every call goes to the one instance returned by Machine::getInstance, so state built up by one
// call is seen by the next within a test.
class MachineTest : public machinetest::InstalledEngine {
protected:
    Machine& machine() { return Machine::getInstance(); }
};

// Overrides only language(), which the fixture uses to run the program in German. The texts and
// captions below are therefore expected in German.
class GermanMachineTest : public MachineTest {
protected:
    std::string language() const override { return "de"; }
};

}  // namespace

// The sample machine is enumerated once and printed; compareWithGolden returns an empty string
// when the printout matches the file.
TEST_F(MachineTest, SampleMachineListsAsTheGoldenFile) {
    machine().enumerateHardware();
    EXPECT_EQ(vntrtest::compareWithGolden(printMachine(machine()), "src/engine/tests/machine/golden/sample-machine.txt"), "");
}

// Virtual devices: a module's own tests, then the card's PCI Express tests; no device for a listed
// module without tests on the card (the microphone), none for a card with only PCI Express tests.
TEST_F(MachineTest, CardsListAsTheGoldenFile) {
    // The machine description is swapped before the first enumeration so the engine reads the
    // cards setup instead of the sample.
    useMachine(dataDir() / "cards.xml");
    machine().enumerateHardware();
    EXPECT_EQ(vntrtest::compareWithGolden(printMachine(machine()), "src/engine/tests/machine/golden/cards.txt"), "");

    // Guids from both the hardware and the system-information lists are gathered, so the two
    // checks below prove that each module appears in neither list.
    std::set<std::string> listed;
    for (const auto& d : machine().getHardwareDevices()) listed.insert(d->getNativeDevice()->guid());
    for (const auto& d : machine().getSysInfoDevices()) listed.insert(d->guid());
    EXPECT_FALSE(listed.count("audio.hdmi"));
    EXPECT_FALSE(listed.count("video.pcie"));
    auto sound = machine().getHardwareDevices(DeviceCapability::SoundCard());
    EXPECT_EQ(namesOf(sound), "Edge Audio, Wave Audio, Odd Audio");
    // Six counts the repeated link test, so getHardwareTests does not merge duplicates coming from
    // the card.
    EXPECT_EQ(machine().getHardwareTests(sound.at(0)).size(), 6u);  // the card lists its link test twice
    // A module with no device type still enumerates; the machine logs the fallback and goes on.
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "The module: vntr2d3dvideo has no device type set.  Setting to NIL"));
}

TEST_F(MachineTest, OperationsNeedAnEnumeration) {
    // States are enum singletons and are compared by address; a fresh machine starts unenumerated.
    EXPECT_EQ(&machine().getMachineEnumeratedState(), &MachineEnumerationStateEnum::NOT_ENUMERATED_STATE);
    // Engine records read past the machine.
    openConnectionAndEnumerate(DeviceCapability::ALL(), true, ".", false);
    auto cpu = firstDevice(DeviceCapability::CPU());
    // A SorvexDevice wrapped around the engine's CPU record, used for the calls that take a
    // machine-level device.
    auto record = std::make_shared<SorvexDevice>(cpu);
    // Each entry pairs a label with a call that must fail with NOT_ENUMERATED; the label is
    // streamed into the failure message to name the call that did not fail.
    const std::pair<const char*, std::function<void()>> checked[] = {
        {"getHardwareDevices()", [&] { machine().getHardwareDevices(); }},
        {"getHardwareDevices(group)", [&] { machine().getHardwareDevices(HardwareDeviceGroupEnum::SYSTEM_GROUP); }},
        {"getHardwareDevices(capability)", [&] { machine().getHardwareDevices(DeviceCapability::CPU()); }},
        {"getSysInfoDevices", [&] { machine().getSysInfoDevices(); }},
        {"checkEnumeration", [&] { machine().checkEnumeration(); }},
        {"checkEnumeratedDevice", [&] { machine().checkEnumeratedDevice(cpu); }},
        {"getHardwareTests", [&] { machine().getHardwareTests(record); }},
        {"getHardwareDeviceGroup", [&] { machine().getHardwareDeviceGroup(record); }},
        {"getHardwareDeviceProperty(device)", [&] { machine().getHardwareDeviceProperty(cpu); }},
        {"SorvexDevice::getTests", [&] { record->getTests(); }},
    };
    for (const auto& [name, call] : checked) EXPECT_EQ(failureOf(call), NOT_ENUMERATED) << name;

    // These three calls need no machine enumeration: getModules reads the 22 sample modules from
    // the already enumerated engine, the category property lookup returns one ID property, and
    // checkEnumeratedTest accepts the CPU's first test.
    EXPECT_EQ(machine().getModules().size(), 22u);
    EXPECT_EQ(machine().getHardwareDeviceProperty(cpu, PropertyCategory::ID()).size(), 1u);
    EXPECT_EQ(failureOf([&] { machine().checkEnumeratedTest(cpu, cpu->firstTest()); }), "no failure");
}

TEST_F(MachineTest, EnumerateRefreshCloseAndOpenAgain) {
    auto texts = std::make_shared<Texts>();
    // The listener is added before the first enumeration, so it also hears the texts of the
    // opening step.
    machine().addEngineMsgEventListener(texts);
    omreltest::startCallLog();
    machine().enumerateHardware();
    EXPECT_EQ(&machine().getMachineEnumeratedState(), &MachineEnumerationStateEnum::ENUMERATED_STATE);
    // Sequence under test: enumerate, enumerate again while enumerated (a refresh), close, then
    // enumerate from scratch.
    machine().enumerateHardware();
    machine().close();
    EXPECT_EQ(&machine().getMachineEnumeratedState(), &MachineEnumerationStateEnum::NOT_ENUMERATED_STATE);
    EXPECT_EQ(failureOf([&] { machine().getHardwareDevices(); }), NOT_ENUMERATED);
    machine().enumerateHardware();

    // The first enumeration opens the engine and reads with the second flag false. The refresh
    // reads again with it true and does not reopen. close stops the engine, so the third
    // enumeration opens it anew. The last argument is the detail flag, true by default.
    EXPECT_EQ(enumerationCalls(omreltest::takeCallLog()),
              (std::vector<std::string>{"openConnectionAndEnumerate(ALL, true, \".\", false)",
                                        "getEnumerationData(ALL, false, true)", "getEnumerationData(ALL, true, true)",
                                        "stopEngine(\".\")", "openConnectionAndEnumerate(ALL, true, \".\", false)",
                                        "getEnumerationData(ALL, false, true)"}));
    const std::string open = "Starting the diagnostic engine and looking for devices...";
    const std::string again = "Looking for devices again...";
    const std::string reading = "Reading the devices and their tests...";
    // The texts follow the same steps: open plus reading, again plus reading, open plus reading.
    EXPECT_EQ(texts->texts, (std::vector<std::string>{open, reading, again, reading, open, reading}));
    // The sample machine yields 20 hardware devices and 11 system-information devices after the
    // reopening.
    EXPECT_EQ(machine().getHardwareDevices().size(), 20u);
    EXPECT_EQ(machine().getSysInfoDevices().size(), 11u);
}

TEST_F(MachineTest, DetailFlagIsFalseOnlyForTheValueFalse) {
    // Only a value equal to FALSE, ignoring case, turns detail off: "fAlse" gives false. "no", an
    // empty value and a missing setting all give true.
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"FALSE", "false"}, {"fAlse", "false"}, {"no", "true"}, {"", "true"}, {std::nullopt, "true"}};
    for (const auto& [value, flag] : cases) {
        SCOPED_TRACE(value.value_or("(missing)"));
        if (value)
            Settings::set("collect.detailed.information", *value);
        else
            Settings::remove("collect.detailed.information");
        // Closing first makes each case start with openConnectionAndEnumerate rather than a
        // refresh, so the setting is seen by the opening call as well.
        machine().close();
        omreltest::startCallLog();
        machine().enumerateHardware();
        machine().enumerateHardware();
        std::string f = flag;
        // In every case the opening call and both reads carry the same flag, f.
        EXPECT_EQ(enumerationCalls(omreltest::takeCallLog()),
                  (std::vector<std::string>{"openConnectionAndEnumerate(ALL, " + f + ", \".\", false)",
                                            "getEnumerationData(ALL, false, " + f + ")",
                                            "getEnumerationData(ALL, true, " + f + ")"}));
    }
}

namespace {
// Whether the log holds the engine-message block of a text: separator, text, separator.
bool hasMessageBlock(const std::filesystem::path& log, const std::string& text) {
    // A separator line holds the machine's logger name followed by 47 dashes.
    const std::string separator = "com.vntrinc.engine.omrel.Machine - " + std::string(47, '-');
    auto lines = vntrtest::readLines(log);
    // The index starts at 1 and stops before the last line so both neighbours exist. Only the
    // first line holding the text is checked, so a later block with the same text does not count.
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        if (lines[i].find("Machine - Engine message: " + text) != std::string::npos)
            return lines[i - 1].find(separator) != std::string::npos && lines[i + 1].find(separator) != std::string::npos;
    return false;
}
}  // namespace

TEST_F(GermanMachineTest, EngineMessagesAreLoggedAndHandedOnInTheProgramsLanguage) {
    auto texts = std::make_shared<Texts>();
    machine().addEngineMsgEventListener(texts);
    machine().enumerateHardware();
    machine().enumerateHardware();
    const std::vector<std::string> expected = {
        "Die Diagnose-Engine wird gestartet und nach Ger\xC3\xA4ten gesucht...",
        "Ger\xC3\xA4te und ihre Tests werden gelesen...", "Erneute Suche nach Ger\xC3\xA4ten...",
        "Ger\xC3\xA4te und ihre Tests werden gelesen..."};
    // The same four steps as in English, open, reading, again, reading, now in German.
    EXPECT_EQ(texts->texts, expected);
    // Every progress text is also written to the log as its own block between separators.
    for (const auto& text : expected) EXPECT_TRUE(hasMessageBlock(staged.logFile(), text)) << text;
    // The log's own refresh notice stays in English even while the program runs in German.
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "Re-enumerating devices...."));

    // The virtual devices are captioned in the same language.
    EXPECT_EQ(namesOf(machine().getHardwareDevices(DeviceCapability::SoundCard())),
              "Lumetra High Definition Audio & Game Port, Wave-Audio, Mikrofon");

    // A message passed in directly goes the same way; a missing one is logged, then refused.
    machine().handleEngineMessageEvent(std::string("Fertig"));
    // A message passed in directly reaches the listeners just as an engine text does.
    EXPECT_EQ(texts->texts.back(), "Fertig");
    EXPECT_TRUE(hasMessageBlock(staged.logFile(), "Fertig"));
    // A missing message is refused with a NullPointerException, and the check below shows it was
    // first logged as a block reading "null".
    EXPECT_EQ(failureOf([&] { machine().handleEngineMessageEvent(std::nullopt); }),
              "NullPointerException: The variable \"msg\" cannot be null.");
    EXPECT_TRUE(hasMessageBlock(staged.logFile(), "null"));
}

TEST_F(MachineTest, ListenersAreAddedOnceAndAFailingOneStopsTheEnumeration) {
    auto texts = std::make_shared<Texts>();
    machine().addEngineMsgEventListener(texts);
    machine().addEngineMsgEventListener(texts);
    machine().enumerateHardware();
    // Two texts come from one opening enumeration, open and reading. Four would mean the second
    // registration of the same listener had been kept.
    EXPECT_EQ(texts->texts.size(), 2u);
    // Null listeners are refused for both engine messages and test-enumeration failures.
    EXPECT_EQ(failureOf([&] { machine().addEngineMsgEventListener(nullptr); }),
              "NullPointerException: The variable \"listener\" cannot be null.");
    EXPECT_EQ(failureOf([&] { machine().addTestEnumerationFailedEventListener(nullptr); }),
              "NullPointerException: The variable \"listener\" cannot be null.");

    class Failing : public EngineMsgEventListener {
        void handleEvent(const EngineMsgEvent&) override { throw IllegalStateException("the progress window is gone"); }
    };
    auto late = std::make_shared<Texts>();
    // The throwing listener is added after texts and before late, so late can only hear something
    // if the throw is ignored.
    machine().addEngineMsgEventListener(std::make_shared<Failing>());
    machine().addEngineMsgEventListener(late);
    // The listener's exception leaves enumerateHardware unchanged. late hears nothing, and the
    // machine stays unenumerated.
    EXPECT_EQ(failureOf([&] { machine().enumerateHardware(); }), "IllegalStateException: the progress window is gone");
    EXPECT_TRUE(late->texts.empty());
    EXPECT_EQ(&machine().getMachineEnumeratedState(), &MachineEnumerationStateEnum::NOT_ENUMERATED_STATE);
}

TEST_F(MachineTest, GroupListsAreKeptUntilTheNextClearing) {
    machine().enumerateHardware();
    auto audio = machine().getHardwareDevices(HardwareDeviceGroupEnum::AUDIO_GROUP);
    // The two lookups are compared as shared pointers, so equality means the machine handed back
    // the same stored list, not just an equal one.
    EXPECT_EQ(machine().getHardwareDevices(HardwareDeviceGroupEnum::AUDIO_GROUP), audio);
    EXPECT_EQ(namesOf(*audio), "Lumetra High Definition Audio & Game Port, Wave Audio, Microphone");

    // After clearing, the group lookup gives a new, empty list rather than the old one; no new
    // enumeration is started.
    machine().clearCachedData();  // empties the lists; the state stays
    auto cleared = machine().getHardwareDevices(HardwareDeviceGroupEnum::AUDIO_GROUP);
    EXPECT_NE(cleared, audio);
    EXPECT_TRUE(cleared->empty());

    // A fresh enumeration builds a new list object that has the same names as before.
    machine().enumerateHardware();
    auto again = machine().getHardwareDevices(HardwareDeviceGroupEnum::AUDIO_GROUP);
    EXPECT_NE(again, audio);
    EXPECT_EQ(namesOf(*again), namesOf(*audio));
    // A null device is refused by name before any group lookup.
    EXPECT_EQ(failureOf([&] { machine().getHardwareDeviceGroup(nullptr); }),
              "NullPointerException: The variable \"device\" cannot be null.");
}

TEST_F(MachineTest, DevicesAndTestsOfAnotherEnumerationAreRefused) {
    useMachine(dataDir() / "cards.xml");
    machine().enumerateHardware();
    // The disk and its first test belong to the cards enumeration and are kept across the switch
    // to the sample machine below.
    auto disk = machine().getHardwareDevices(DeviceCapability::HardDrive()).at(0);
    auto diskTest = disk->getTests().at(0);

    useMachine(machinetest::sampleMachine());
    machine().enumerateHardware();
    // The old disk is now refused both for its tests and for its group; the message names the
    // device by its guid.
    EXPECT_EQ(failureOf([&] { disk->getTests(); }),
              "IllegalStateException: The device, disk has not been marked as enumerated.");
    EXPECT_EQ(failureOf([&] { machine().getHardwareDeviceGroup(disk); }),
              "IllegalStateException: The device, disk has not been marked as enumerated.");
    auto cpu = machine().getHardwareDevices(DeviceCapability::CPU()).at(0)->getNativeDevice();
    // A test from the earlier enumeration is refused even when paired with a current device, while
    // the current CPU's own first test passes.
    EXPECT_EQ(failureOf([&] { machine().checkEnumeratedTest(cpu, diskTest); }),
              "IllegalStateException: The test, disk.read has not been marked as enumerated.");
    EXPECT_EQ(failureOf([&] { machine().checkEnumeratedTest(cpu, cpu->firstTest()); }), "no failure");
    // Devices without tests belong to the enumeration too.
    for (const auto& device : machine().getSysInfoDevices())
        EXPECT_EQ(failureOf([&] { machine().checkEnumeratedDevice(device); }), "no failure") << device->name();
    // A null device is refused with the parameter named in the message.
    EXPECT_EQ(failureOf([&] { machine().checkEnumeratedDevice(nullptr); }),
              "NullPointerException: The variable \"enumeratedDevice\" cannot be null.");
}

TEST_F(MachineTest, AFailedEnumerationLeavesTheMachineUnenumeratedAndTheNextOneOpensAgain) {
    // The first enumeration succeeds, so the injected failure below hits the refresh read.
    machine().enumerateHardware();
    omreltest::injectFailure("getEnumerationData", -1);
    try {
        // The refresh read fails with an EngineFailedException that names the failing engine
        // method.
        machine().enumerateHardware();
        ADD_FAILURE() << "no failure";
    } catch (const EngineFailedException& e) {
        EXPECT_EQ(e.getMethodName(), "getEnumerationData");
    }
    // A failed refresh leaves the machine unenumerated rather than keeping the earlier result.
    EXPECT_EQ(&machine().getMachineEnumeratedState(), &MachineEnumerationStateEnum::NOT_ENUMERATED_STATE);
    // The injected fault is cleared through a direct engine binding call so the next enumeration
    // can succeed.
    bindings::invoke(VNTR_OMREL_ENTRY("__fault_clear"));
    omreltest::startCallLog();
    machine().enumerateHardware();
    // Because the failure left the machine unenumerated, the next call opens the engine again
    // instead of only reading.
    EXPECT_EQ(enumerationCalls(omreltest::takeCallLog()),
              (std::vector<std::string>{"openConnectionAndEnumerate(ALL, true, \".\", false)",
                                        "getEnumerationData(ALL, false, true)"}));
}

TEST_F(MachineTest, AModuleThatFailedToEnumerateIsOnlyLogged) {
    useMachine(dataDir() / "cards.xml");
    machine().enumerateHardware();
    EXPECT_EQ(&machine().getMachineEnumeratedState(), &MachineEnumerationStateEnum::ENUMERATED_STATE);
    // Each ERROR line of the machine's logger is cut after " - ", leaving only the message text.
    auto errors = machinetest::logLines(staged.logFile(), "ERROR com.vntrinc.engine.omrel.Machine");
    std::vector<std::string> block;
    for (auto& line : errors) block.push_back(line.substr(line.find(" - ") + 3));
    // The first four messages form the failure block: separator, heading, module, details. The min
    // keeps the slice inside the vector when fewer lines were logged, so the comparison fails
    // instead of reading past the end.
    EXPECT_EQ(std::vector<std::string>(block.begin(), block.begin() + std::min<size_t>(block.size(), 4)),
              (std::vector<std::string>{std::string(47, '-'), "The Device Enumeration Failed.", "\tModule: vntrmodem",
                                        "\tDetails: The modem driver did not answer"}));
    // The enumeration still finishes and logs its summary; a module's device failure does not stop
    // it.
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "The Test Enumeration Completed."));
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "\tDevices Enumerated: "));
}

// Every module's report reaches the listeners of its kind, also those added before the
// enumeration's own clearing; a removed listener hears nothing more.
TEST_F(MachineTest, EnumerationListenersHearEachModuleUntilRemoved) {
    // One object registered for all four kinds; each handler writes a line starting with its kind,
    // so lines can be counted per kind afterwards.
    struct Heard : DeviceEnumerationCompleteEventListener, DeviceEnumerationFailedEventListener,
                   TestEnumeratedCompleteListener, TestEnumerationFailedEventListener {
        void handleEvent(const DeviceEnumerationCompleteEvent& e) override {
            lines.push_back("devices " + e.getModuleName() + " " + std::to_string(e.getNumEnumDevices()));
        }
        void handleEvent(const DeviceEnumerationFailedEvent& e) override {
            lines.push_back("devices failed " + e.getModuleName() + ": " + e.getFailedDetailString());
        }
        void handleEvent(const TestEnumeratedCompleteEvent& e) override {
            lines.push_back("tests " + e.getModuleName() + " " + std::to_string(e.getNumEnumTests()));
        }
        void handleEvent(const TestEnumerationFailedEvent& e) override {
            lines.push_back("tests failed " + e.getModuleName() + ": " + e.getFailedDetailString());
        }
        std::vector<std::string> lines;
    };
    // Throws on every device-complete report; it is added first so the listener after it must
    // still be reached.
    struct Failing : DeviceEnumerationCompleteEventListener {
        void handleEvent(const DeviceEnumerationCompleteEvent&) override { throw IllegalStateException("gone"); }
    };
    useMachine(dataDir() / "cards.xml");
    auto heard = std::make_shared<Heard>();
    machine().addDeviceEnumerationCompletedListeners(std::make_shared<Failing>());
    machine().addDeviceEnumerationCompletedListeners(heard);
    machine().addDeviceEnumerationFailedListeners(heard);
    machine().addTestEnumerationCompletedListeners(heard);
    machine().addTestEnumerationFailedEventListener(heard);
    // The explicit clearing comes after the registrations, so listeners must survive
    // clearCachedData as well as the enumeration's own clearing.
    machine().clearCachedData();
    machine().enumerateHardware();
    EXPECT_EQ(&machine().getMachineEnumeratedState(), &MachineEnumerationStateEnum::ENUMERATED_STATE);
    ASSERT_FALSE(heard->lines.empty());
    // The modem's device failure arrives as a failed event carrying its detail text.
    EXPECT_NE(std::find(heard->lines.begin(), heard->lines.end(),
                        "devices failed vntrmodem: The modem driver did not answer"),
              heard->lines.end());
    int devices = 0, tests = 0;
    for (const auto& line : heard->lines) {
        devices += line.rfind("devices", 0) == 0;
        tests += line.rfind("tests", 0) == 0;
    }
    EXPECT_EQ(devices, tests);  // one of each per module
    // Unlike an engine message listener, a failing enumeration listener is only logged and the
    // enumeration goes on.
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "An enumeration listener failed: IllegalStateException: gone"));

    // The line count after one enumeration; removing the listener from all four kinds must keep it
    // unchanged after the next one.
    const size_t once = heard->lines.size();
    machine().removeDeviceEnumerationCompletedListener(heard);
    machine().removeDeviceEnumerationFailedListener(heard);
    machine().removeTestEnumerationCompletedListener(heard);
    machine().removeTestEnumerationFailedEventListener(heard);
    machine().enumerateHardware();
    EXPECT_EQ(heard->lines.size(), once);
}

TEST_F(MachineTest, DisplayNames) {
    useMachine(dataDir() / "cards.xml");
    machine().enumerateHardware();
    // Engine records from cards.xml are picked by guid. A record with no name gets "Unknown
    // device", and a described one gets its description in parentheses.
    const std::pair<const char*, const char*> cases[] = {
        {"nameless", "Unknown device"}, {"described", "Case (Mini tower)"}, {"bare", "BIOS"}, {"disk", "Disk"}};
    for (const auto& [guid, name] : cases) EXPECT_EQ(Machine::getDeviceDisplayName(engineDevice(guid)), name) << guid;
    // A null device is refused even though the method is static.
    EXPECT_EQ(failureOf([] { Machine::getDeviceDisplayName(nullptr); }),
              "NullPointerException: The variable \"device\" cannot be null.");
}

TEST_F(MachineTest, ModulesAreReadOnceUntilTheNextClearing) {
    // With no enumeration, the empty result is not kept, so the next call asks the engine again.
    EXPECT_TRUE(machine().getModules().empty());  // no enumeration in the engine yet: asked again later
    machine().enumerateHardware();
    omreltest::startCallLog();
    // 22 modules with vntrsysinfo first; the second getModules call below must reuse the stored
    // list.
    auto modules = machine().getModules();
    ASSERT_EQ(modules.size(), 22u);
    EXPECT_EQ(modules.front()->guid(), "vntrsysinfo");
    machine().getModules();
    // Only one walk of the engine's modules for two getModules calls.
    EXPECT_EQ(omreltest::callsOf(omreltest::takeCallLog(), "firstModule").size(), 1u);
    // Clearing drops the stored modules, so exactly one new walk follows.
    machine().clearCachedData();
    omreltest::startCallLog();
    EXPECT_EQ(machine().getModules().size(), 22u);
    EXPECT_EQ(omreltest::callsOf(omreltest::takeCallLog(), "firstModule").size(), 1u);
}

TEST_F(MachineTest, DevicesByCapabilityAndTheirProperties) {
    machine().enumerateHardware();
    // A capability lookup returns matching devices in machine order.
    EXPECT_EQ(namesOf(machine().getHardwareDevices(DeviceCapability::HardDrive())),
              "Corvane CV500 SATA Disk, Lumetra LX320 SATA Disk");
    // The PCI Express lookup also returns the virtual devices standing on a PCI Express card, such
    // as Wave Audio and Microphone.
    EXPECT_EQ(namesOf(machine().getHardwareDevices(DeviceCapability::PCIExpress())),
              "Lumetra High Definition Audio & Game Port, Wave Audio, Microphone, Corvane GX 7600 PCI Express, "
              "Video Playback, Corvane Gigabit Ethernet Controller");
    // An empty capability pointer is refused by name.
    EXPECT_EQ(failureOf([&] { machine().getHardwareDevices(std::shared_ptr<DeviceCapability>()); }),
              "NullPointerException: The variable \"capability\" cannot be null.");

    auto cpu = machine().getHardwareDevices(DeviceCapability::CPU()).at(0)->getNativeDevice();
    std::string keys;
    // Without a category, the CPU yields ClockSpeed, Cores and CacheSize in that order. The
    // volatile category below yields only Load.
    for (const auto& p : machine().getHardwareDeviceProperty(cpu)) keys += p->key() + " ";
    EXPECT_EQ(keys, "ClockSpeed Cores CacheSize ");
    keys.clear();
    for (const auto& p : machine().getHardwareDeviceProperty(cpu, PropertyCategory::Volatile())) keys += p->key() + " ";
    EXPECT_EQ(keys, "Load ");
    EXPECT_EQ(failureOf([&] { machine().getHardwareDeviceProperty(cpu, nullptr); }),
              "NullPointerException: The variable \"category\" cannot be null.");
}

TEST_F(MachineTest, VirtualDevicesKeepTheirTestsOrdinaryOnesAskTheMachine) {
    machine().enumerateHardware();
    auto sound = machine().getHardwareDevices(DeviceCapability::SoundCard());
    // The second sound device is Wave Audio, a virtual device on the sound card.
    auto wave = sound.at(1);
    auto disk = machine().getHardwareDevices(DeviceCapability::HardDrive()).at(0);
    auto waveTests = wave->getTests();
    // The module's own test comes first, then the card's two PCI Express tests.
    EXPECT_EQ(printTests(waveTests),
              "      test: Wave Playback Test (vntrwav)\n      test: PCI Express Link Test (vntrpciexpress)\n"
              "      test: PCI Express Configuration Space Test (vntrpciexpress)\n");
    // A virtual device's group and its machine tests come from the card.
    EXPECT_EQ(&machine().getHardwareDeviceGroup(wave), &HardwareDeviceGroupEnum::AUDIO_GROUP);
    // Group and machine tests come from the card, so six here matches the card's own count.
    EXPECT_EQ(machine().getHardwareTests(wave).size(), 6u);

    machine().clearCachedData();
    // After clearing, the virtual device still returns the same test objects, while the ordinary
    // disk must ask the machine and is refused.
    EXPECT_EQ(wave->getTests(), waveTests);
    EXPECT_EQ(failureOf([&] { disk->getTests(); }),
              "IllegalStateException: The device, " + disk->getNativeDevice()->guid() + " has not been marked as enumerated.");
}

TEST_F(MachineTest, CaptionKeysKeepTheCaseOfTheModuleList) {
    // Appends a module-list entry whose module name is written as VntrWav. The caption key below
    // uses the same spelling, and it must match for the caption to be found.
    staged.write("Configuration/sorvex.properties",
                 vntrtest::readFile(staged / "Configuration/sorvex.properties") + "moduleVirtualDeviceList=VNTRSOUND@VntrWav\n");
    staged.write("Resources/qel$new.properties", "VntrWav_displayCaption=Wave, as listed\n");
    machine().enumerateHardware();
    EXPECT_EQ(namesOf(machine().getHardwareDevices(DeviceCapability::SoundCard())),
              "Lumetra High Definition Audio & Game Port, Wave, as listed");
}

TEST_F(MachineTest, WithoutTheModuleListCardsAreNotListed) {
    std::string bundle = vntrtest::readFile(staged / "Configuration/sorvex.properties");
    // Removes the module-list line together with its leading newline, so the rest of the file
    // stays as it was.
    bundle = std::regex_replace(bundle, std::regex("\nmoduleVirtualDeviceList=[^\n]*"), "");
    staged.write("Configuration/sorvex.properties", bundle);
    machine().enumerateHardware();
    // Without the list, no virtual devices are built on the sound or video cards.
    EXPECT_TRUE(machine().getHardwareDevices(DeviceCapability::SoundCard()).empty());
    EXPECT_TRUE(machine().getHardwareDevices(DeviceCapability::VideoCard()).empty());
    // The sample machine's 20 hardware devices drop to 15 without the virtual devices, while the
    // 11 system-information devices stay.
    EXPECT_EQ(machine().getHardwareDevices().size(), 15u);
    EXPECT_EQ(machine().getSysInfoDevices().size(), 11u);
    // The missing key is reported in the log instead of failing the enumeration.
    EXPECT_TRUE(vntrtest::containsLine(staged.logFile(), "key moduleVirtualDeviceList"));
}
