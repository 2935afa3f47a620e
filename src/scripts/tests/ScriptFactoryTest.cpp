// The script factory on the sample machine: written device scripts against golden files and loaded
// by our engine, the registry, leftovers, clean-up, the scripts directory, template faults and
// hardware locators that need escaping.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include <pugixml.hpp>

#include "ScriptsTestSupport.h"
#include "runtime/Exceptions.h"
#include "scripts/ScriptConstansts.h"
#include "scripts/ScriptFactory.h"
#include "scripts/TestSetCreator.h"

using vntrtest::failureOf;

using namespace vntrinc;
using namespace scriptstest;

namespace {

using C = ScriptConstansts;

std::vector<std::string> folderListing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<std::string> FIXED = {"motherboard.xml", "system.xml", "test.xml"};

class ScriptFactoryTest : public SampleMachine {
protected:
    std::shared_ptr<const ScriptFactory> request(std::vector<TestScriptDevicePair> pairs) {
        return ScriptFactory::getFileScript(pairs);
    }
};

}  // namespace

// Device scripts of the sample machine as the confirmation page asks for them: one test type, several
// test types on one device, and choices on two devices. Each equals its golden file byte for byte and
// our engine makes exactly the runs of the chosen devices from it.
TEST_F(ScriptFactoryTest, WritesGoldenScriptsThatTheEngineLoads) {
    struct Case {
        std::vector<TestScriptDevicePair> pairs;
        std::string name;
        std::vector<std::string> runs;
    };
    auto disk1 = device(DISK_1), disk2 = device(DISK_2), optical = device(OPTICAL), com1 = device(COM1);
    std::vector<Case> cases = {
        {{{C::TESTTYPE_VALUE_SHORTHARDDRIVE(), disk1}},
         "shortharddrive-Device_0.xml",
         {DISK_1 + ": SMARTStatusTest (vntrsmart)", DISK_1 + ": SMARTShortSelfTest (vntrsmart)",
          DISK_1 + ": DiskRandomSeekTest (vntrdisk)"}},
        {{{C::TESTTYPE_VALUE_LONGHARDDRIVE(), disk2}},
         "longharddrive-Device_1.xml",
         {DISK_2 + ": SMARTStatusTest (vntrsmart)", DISK_2 + ": SMARTShortSelfTest (vntrsmart)",
          DISK_2 + ": DiskLinearReadTest (vntrdisk)", DISK_2 + ": DiskRandomSeekTest (vntrdisk)"}},
        {{{C::TESTTYPE_VALUE_SERIALPORTLOOPBACK(), com1}},
         "serialportloopback-Device_2.xml",
         {COM1 + ": SerialLoopbackTest (vntrserial)"}},
        {{{C::TESTTYPE_VALUE_CDDATA(), optical}, {C::TESTTYPE_VALUE_DVDRAM(), optical}, {C::TESTTYPE_VALUE_DVDPLUSRW(), optical}},
         "cddatadvdram-dvdplusrw-Device_3.xml",
         {OPTICAL + ": CDReadTest (vntroptical)", OPTICAL + ": LinearSeekTest (vntrdvdramdrive)",
          OPTICAL + ": RandomSeekTest (vntrdvdramdrive)", OPTICAL + ": FunnelSeekTest (vntrdvdramdrive)",
          OPTICAL + ": SurfaceScanTest (vntrdvdramdrive)", OPTICAL + ": CDReadTest (vntroptical)"}},
        {{{C::TESTTYPE_VALUE_SHORTHARDDRIVE(), disk1}, {C::TESTTYPE_VALUE_SERIALPORTNOLOOPBACK(), com1}},
         "shortharddriveserialportnoloopback-Device_2.xml",
         {DISK_1 + ": SMARTStatusTest (vntrsmart)", DISK_1 + ": SMARTShortSelfTest (vntrsmart)",
          DISK_1 + ": DiskRandomSeekTest (vntrdisk)", COM1 + ": SerialLoopbackTest (vntrserial)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = request(c.pairs);
        ASSERT_TRUE(script);
        EXPECT_EQ(script->getScriptName(), c.name);
        EXPECT_EQ(script->getScriptFile(), scripts() / c.name);
        EXPECT_EQ(vntrtest::compareWithGolden(vntrtest::readFile(script->getScriptFile()), "src/scripts/tests/golden/" + c.name), "");
        EXPECT_EQ(runsOf(script->getScriptFile()), c.runs);
    }
    std::vector<std::string> expected = FIXED;
    for (const auto& c : cases) expected.push_back(c.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderListing(scripts()), expected) << "no temporary file may stay behind";
}

// A name written in this run is answered from the registry without touching the file; a file of that
// name left on disk by anything else is rewritten. After deleteScripts the files are gone and a new
// request writes again, while device numbers go on.
TEST_F(ScriptFactoryTest, RegistryLeftoversAndDeletion) {
    auto disk1 = device(DISK_1), disk2 = device(DISK_2);
    const fs::path file = scripts() / "shortharddrive-Device_0.xml";
    vntrtest::writeFile(file, "<script description=\"planted\"><testSet><device capabilities=\"ALL\" hwLocator=\"*\"/>"
                              "<test key=\"anything\" module=\"elsewhere\"/></testSet></script>");

    auto first = request({{C::TESTTYPE_VALUE_SHORTHARDDRIVE(), disk1}});
    ASSERT_TRUE(first);
    const std::string written = vntrtest::readFile(file);
    EXPECT_EQ(vntrtest::compareWithGolden(written, "src/scripts/tests/golden/shortharddrive-Device_0.xml"), "");

    vntrtest::writeFile(file, written + "<!-- changed -->");
    auto again = request({{C::TESTTYPE_VALUE_SHORTHARDDRIVE(), disk1}});
    EXPECT_EQ(again, first);
    EXPECT_EQ(vntrtest::readFile(file), written + "<!-- changed -->");

    ASSERT_TRUE(request({{C::TESTTYPE_VALUE_LONGHARDDRIVE(), disk2}}));
    ScriptFactory::deleteScripts();
    EXPECT_EQ(folderListing(scripts()), FIXED);
    EXPECT_TRUE(machinetest::logLines(staged.logFile(), "Deleting script file: " + file.string()).size() == 1);

    auto rewritten = request({{C::TESTTYPE_VALUE_SHORTHARDDRIVE(), disk1}});
    ASSERT_TRUE(rewritten);
    EXPECT_NE(rewritten, first);
    EXPECT_EQ(vntrtest::readFile(file), written);
    auto third = request({{C::TESTTYPE_VALUE_SHORTHARDDRIVE(), device(OPTICAL)}});
    ASSERT_TRUE(third);
    EXPECT_EQ(third->getScriptName(), "shortharddrive-Device_2.xml");
}

// Devices are named by their proxy object: the same engine device reached through another proxy is
// another device to the factory.
TEST_F(ScriptFactoryTest, DevicesAreToldApartByProxy) {
    auto fromPage = device(DISK_1);
    std::shared_ptr<omrelbind::Device> other;
    for (auto d = omrelbind::firstDeviceEx(); d; d = omrelbind::nextDevice())
        if (d->guid() == DISK_1) other = d;
    ASSERT_TRUE(other);
    ASSERT_NE(other, fromPage);
    EXPECT_EQ(request({{C::TESTTYPE_VALUE_SHORTHARDDRIVE(), fromPage}})->getScriptName(), "shortharddrive-Device_0.xml");
    EXPECT_EQ(request({{C::TESTTYPE_VALUE_SHORTHARDDRIVE(), other}})->getScriptName(), "shortharddrive-Device_1.xml");
    EXPECT_EQ(request({{C::TESTTYPE_VALUE_LONGHARDDRIVE(), fromPage}})->getScriptName(), "longharddrive-Device_0.xml");
}

// A hardware locator holding "&" and quotation marks (one shaped to add a module attribute) is written
// escaped: the script stays well-formed, has only the template's attributes, and the engine reads the
// locator back unchanged and runs the test on that device.
TEST_F(ScriptFactoryTest, LocatorWithAmpersandAndQuoteRoundTrips) {
    const std::string locator = R"(IDE\DISK&1" module="vntrevil" x="&amp;<)";
    omreltest::MachineFile machine(R"(<?xml version="1.0" encoding="UTF-8"?>
<machine name="odd locator">
  <module guid="vntrsmart" name="SMART"/>
  <module guid="vntrevil" name="Evil"/>
  <test guid="smart.status" module="vntrsmart" key="SMARTStatusTest" name="SMART Status"/>
  <test guid="evil.status" module="vntrevil" key="SMARTStatusTest" name="Evil Status"/>
  <device guid="odd" type="HardDrive" name="Odd Disk" hwLocator="IDE\DISK&amp;1&quot; module=&quot;vntrevil&quot; x=&quot;&amp;amp;&lt;">
    <test ref="smart.status"/>
    <test ref="evil.status"/>
  </device>
  <device guid="plain" type="HardDrive" name="Plain Disk" hwLocator="IDE\DISK2">
    <test ref="smart.status"/>
  </device>
</machine>
)");
    enumerate();
    auto odd = device("odd");
    ASSERT_EQ(odd->hwLocator(), locator);

    auto script = request({{C::TESTTYPE_VALUE_SHORTHARDDRIVE(), odd}});
    ASSERT_TRUE(script);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(script->getScriptFile().c_str()));
    auto sets = doc.child("script").children("testSet");
    ASSERT_EQ(std::distance(sets.begin(), sets.end()), 2);
    for (pugi::xml_node set : sets) {
        pugi::xml_node dev = set.child("device");
        EXPECT_EQ(std::string(dev.attribute("hwLocator").value()), locator);
        EXPECT_EQ(std::distance(dev.attributes().begin(), dev.attributes().end()), 2);
        for (pugi::xml_node test : set.children("test")) {
            EXPECT_EQ(std::distance(test.attributes().begin(), test.attributes().end()), 2);
            EXPECT_NE(std::string(test.attribute("module").value()), "vntrevil");
        }
    }
    EXPECT_EQ(runsOf(script->getScriptFile()), std::vector<std::string>{"odd: SMARTStatusTest (vntrsmart)"});
}

// Characters beyond ISO-8859-1 become character references; the template's ISO-8859-1 text is kept as
// such. The template's edge cases: two sections of one test type, a section named in capitals, the
// last module of a test set on all its tests, a test set without children, parameters with an empty
// key (left out) or value (kept), element names of any case, unknown elements and a test type the
// template lacks.
TEST_F(ScriptFactoryTest, TemplateCasesAsTheGoldenFile) {
    fs::copy_file(sourceData() / "template-cases.xml", scripts() / "test.xml", fs::copy_options::overwrite_existing);
    auto disk1 = device(DISK_1);
    auto script = request({{ScriptConstansts("twice"), disk1},
                           {ScriptConstansts("upper"), disk1},
                           {ScriptConstansts("modules"), disk1},
                           {ScriptConstansts("params"), disk1},
                           {ScriptConstansts("nosuch"), disk1}});
    ASSERT_TRUE(script);
    EXPECT_EQ(script->getScriptName(), "twiceupper-modules-params-nosuch-Device_0.xml");
    EXPECT_EQ(vntrtest::compareWithGolden(vntrtest::readFile(script->getScriptFile()), "src/scripts/tests/golden/template-cases.xml"), "");
    EXPECT_EQ(runsOf(script->getScriptFile()), std::vector<std::string>{});
    EXPECT_EQ(machinetest::logLines(staged.logFile(), "Skipping TestType script section: twice, looking for: nosuch").size(), 2u);
}

// A template entry without a required attribute fails the request with its error and leaves no file;
// an unreadable template is logged and gives a script without test sets.
TEST_F(ScriptFactoryTest, TemplateFaults) {
    struct Case {
        const char* set;
        const char* failure;
    } cases[] = {
        {R"(<testType><testSet capabilities="HardDrive"/></testType>)",
         "IllegalArgumentException: The test-set template %T has a <testType> without the attribute \"name\"."},
        {R"(<testType name="x"><testSet><test name="A"/></testSet></testType>)",
         "NullPointerException: The variable \"deviceType\" cannot be null."},
        {R"(<testType name="x"><testSet capabilities="HardDrive"><parameter value="1"/></testSet></testType>)",
         "NullPointerException: The variable \"key\" cannot be null."},
        {R"(<testType name="x"><testSet capabilities="HardDrive"><parameter key="k"/></testSet></testType>)",
         "NullPointerException: The variable \"value\" cannot be null."},
        {R"(<testType name="x"><testSet capabilities="HardDrive"><test module="m"/></testSet></testType>)",
         "IllegalArgumentException: The test-set template %T has a <test> without the attribute \"name\"."},
    };
    const fs::path templateFile = scripts() / "test.xml";
    auto disk1 = device(DISK_1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        vntrtest::writeFile(templateFile, std::string("<testTypes>") + c.set + "</testTypes>");
        std::string expected = std::regex_replace(c.failure, std::regex("%T"), templateFile.string());
        EXPECT_EQ(failureOf([&] { request({{ScriptConstansts("x"), disk1}}); }), expected);
        EXPECT_EQ(folderListing(scripts()), FIXED);
    }

    vntrtest::writeFile(templateFile, "<testTypes><testType name=\"x\"></testTypes>");
    auto script = request({{ScriptConstansts("x"), disk1}});
    ASSERT_TRUE(script);
    EXPECT_EQ(vntrtest::readFile(script->getScriptFile()),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<script description=\"x-Device_0.xml\">\n</script>\n");
    EXPECT_EQ(runsOf(script->getScriptFile()), std::vector<std::string>{});
    EXPECT_EQ(machinetest::logLines(staged.logFile(), "Error on line 1 of document " + templateFile.string() + ": ").size(), 1u);
}

// Test types become file names: anything but letters, digits, "+" and "_" is refused before a name is
// made, as is a request without choices. A file that cannot be written is logged, left out of the
// registry and leaves nothing behind.
TEST_F(ScriptFactoryTest, RefusesUnsafeNamesAndReportsWriteFailures) {
    auto disk1 = device(DISK_1);
    for (const char* value : {"../../etc/cron.d/x", "a-b", "a/b", "..", "", "dvd ram"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(failureOf([&] { request({{ScriptConstansts(value), disk1}}); }),
                  std::string("IllegalArgumentException: The test type \"") + value +
                      "\" cannot name a script file: only letters, digits, \"+\" and \"_\" are allowed.");
    }
    EXPECT_EQ(failureOf([&] { request({}); }), "IllegalArgumentException: A device script needs at least one test type.");
    EXPECT_EQ(folderListing(scripts()), FIXED);

    const fs::path templateCopy = staged / "test.xml";
    fs::copy_file(scripts() / "test.xml", templateCopy);
    fs::remove_all(scripts());
    EXPECT_EQ(request({{C::TESTTYPE_VALUE_DVDPLUSRW(), disk1}}), nullptr);
    EXPECT_EQ(machinetest::logLines(staged.logFile(), "Cannot create a temporary file for " +
                                                          (scripts() / "dvdplusrw-Device_0.xml").string()).size(), 1u);
    fs::create_directories(scripts());
    fs::copy_file(templateCopy, scripts() / "test.xml");
    auto script = request({{C::TESTTYPE_VALUE_DVDPLUSRW(), disk1}});
    ASSERT_TRUE(script);
    EXPECT_TRUE(fs::exists(script->getScriptFile()));
}

// At start the folder keeps the prepared scripts and the template (names compared ignoring case) and
// its subfolders; every other file goes, and is also registered for removal at exit.
TEST_F(ScriptFactoryTest, CleaningKeepsOnlyThePreparedScripts) {
    for (const char* name : {"System.XML", "old-Device_3.xml", "readme.txt", ".x-Device_0.xml.Ab12Cd", "sub/inner.xml"})
        vntrtest::writeFile(scripts() / name, "x");
    ScriptFactory::cleanScriptsDirectory();
    EXPECT_EQ(folderListing(scripts()), (std::vector<std::string>{"System.XML", "motherboard.xml", "sub/", "system.xml", "test.xml"}));
    EXPECT_TRUE(fs::exists(scripts() / "sub/inner.xml"));
    EXPECT_EQ(machinetest::logLines(staged.logFile(), "Deleting file: " + (scripts() / "readme.txt").string()).size(), 1u);

    fs::remove_all(scripts());
    ScriptFactory::cleanScriptsDirectory();  // a missing folder is no error
}

TEST_F(ScriptFactoryTest, FixedScriptsAreRecognisedByAbsolutePath) {
    fs::current_path(staged.root());
    EXPECT_TRUE(ScriptFactory::isSystemOrMotherboardOrTestScript(fs::path("scripts/../scripts/MOTHERBOARD.xml")));
    EXPECT_TRUE(ScriptFactory::isSystemOrMotherboardOrTestScript(scripts() / "test.xml"));
    EXPECT_FALSE(ScriptFactory::isSystemOrMotherboardOrTestScript(fs::path("scripts/other.xml")));
    EXPECT_FALSE(ScriptFactory::isSystemOrMotherboardOrTestScript(fs::path("system.xml")));
    EXPECT_FALSE(ScriptFactory::isSystemOrMotherboardOrTestScript(std::nullopt));
    EXPECT_EQ(ScriptFactory::SYSTEM_SCRIPT()->getScriptPathAndName(), staged.root().string() + "/scripts/system.xml");
}

// The scripts directory is settled at the first use: the script-path setting, else the home setting,
// else the working folder; "scripts" is added to each.
struct ScriptsFolderCase {
    std::optional<std::string> scriptPath;
    std::optional<std::string> home;
    std::string folder;
};

void PrintTo(const ScriptsFolderCase& c, std::ostream* os) { *os << c.folder; }

class ScriptsFolderTest : public ::testing::TestWithParam<ScriptsFolderCase> {};

std::string folderCaseName(const ::testing::TestParamInfo<ScriptsFolderCase>& info) {
    static const char* const names[] = {"ScriptPath", "Home", "EmptyScriptPath", "WorkingFolder"};
    return names[info.index];
}

TEST_P(ScriptsFolderTest, SettlesOnceFromTheSettings) {
    vntrtest::StagedInstallation staged;
    const auto& c = GetParam();
    Settings::remove("vntrinc.script.path");
    Settings::remove("vntrinc.home");
    if (c.scriptPath) Settings::set("vntrinc.script.path", *c.scriptPath);
    if (c.home) Settings::set("vntrinc.home", *c.home);
    EXPECT_EQ(ScriptFactory::MOTHERBOARD_SCRIPT()->getScriptPath(), c.folder);
    Settings::set("vntrinc.script.path", "/elsewhere");
    EXPECT_EQ(ScriptFactory("x.xml").getScriptPathAndName(), c.folder + "/x.xml");
}

INSTANTIATE_TEST_SUITE_P(Settings, ScriptsFolderTest,
                         ::testing::Values(ScriptsFolderCase{"/opt/s", "/opt/home", "/opt/s/scripts"},
                                           ScriptsFolderCase{std::nullopt, "/opt/home", "/opt/home/scripts"},
                                           ScriptsFolderCase{"", "/opt/home", "/opt/home/scripts"},
                                           ScriptsFolderCase{std::nullopt, std::nullopt, "./scripts"}),
                         folderCaseName);

// A device without a hardware locator is written as any device of the capabilities ("*"); a
// parameter index outside the parameters, a negative one included, reads as the empty text.
TEST_F(ScriptFactoryTest, TestSetOfADeviceWithoutLocator) {
    auto partition = device("{D3E5A0C1-7B2F-4C8A-9E11-000000000021}");
    ASSERT_EQ(partition->hwLocator(), "");
    TestSetCreator set(std::string("DrivePartition"), {"T"}, {ScriptParameter(std::string("k"), std::string("v"))}, std::nullopt,
                       partition);
    EXPECT_EQ(set.getDeviceHWLoc(), "*");
    EXPECT_EQ(set.getXMLString(),
              "\t<testSet>\n\t\t<device capabilities=\"DrivePartition\" hwLocator=\"*\"/>\n\t\t\t<test key=\"T\"/>\n"
              "\t\t\t<parameter key=\"k\" value=\"v\"/>\n\t</testSet>\n");
    EXPECT_EQ(set.getParameterKey(0), "k");
    EXPECT_EQ(set.getParameterValue(0), "v");
    for (int index : {-1, 1, -2147483647 - 1}) {
        EXPECT_EQ(set.getParameterKey(index), "") << index;
        EXPECT_EQ(set.getParameterValue(index), "") << index;
    }
    EXPECT_EQ(failureOf([&] { TestSetCreator(std::string("HardDrive"), {}, {}, std::nullopt, nullptr); }),
              "NullPointerException: The variable \"device\" cannot be null.");
}
