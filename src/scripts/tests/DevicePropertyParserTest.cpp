// The device information reader: the shipped file on the sample machine as a golden listing, the
// file's rules on a small machine, and missing or ill-formed files.

#include <gtest/gtest.h>

#include <sstream>

#include "DeviceProperty.h"
#include "ScriptsTestSupport.h"
#include "Value.h"
#include "scripts/CapabilityTokens.h"
#include "scripts/DevicePropertyParser.h"

using namespace vntrinc;
using namespace scriptstest;

namespace {

void print(std::ostream& out, const std::shared_ptr<const SorvexGroupDevicePropertyContainer>& node, int depth) {
    const auto& own = node->getParentFilter();
    out << std::string(depth * 2, ' ') << own->getDevice()->name() << "\n";
    for (const auto& p : own->getFilteredProperties())
        out << std::string(depth * 2 + 4, ' ') << p->key() << " = " << p->value()->toString() << "\n";
    for (const auto& sub : node->getSubGroupDeviceFilters()) print(out, sub, depth + 1);
}

// What the popup of each device would show, devices in the engine's order.
std::string describe(const DevicePropertyParser& parser, const std::vector<std::shared_ptr<omrelbind::Device>>& devices) {
    std::ostringstream out;
    for (const auto& device : devices) {
        auto group = parser.getDeviceFilter(device);
        auto result = parser.getSorvexGroupDeviceFilter(device, group);
        out << device->name() << " [" << capabilityText(device) << "]: ";
        if (!group) {
            out << "no group\n";
            continue;
        }
        out << "group " << group->getParentFilter()->getDeviceCapability()
            << (result->isEmptyGroupPropertyContainer() ? ", empty" : ", link") << "\n";
        print(out, result, 1);
    }
    return out.str();
}

std::vector<std::shared_ptr<omrelbind::Device>> allDevices() {
    std::vector<std::shared_ptr<omrelbind::Device>> devices;
    for (auto d = omrelbind::firstDeviceEx(); d; d = omrelbind::nextDevice()) devices.push_back(d);
    return devices;
}

class DevicePropertyParserTest : public SampleMachine {
protected:
    void useReadersMachine() {
        machinetest::useMachine(sourceData() / "readers-machine.xml");
        enumerate();
    }
    void writeDeviceInfo(const std::string& xml) const { staged.write("Configuration/deviceinfo.xml", xml); }
};

}  // namespace

TEST_F(DevicePropertyParserTest, ShippedFileOnTheSampleMachine) {
    copyShipped("deviceinfo.xml");
    const auto& parser = DevicePropertyParser::getInstance();
    EXPECT_EQ(&parser, &DevicePropertyParser::getInstance());
    EXPECT_FALSE(parser.getFilteredGroupDeviceProperties().empty());
    EXPECT_EQ(vntrtest::compareWithGolden(describe(parser, allDevices()), "src/scripts/tests/golden/deviceinfo-sample.txt"), "");
    EXPECT_TRUE(machinetest::logLines(staged.logFile(), "ERROR").empty());
}

// Selection: "true" in any case selects, anything else or an empty key does not; a group without a
// capability matches nothing, nor do its sub-groups; capabilities ignore case. Keys keep the file's
// order, a key listed twice shows twice, a key with only an empty value shows nothing, and only the
// first property of a key counts. Sub-groups apply to children, sub-group by sub-group; a device
// that shows nothing itself is not empty while a grandchild shows something.
TEST_F(DevicePropertyParserTest, RulesOfTheFile) {
    writeDeviceInfo(R"(<?xml version="1.0"?>
<info>
  <device>
    <display key="Model" value="true"/>
    <device deviceCapability="HardDrive"><display key="Size" value="true"/></device>
  </device>
  <device deviceCapability="">
    <display key="Model" value="true"/>
  </device>
  <device deviceCapability="harddrive">
    <display key="Size" value="TRUE"/>
    <display key="Model" value="True"/>
    <display key="Size" value="true"/>
    <display key="Blank" value="true"/>
    <display key="Mode" value=" true"/>
    <display key="FileSystem" value="yes"/>
    <display key="" value="true"/>
    <display value="true"/>
    <device deviceCapability="DrivePartition"><display key="FileSystem" value="true"/></device>
  </device>
  <device deviceCapability="MassStorageController">
    <device deviceCapability="HardDrive"><display key="Size" value="true"/></device>
    <device deviceCapability="Optical"><display key="MediaTypes" value="true"/></device>
  </device>
  <device deviceCapability="System">
    <device deviceCapability="MassStorageController">
      <device deviceCapability="HardDrive">
        <device deviceCapability="DrivePartition"><display key="FileSystem" value="true"/></device>
      </device>
    </device>
  </device>
  <other deviceCapability="Optical"><display key="MediaTypes" value="true"/></other>
</info>
)");
    useReadersMachine();
    const auto& parser = DevicePropertyParser::getInstance();
    ASSERT_EQ(parser.getFilteredGroupDeviceProperties().size(), 5u);
    EXPECT_EQ(parser.getFilteredGroupDeviceProperties()[0]->getParentFilter(),
              FilteredDevicePropertyContainer::EMPTY_FILTER_DEVICE_PROPERTY());
    EXPECT_EQ(describe(parser, {device("root"), device("ctrl"), device("disk1"), device("optical")}),
              "Root [System]: group System, link\n"
              "  Root\n"
              "    Controller\n"
              "      Disk 1\n"
              "        Partition 1\n"
              "            FileSystem = ext4\n"
              "      Disk 2\n"
              "Controller [MassStorageController|PCI]: group MassStorageController, link\n"
              "  Controller\n"
              "    Disk 1\n"
              "        Size = 100\n"
              "    Disk 2\n"
              "        Size = 200\n"
              "    Optical\n"
              "        MediaTypes = CD-ROM\n"
              "Disk 1 [HardDrive|SATA]: group harddrive, link\n"
              "  Disk 1\n"
              "      Size = 100\n"
              "      Model = M-1\n"
              "      Size = 100\n"
              "    Partition 1\n"
              "        FileSystem = ext4\n"
              "Optical [CDROM|Optical|SATA]: no group\n");
}

