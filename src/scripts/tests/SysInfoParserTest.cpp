// The system information reader: the shipped file on the sample machine as a golden listing, the
// file's rules on a small machine, and a missing or ill-formed file.

#include <gtest/gtest.h>

#include <sstream>

#include "DeviceProperty.h"
#include "ScriptsTestSupport.h"
#include "Value.h"
#include "runtime/Exceptions.h"
#include "scripts/SysInfoParser.h"

using vntrtest::failureOf;

using namespace vntrinc;
using namespace scriptstest;

namespace {

std::string describe(const std::vector<SysInfoDeviceContainer>& containers) {
    std::ostringstream out;
    for (const auto& c : containers) {
        out << "  " << c.getDevice()->name() << ":";
        for (const auto& p : c.getFilteredProperties()) out << " " << p->localizedName() << "=" << p->value()->toString() << ";";
        out << "\n";
    }
    return out.str();
}

// The page: each section's title, image and filters, and the devices from the system device down.
std::string describe(const SysInfoParser& parser, const std::shared_ptr<omrelbind::Device>& system) {
    std::ostringstream out;
    for (const auto& section : parser.getSysInfoSections()) {
        out << section.getTitle() << " (" << section.getImageName() << ")";
        for (const auto& f : section.getFilter()) {
            out << " [" << f.getDeviceType() << ":";
            for (const auto& k : f.getKeyArray()) out << " " << k;
            out << "]";
        }
        out << "\n" << describe(parser.getFilterDeviceProperties(system, section));
    }
    return out.str();
}

class SysInfoParserTest : public SampleMachine {
protected:
    void writeSysInfo(const std::string& xml) const { staged.write("Configuration/sysinfo.xml", xml); }
};

}  // namespace

TEST_F(SysInfoParserTest, ShippedFileOnTheSampleMachine) {
    copyShipped("sysinfo.xml");
    const auto& parser = SysInfoParser::getInstance();
    EXPECT_EQ(&parser, &SysInfoParser::getInstance());
    EXPECT_EQ(vntrtest::compareWithGolden(describe(parser, device(SYSTEM)), "src/scripts/tests/golden/sysinfo-sample.txt"), "");
    EXPECT_TRUE(machinetest::logLines(staged.logFile(), "ERROR").empty());
    EXPECT_TRUE(machinetest::logLines(staged.logFile(), "WARN").empty());
}

