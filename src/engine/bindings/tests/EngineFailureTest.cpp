// How the diagnostic engine fails: injected faults, unreadable machines, a library not loaded,
// and the enumeration reports it delivers to the observer class.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "BindingExceptions.h"
#include "Device.h"
#include "DeviceCapability.h"
#include "Module.h"
#include "OmrelTestSupport.h"

using namespace vntrinc;
using namespace vntrinc::omrelbind;
using omreltest::MachineFile;

namespace {

// MACHINE gives modA two devices and two tests and makes modB fail both enumerations, so each
// module yields a different kind of report. D1 and D2 share a name but not a guid.
const char* const MACHINE = R"(<machine>
  <module guid="modA" name="A" capabilities="HardDrive"/>
  <module guid="modB" name="B" deviceEnumerationFailure="no bus" testEnumerationFailure="no tests file"/>
  <test guid="T1" module="modA" name="one"/>
  <test guid="T2" module="modA" name="two"/>
  <device guid="D1" type="HardDrive" name="Disk"><test ref="T1"/><test ref="T2"/></device>
  <device guid="D2" type="HardDrive" name="Disk"><test ref="T1"/></device>
</machine>)";

class EngineFailures : public omreltest::EngineTest {
protected:
    // Each test of the fixture starts from MACHINE; rewrite replaces the file's text for the cases
    // below.
    MachineFile machine{MACHINE};
};

}  // namespace

TEST_F(EngineFailures, AnInjectedFailureNamesTheOperationAndItsReturnValue) {
    // Using -1 and 255 shows that the return value is printed as the unsigned 32-bit hex of the
    // int, without leading zeros: -1 becomes ffffffff and 255 becomes ff.
    for (int32_t rv : {-1, 255}) {
        omreltest::injectFailure("openConnectionAndEnumerate", rv);
        try {
            enumerate();
            GTEST_FAIL();
        } catch (const EngineFailedException& e) {
            EXPECT_EQ(e.getMethodName(), "openConnectionAndEnumerate");
            EXPECT_EQ(e.getReturnValue(), rv == -1 ? "ffffffff" : "ff");
        }
    }
    // Clears the injected faults so the plain enumerate on the next line succeeds. The same clear
    // at the end keeps the fault from reaching later tests.
    invoke(VNTR_OMREL_ENTRY("__fault_clear"));
    enumerate();
    // injectNoObject empties only firstDeviceEx. firstDevice(nullptr) walks the same devices and
    // still finds one, so the fault is tied to the named entry.
    omreltest::injectNoObject("firstDeviceEx");
    EXPECT_FALSE(firstDeviceEx());
    EXPECT_TRUE(firstDevice(nullptr));
    invoke(VNTR_OMREL_ENTRY("__fault_clear"));
}

TEST_F(EngineFailures, AnUnreadableMachineFailsClearlyAndLosesNothing) {
    enumerate();
    // The new text has a device type the reader rejects. The throw comes from getEnumerationData,
    // whose second argument true makes it enumerate again, not from the enumerate before it.
    machine.rewrite("<machine><device guid=\"D1\" type=\"Toaster\"/></machine>");
    try {
        getEnumerationData(DeviceCapability::ALL(), true, true);
        GTEST_FAIL();
    } catch (const EngineFailedException& e) {
        EXPECT_EQ(e.getReturnValue(), "ffffffff");
        EXPECT_NE(std::string(e.what()).find("unknown device type \"Toaster\""), std::string::npos) << e.what();
    }
    EXPECT_EQ(firstDeviceEx()->guid(), "D1");  // the earlier enumeration is still the engine's
}