// A device with several grouped capabilities gets the group of its first capability name, whatever
// the order of the groups in the file.
TEST_F(DevicePropertyParserTest, DeviceOrderOfCapabilitiesDecides) {
    writeDeviceInfo(R"(<info>
  <device deviceCapability="SATA"><display key="Size" value="true"/></device>
  <device deviceCapability="HardDrive"><display key="Model" value="true"/></device>
</info>)");
    useReadersMachine();
    auto disk = device("disk2");
    ASSERT_EQ(capabilityTokens(disk).front(), "HardDrive");
    auto group = DevicePropertyParser::getInstance().getDeviceFilter(disk);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->getParentFilter()->getDeviceCapability(), "HardDrive");
    auto result = DevicePropertyParser::getInstance().getSorvexGroupDeviceFilter(disk, group);
    EXPECT_TRUE(result->isEmptyGroupPropertyContainer()) << "disk 2 has no Model";
    EXPECT_EQ(DevicePropertyParser::getInstance().getSorvexGroupDeviceFilter(device("optical"), group), nullptr);
    EXPECT_EQ(DevicePropertyParser::getInstance().getSorvexGroupDeviceFilter(disk, nullptr), nullptr);
}

// A missing file gives no groups and no error line; an ill-formed one an error line naming the file
// and line, and no groups at all (none of the groups before the fault).
TEST_F(DevicePropertyParserTest, MissingAndIllFormedFiles) {
    {
        DevicePropertyParser parser;
        EXPECT_TRUE(parser.getFilteredGroupDeviceProperties().empty());
        EXPECT_EQ(parser.getDeviceFilter(device(DISK_1)), nullptr);
    }
    writeDeviceInfo("<info>\n  <device deviceCapability=\"HardDrive\"><display key=\"Size\" value=\"true\"/></device>\n"
                    "  <device deviceCapability=\"Optical\">\n</info>\n");
    DevicePropertyParser parser;
    EXPECT_TRUE(parser.getFilteredGroupDeviceProperties().empty());
    EXPECT_EQ(parser.getDeviceFilter(device(DISK_1)), nullptr);
    auto errors = machinetest::logLines(staged.logFile(), "ERROR");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Parsing exceptionError on line 4 of document " + (staged / "Configuration/deviceinfo.xml").string() + ": "),
              std::string::npos)
        << errors[0];
}

// Groups nested far beyond any real file: refused with an error line naming the file and the line
// of the first element too deep, and no groups; 64 levels are still read.
TEST_F(DevicePropertyParserTest, DeeplyNestedGroupsAreRefused) {
    auto nested = [](size_t depth) {
        std::string xml = "<info>\n";
        for (size_t i = 0; i < depth; ++i) xml += "<device deviceCapability=\"HardDrive\">\n";
        for (size_t i = 0; i < depth; ++i) xml += "</device>";
        return xml + "</info>\n";
    };
    writeDeviceInfo(nested(63));
    EXPECT_EQ(DevicePropertyParser().getFilteredGroupDeviceProperties().size(), 1u);
    writeDeviceInfo(nested(100000));
    DevicePropertyParser parser;
    EXPECT_TRUE(parser.getFilteredGroupDeviceProperties().empty());
    auto errors = machinetest::logLines(staged.logFile(), "ERROR");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Error on line 65 of document " + (staged / "Configuration/deviceinfo.xml").string() +
                             ": <device> nested too deeply (more than 64 levels)"),
              std::string::npos)
        << errors[0];
}