// Sections: only the first <device> counts, nested elements add filters in pre-order, a section
// without title or filters is left out, the image defaults and must stay in the images folder. Device
// types are case-sensitive substrings of the capability text; keys keep the file's order, the first
// property of a key counts and an empty value is not shown; a filter lists the device before its
// subtree, and a device matched by two filters is listed twice.
TEST_F(SysInfoParserTest, RulesOfTheFile) {
    writeSysInfo(R"(<?xml version="1.0"?>
<sysinfo>
  <section title="SysInfoSection.storage" image="harddrive.jpg">
    <device deviceType="Drive">
      <property key="Size" value="TRUE"/>
      <property key="MODEL" value="true"/>
      <property key="Blank" value="true"/>
      <property key="FileSystem" value="yes"/>
      <property value="true"/>
      <property key="MediaTypes"/>
    </device>
    <device deviceType="Controller"><property key="Mode" value="true"/></device>
  </section>
  <section title="SysInfoSection.memory">
    <device deviceType="drive">
      <property key="Size" value="false"/>
      <device deviceType="Partition"><property key="FileSystem" value="true"/></device>
      <device><property key="Model" value="true"/></device>
      <device deviceType="">
        <property key="Model" value="true"/>
        <device deviceType="HardDrive"><property key="Size" value="true"/></device>
      </device>
    </device>
  </section>
  <section image="x.jpg"><device deviceType="System"><property key="Model" value="true"/></device></section>
  <section title=""><device deviceType="System"><property key="Model" value="true"/></device></section>
  <section title="SysInfoSection.video"><device deviceType="System"/></section>
  <section title="SysInfoSection.sound"/>
  <section title="SysInfoSection.network" image="../../etc/x.jpg"><device deviceType="Optical"><property key="MediaTypes" value="true"/></device></section>
  <section title="SysInfoSection.system" image="sub\x.jpg"><device deviceType="Optical"><property key="MediaTypes" value="true"/></device></section>
</sysinfo>
)");
    machinetest::useMachine(sourceData() / "readers-machine.xml");
    enumerate();
    const auto& parser = SysInfoParser::getInstance();
    EXPECT_EQ(describe(parser, device("root")),
              "Drives (harddrive.jpg) [Drive: Size MODEL Blank]\n"
              "  Disk 1: Size=100; Model=M-1;\n"
              "  Disk 2: Size=200;\n"
              "Memory (sphere.jpg) [Partition: FileSystem] [: Model] [HardDrive: Size]\n"
              "  Partition 1: FileSystem=ext4;\n"
              "  Root: Model=R-1;\n"
              "  Disk 1: Model=M-1;\n"
              "  Disk 1: Size=100;\n"
              "  Disk 2: Size=200;\n"
              "Network and Communications (widget.jpg) [Optical: MediaTypes]\n"
              "  Optical: MediaTypes=CD-ROM;\n"
              "System (widget.jpg) [Optical: MediaTypes]\n"
              "  Optical: MediaTypes=CD-ROM;\n");
    EXPECT_EQ(machinetest::logLines(staged.logFile(), "WARN").size(), 3u) << "a type missing, two unsafe images";

    auto sections = parser.getSysInfoSections();
    EXPECT_EQ(describe(parser.getDevicePropertiesFromDeviceTree(device("ctrl"), sections[1].getFilter()[2])),
              "  Disk 1: Size=100;\n  Disk 2: Size=200;\n");
    EXPECT_TRUE(parser.getFilteredProperties(device("optical"), sections[0].getFilter()[0]).empty());
}

// A missing file fails every request until it exists; an ill-formed one fails with its line.
TEST_F(SysInfoParserTest, MissingAndIllFormedFiles) {
    const std::string missing =
        "FileNotFoundException: The file does not exist: " + (staged / "Configuration/sysinfo.xml").string();
    EXPECT_EQ(failureOf([] { SysInfoParser::getInstance(); }), missing);
    EXPECT_EQ(failureOf([] { SysInfoParser::getInstance(); }), missing);

    writeSysInfo("<sysinfo>\n<section title=\"a\">\n</sysinfo>\n");
    EXPECT_EQ(failureOf([] { SysInfoParser::getInstance(); }),
              "IOException: Error on line 3 of document " + (staged / "Configuration/sysinfo.xml").string() +
                  ": Start-end tags mismatch");

    writeSysInfo(R"(<sysinfo><section title="a"><device deviceType="System"><property key="Model" value="true"/></device></section></sysinfo>)");
    EXPECT_EQ(SysInfoParser::getInstance().getSysInfoSections().size(), 1u);
}

// Devices nested far beyond any real file: refused with the file's usual failure, naming the line.
TEST_F(SysInfoParserTest, DeeplyNestedDevicesAreRefused) {
    std::string xml = "<sysinfo><section title=\"a\">\n";
    for (size_t i = 0; i < 100000; ++i) xml += "<device deviceType=\"System\">\n";
    for (size_t i = 0; i < 100000; ++i) xml += "<property key=\"Model\" value=\"true\"/></device>";
    writeSysInfo(xml + "</section></sysinfo>\n");
    EXPECT_EQ(failureOf([] { SysInfoParser::getInstance(); }),
              "IOException: Error on line 64 of document " + (staged / "Configuration/sysinfo.xml").string() +
                  ": <device> nested too deeply (more than 64 levels)");
}