TEST_F(EngineFailures, MalformedMachinesAreRefusedWithTheirFault) {
    struct Case {
        const char* xml;
        const char* fault;
    } cases[] = {
        {"<machine><device guid=\"a\" type=\"System\"", "not well-formed"},
        {"<machine><device guid=\"a\" capabilities=\"Cpu\"/></machine>", "unknown capability \"Cpu\""},
        {"<machine><device guid=\"a\"/><device guid=\"A\"/></machine>", "not unique (case ignored)"},
        {"<machine><device guid=\"a\"><test ref=\"t\"/></device></machine>", "unknown test \"t\""},
        {"<machine><module guid=\"m\" version=\"5.x\"/></machine>", "version \"5.x\""},
        {"<machine><device guid=\"a\"><property key=\"k\" type=\"UINT32\" value=\"-1\"/></device></machine>",
         "value \"-1\" of property \"k\" is not a UINT32"},
        {"<machine><device guid=\"a\"><property key=\"k\" type=\"BOOLEAN\" value=\"yes\"/></device></machine>",
         "is not a BOOLEAN"},
        {"<machine><device guid=\"a\"><property key=\"k\"><value>1</value><value>2</value></property></device></machine>",
         "needs exactly one value, not 2"},
        {"<machine><device guid=\"a\"><property key=\"k\" categories=\"Tier4\" value=\"1\"/></device></machine>",
         "unknown property category \"Tier4\""},
    };
    // Each case rewrites the machine file and enumerates. The test passes only if every case
    // throws with its fault text in the message; an accepted case is reported without stopping the
    // loop.
    for (const auto& c : cases) {
        machine.rewrite(c.xml);
        try {
            enumerate();
            ADD_FAILURE() << "accepted: " << c.xml;
        } catch (const EngineFailedException& e) {
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
    }
}

// Run as root, the machine that VNTR_MACHINE names decides what root starts, opens and writes: a
// description or a captured tree that another user could change is refused, naming it and why.
TEST_F(EngineFailures, AMachineAnotherUserCouldChangeIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "the check guards root's rights";
    namespace fs = std::filesystem;
    vntrtest::TempDir dir;
    struct Case {
        const char* name;
        std::string value;  // VNTR_MACHINE
        std::function<void()> prepare;
        std::string fault;
    };
    const fs::path file = dir / "machine.xml", open = dir / "open" / "machine.xml", tree = dir / "tree";
    // The cases run in order and build on each other. The second resets the mode the first opened,
    // and the fifth gives proc/cpuinfo back to root before opening a folder. Reordering or
    // removing a case changes what the later ones test.
    const Case cases[] = {
        {"a description others can write", file.string(), [&] { ::chmod(file.c_str(), 0666); },
         "The machine description \"" + file.string() + "\" cannot be used: \"" + file.string() +
             "\" is writable by group or others"},
        {"another user's description", file.string(), [&] { ::chmod(file.c_str(), 0644); (void)!::chown(file.c_str(), 65534, 65534); },
         "\"" + file.string() + "\" is owned by user 65534, not by root"},
        {"a description in a folder others can write", open.string(),
         [&] {
             vntrtest::writeFile(open, MACHINE);
             ::chmod(open.parent_path().c_str(), 0777);
         },
         "\"" + open.parent_path().string() + "\" is a folder writable by group or others"},
        {"a tree with another user's file", "live:" + tree.string(),
         [&] {
             // copy_symlinks copies links as links rather than their targets, so the tree the
             // engine reads keeps the links the last case relies on.
             fs::copy(vntrtest::sourceDir() / "platform/live/tests/data/captured", tree,
                      fs::copy_options::recursive | fs::copy_options::copy_symlinks);
             (void)!::chown((tree / "proc/cpuinfo").c_str(), 65534, 65534);
         },
         "The machine tree \"" + tree.string() + "\" cannot be used: \"" + (tree / "proc/cpuinfo").string() +
             "\" is owned by user 65534"},
        // The tree is checked as it is read: a folder reached only through a link counts too.
        {"a tree with a folder others can write behind a link", "live:" + tree.string(),
         [&] {
             (void)!::chown((tree / "proc/cpuinfo").c_str(), 0, 0);
             ::chmod((tree / "sys/devices/pci0000:00/0000:00:02.0/virtio1").c_str(), 0777);
         },
         "The machine tree \"" + tree.string() + "\" cannot be used: \"" +
             (tree / "sys/devices/pci0000:00/0000:00:02.0/virtio1").string() + "\" is a folder writable by group or others"},
    };
    // The description is written after cases is built but before any prepare runs. The lambdas
    // capture the paths by reference and only use them when called.
    vntrtest::writeFile(file, MACHINE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        ::setenv("VNTR_MACHINE", c.value.c_str(), 1);
        try {
            enumerate();
            ADD_FAILURE() << "accepted";
        } catch (const EngineFailedException& e) {
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
    }
    // Root's own copy is read.
    fs::copy_file(open, dir / "mine.xml");
    ::setenv("VNTR_MACHINE", (dir / "mine.xml").c_str(), 1);
    enumerate();
    // D1 is MACHINE's first device, so the copy was read after all the refusals.
    EXPECT_EQ(firstDeviceEx()->guid(), "D1");
    // After the loop, VNTR_MACHINE names a file under dir. machine.use() comes last so that the
    // fixture's own machine file is the one in use again.
    machine.use();
}

// The reader is strict: a name it does not know or a required attribute left out refuses the whole
// file, and the message says where.
TEST_F(EngineFailures, UnknownNamesAndMissingAttributesAreRefusedWhereTheyAre) {
    struct Case {
        const char* xml;
        const char* fault;
    } cases[] = {
        {"<machine><device name=\"Disk\"/></machine>", "attribute \"guid\" is missing or empty (at machine/device)"},
        {"<machine><device guid=\"\"/></machine>", "attribute \"guid\" is missing or empty (at machine/device[])"},
        {"<machine><device guid=\"a\"><device type=\"HardDrive\"/></device></machine>",
         "attribute \"guid\" is missing or empty (at machine/device[a]/device)"},
        {"<machine><device guid=\"a\" colour=\"red\"/></machine>", "unknown attribute \"colour\" (at machine/device[a])"},
        {"<machine><device guid=\"a\"><driver/></device></machine>", "unknown element <driver> (at machine/device[a]/driver)"},
        {"<machine><drive guid=\"a\"/></machine>", "unknown element <drive> (at machine/drive[a])"},
        {"<machine colour=\"red\"/>", "unknown attribute \"colour\" (at machine)"},
        {"<machine><module guid=\"m\" colour=\"red\"/></machine>", "unknown attribute \"colour\" (at machine/module[m])"},
        {"<machine><module guid=\"m\"><version/></module></machine>", "unknown element <version> (at machine/module[m]/version)"},
        {"<machine><module name=\"M\"/></machine>", "attribute \"guid\" is missing or empty (at machine/module)"},
        {"<machine><module guid=\"m\"/><test guid=\"t\" module=\"m\" colour=\"red\"/></machine>",
         "unknown attribute \"colour\" (at machine/test[t])"},
        {"<machine><module guid=\"m\"/><test module=\"m\"/></machine>", "attribute \"guid\" is missing or empty (at machine/test)"},
        {"<machine><module guid=\"m\"/><test guid=\"t\"/></machine>", "attribute \"module\" is missing or empty (at machine/test[t])"},
        {"<machine><module guid=\"m\"/><test guid=\"t\" module=\"m\"><step/></test></machine>",
         "unknown element <step> (at machine/test[t]/step)"},
        {"<machine><module guid=\"m\"><name lang=\"de\" region=\"at\">M</name></module></machine>",
         "unknown attribute \"region\" (at machine/module[m]/name)"},
        {"<machine><device guid=\"a\"><test/></device></machine>", "attribute \"ref\" is missing or empty (at machine/device[a]/test)"},
        {"<machine><device guid=\"a\"><module ref=\"m\" order=\"1\"/></device></machine>",
         "unknown attribute \"order\" (at machine/device[a]/module)"},
        {"<machine><device guid=\"a\"><property value=\"1\"/></device></machine>",
         "attribute \"key\" is missing or empty (at machine/device[a]/property)"},
        {"<machine><device guid=\"a\"><property key=\"k\" value=\"1\" unit=\"MB\"/></device></machine>",
         "unknown attribute \"unit\" (at machine/device[a]/property)"},
        {"<machine><device guid=\"a\"><property key=\"k\"><value index=\"0\">1</value></property></device></machine>",
         "unknown attribute \"index\" (at machine/device[a]/property/value)"},
        {"<machine><device guid=\"a\"><property key=\"k\" value=\"1\"><unit/></property></device></machine>",
         "unknown element <unit> (at machine/device[a]/property/unit)"},
    };
    // Unlike the malformed cases, each fault must follow "machine.xml: " and the return value must
    // be ffffffff. The path in parentheses shows a guid in brackets, empty brackets for an empty
    // guid, and none when guid is missing.
    for (const auto& c : cases) {
        machine.rewrite(c.xml);
        try {
            enumerate();
            ADD_FAILURE() << "accepted: " << c.xml;
        } catch (const EngineFailedException& e) {
            EXPECT_EQ(e.getReturnValue(), "ffffffff");
            EXPECT_NE(std::string(e.what()).find("machine.xml: " + std::string(c.fault)), std::string::npos)
                << c.xml << "\n" << e.what();
        }
    }
}

// Nesting far beyond any real machine: refused as a failed enumeration naming the line, never a
// crash; 64 levels are still read.
TEST_F(EngineFailures, DeeplyNestedMachinesAreRefused) {
    auto devices = [](size_t depth) {
        std::string xml = "<machine>\n";
        for (size_t i = 0; i < depth; ++i) xml += "<device guid=\"d" + std::to_string(i) + "\" type=\"System\">\n";
        for (size_t i = 0; i < depth; ++i) xml += "</device>";
        return xml + "</machine>\n";
    };
    auto behaviour = [](size_t depth) {
        std::string xml = "<machine><module guid=\"m\"/><test guid=\"t\" module=\"m\">\n<behaviour>\n";
        for (size_t i = 0; i < depth; ++i) xml += "<step>\n";
        for (size_t i = 0; i < depth; ++i) xml += "</step>";
        return xml + "</behaviour></test></machine>\n";
    };
    machine.rewrite(devices(64));
    enumerate();
    const std::pair<std::string, std::string> cases[] = {
        {devices(100000), "devices nested too deeply at line 66"},
        {behaviour(100000), "behaviour elements nested too deeply at line 66"},
    };
    for (const auto& [xml, fault] : cases) {
        machine.rewrite(xml);
        try {
            enumerate();
            ADD_FAILURE() << fault;
        } catch (const EngineFailedException& e) {
            EXPECT_NE(std::string(e.what()).find(fault), std::string::npos) << e.what();
        }
    }
}

namespace {
// Recorder is passed as a type, not an object, through registerEnumerationObserverClass, so its
// handlers and its events are static.
struct Recorder {
    static std::mutex mutex;
    static std::vector<std::string> events;
    // add takes the mutex so that reports delivered from more than one thread cannot push into
    // events at the same time.
    static void add(const std::string& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
    static void handleDeviceEnumerationCompleted(const std::string& m, int32_t n, double t) {
        // A negative time appends " bad time", so a wrong duration shows up as a mismatch in the
        // expected strings instead of passing unnoticed.
        add("devices " + m + " " + std::to_string(n) + (t >= 0 ? "" : " bad time"));
    }
    static void handleDeviceEnumerationFailed(const std::string& m, const std::string& d, double) {
        add("devices failed " + m + ": " + d);
    }
    static void handleTestEnumerationCompleted(const std::string& m, int32_t n, double) {
        add("tests " + m + " " + std::to_string(n));
    }
    static void handleTestEnumerationFailed(const std::string& m, const std::string& d, double) {
        add("tests failed " + m + ": " + d);
    }
};
std::mutex Recorder::mutex;
std::vector<std::string> Recorder::events;
}  // namespace

TEST_F(EngineFailures, EveryEnumerationReportsEachModuleToTheObserverClass) {
    registerEnumerationObserverClass<Recorder>();
    enumerate();
    // For one enumeration, modA reports two devices (D1, D2) and two tests (T1, T2), and modB
    // reports its two configured failure texts. Devices come before tests, and modA before modB.
    std::vector<std::string> once = {"devices modA 2", "tests modA 2", "devices failed modB: no bus",
                                     "tests failed modB: no tests file"};
    EXPECT_EQ(Recorder::events, once);
    getEnumerationData(DeviceCapability::ALL(), false, true);  // no new enumeration, no reports
    EXPECT_EQ(Recorder::events.size(), 4u);
    // Passing true enumerates again and delivers the same four reports, making 8. events is not
    // cleared in between, and the check before requires it to hold nothing from earlier tests.
    getEnumerationData(DeviceCapability::ALL(), true, true);
    EXPECT_EQ(Recorder::events.size(), 8u);
}

TEST(EngineNotLoaded, TheFirstCallFailsWithALinkErrorNamingTheEntry) {
    // dlsym with RTLD_DEFAULT searches every object already loaded in the process. Finding the
    // engine's symbol means calls would reach it, so no linkage error could occur.
    if (::dlsym(RTLD_DEFAULT, "vntr_omrel_engine") != nullptr) GTEST_SKIP() << "the engine is loaded in this process";
    try {
        firstModule();
        GTEST_FAIL();
    } catch (const LinkageError& e) {
        // The LinkageError message carries the entry that could not be linked, here firstModule.
        EXPECT_NE(std::string(e.what()).find("firstModule"), std::string::npos) << e.what();
    }
}
