#include <gtest/gtest.h>

#include "PelgraTestSupport.h"

using namespace pelgratest;
using namespace vntrinc::pelgrabind;

namespace {

// The lines the snapshot tool logs for a device, with its properties of the category it shows.
std::string listing(const std::shared_ptr<Device>& d) {
    std::string out = "Name: " + d->name() + "\nDescription: " + d->description() +
                      "\nCapabilities: " + d->capabilities()->toString() + "\nDeviceType: " + d->deviceType()->toString() + "\n";
    if (!d->hwLocator().empty()) out += "hwLocator: " + d->hwLocator() + "\n";
    if (!d->osLocator().empty()) out += "osLocator: " + d->osLocator() + "\n";
    int n = 0;
    for (auto m = d->firstModule(); m; m = d->nextModule())
        out += "\tModule (" + std::to_string(++n) + ") Name: " + m->localizedName() + ", Description: " +
               m->localizedDescription() + ", GUID: " + m->guid() + "\n";
    for (auto p = d->firstProperty(PropertyCategory::SysInfo()); p; p = d->nextProperty())
        out += "\t" + p->key() + " (" + p->localizedName() + ") = " + p->value()->toString() + "\n";
    return out;
}

class Profiling : public ::testing::Test {
protected:
    void SetUp() override {
        loadEngine();
        fixClock(T0);
    }
    vntrtest::TempDir dir;
};

}  // namespace

TEST_F(Profiling, FirstRunWritesTheProfileWholeAndTheBaselineMarker) {
    useMachine(machines() / "baseline.xml");
    Profiled first = profile("", shippedFilter().string(), dir.path().string());

    ASSERT_TRUE(first.result) << first.error;
    EXPECT_EQ(first.current, (dir / "profile-20240506-070809.xml").string());
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"profile-20240506-070809.xml", "profileBase.info"}));
    EXPECT_EQ(vntrtest::readFile(dir / "profileBase.info"),
              "baseline=profile-20240506-070809.xml\ncreated=2024-05-06T07:08:09Z\n");
    EXPECT_EQ(vntrtest::compareWithGolden(vntrtest::readFile(first.current),
                                          "src/engine/bindings/pelgrabind/tests/golden/baseline-profile.xml"),
              "");
    // A run without a baseline compares nothing.
    EXPECT_TRUE(newDevices().empty());
    EXPECT_TRUE(missingDevices().empty());

    // Profiles are never overwritten: a second profile in the same second gets a name of its own.
    Profiled again = profile("", "", dir.path().string());
    ASSERT_TRUE(again.result) << again.error;
    EXPECT_EQ(fs::path(again.current).filename(), "profile-20240506-070809-2.xml");
    EXPECT_EQ(vntrtest::readFile(dir / "profileBase.info"),
              "baseline=profile-20240506-070809-2.xml\ncreated=2024-05-06T07:08:09Z\n");
}

// Baseline A, B, C and the machine now A, C, D: D is new and B is missing, and both stay
// readable after their walks have ended and the device list has been walked again.
TEST_F(Profiling, ComparisonWithTheBaselineListsNewAndMissingDevices) {
    useMachine(machines() / "baseline.xml");
    Profiled first = profile("", shippedFilter().string(), dir.path().string());
    ASSERT_TRUE(first.result) << first.error;

    useMachine(machines() / "current.xml");
    fixClock(T0 + 3600);
    Profiled second = profile(first.current, shippedFilter().string(), dir.path().string());
    ASSERT_TRUE(second.result) << second.error;

    auto added = newDevices();
    EXPECT_EQ(nextNewDevice(), nullptr);  // still none after the end
    auto missing = missingDevices();
    EXPECT_EQ(namesOf(added), std::vector<std::string>{"PCIe Graphics Adapter"});
    EXPECT_EQ(namesOf(missing), std::vector<std::string>{"HD Audio Controller"});
    auto all = allDevices();
    ASSERT_FALSE(all.empty());

    std::string out = "First profile: " + fs::path(first.current).filename().string() + "\n" +
                      "Second profile: " + fs::path(second.current).filename().string() + "\n" +
                      "Marker: " + vntrtest::readFile(dir / "profileBase.info");
    for (const auto& d : added) out += "\nNew Device Info\n" + listing(d);
    for (const auto& d : missing) out += "\nMissing Device Info\n" + listing(d);
    out += "\nDevices now:";
    for (const auto& d : all) out += " " + d->deviceType()->toString();
    out += "\n\nSystem summary\n" + listing(all.back());
    EXPECT_EQ(vntrtest::compareWithGolden(out, "src/engine/bindings/pelgrabind/tests/golden/comparison.txt"), "");
}

// The filter names the device types that are compared; without one every device is.
TEST_F(Profiling, TheFilterDecidesWhichDeviceTypesAreCompared) {
    auto device = [](const char* type, const char* display) {
        return std::string("  <Device><DeviceType needDisplayed=\"") + display + "\">" + type +
               "</DeviceType><Properties><Key needDisplayed=\"true\">Driver</Key></Properties></Device>\n";
    };
    struct Case {
        const char* name;
        std::string filter;  // "" for no filter file
        std::vector<std::string> added, missing;
    } cases[] = {
        {"no filter", "", {"PCIe Graphics Adapter"}, {"HD Audio Controller"}},
        {"both types", device("VideoCard", "true") + device("SoundCard", "yes"), {"PCIe Graphics Adapter"}, {"HD Audio Controller"}},
        {"type in other case", device("videocard", "1"), {"PCIe Graphics Adapter"}, {}},
        {"sound card not counted", device("VideoCard", "true") + device("SoundCard", "FALSE"), {"PCIe Graphics Adapter"}, {}},
        {"neither type", device("HardDrive", "true"), {}, {}},
    };
    useMachine(machines() / "baseline.xml");
    Profiled first = profile("", "", dir.path().string());
    ASSERT_TRUE(first.result) << first.error;
    useMachine(machines() / "current.xml");
    for (const Case& c : cases) {
        std::string filter;
        if (!c.filter.empty()) {
            filter = (dir / "filter.xml").string();
            vntrtest::writeFile(filter, "<Filter>\n" + c.filter + "</Filter>\n");
        }
        Profiled p = profile(first.current, filter, dir.path().string());
        ASSERT_TRUE(p.result) << c.name << ": " << p.error;
        EXPECT_EQ(namesOf(newDevices()), c.added) << c.name;
        EXPECT_EQ(namesOf(missingDevices()), c.missing) << c.name;
    }
}

// A device is known by its bus path, vendor and device ids and serial number; names, texts and
// property values may change without making it another device.
TEST_F(Profiling, DevicesAreMatchedByTheirStableIdentity) {
    auto machine = [](const std::string& devices) {
        return "<machine name=\"m\">\n" + devices + "</machine>\n";
    };
    auto disk = [](const char* name, const char* locator, const char* serial) {
        return std::string("<device guid=\"") + name + "\" type=\"HardDrive\" name=\"" + name + "\" hwLocator=\"" + locator +
               "\" serial=\"" + serial + "\"/>\n";
    };
    auto card = [](const char* name, const char* vendor) {
        return std::string("<device guid=\"") + name + "\" type=\"NetworkCard\" name=\"" + name +
               "\" hwLocator=\"pci:0000:02:00.0\"><property key=\"vendorid\" type=\"UINT32\" value=\"" + vendor +
               "\"/></device>\n";
    };
    auto bare = [](const char* guid, const char* name) {
        return std::string("<device guid=\"") + guid + "\" type=\"DrivePartition\" name=\"" + name + "\"/>\n";
    };
    struct Case {
        const char* name;
        std::string before, after;
        size_t added, missing;
    } cases[] = {
        {"renamed, same bus path and serial", disk("Disk", "scsi:0:0:0:0", "S1"), disk("Disk (renamed)", "scsi:0:0:0:0", "S1"), 0, 0},
        {"disk swapped on the same bus path", disk("Disk", "scsi:0:0:0:0", "S1"), disk("Disk", "scsi:0:0:0:0", "S2"), 1, 1},
        {"disk moved to another port", disk("Disk", "scsi:0:0:0:0", "S1"), disk("Disk", "scsi:1:0:0:0", "S1"), 1, 1},
        {"vendor id written in decimal", card("Net", "0x8086"), card("Net", "32902"), 0, 0},
        {"another vendor", card("Net", "0x8086"), card("Net", "0x10EC"), 1, 1},
        {"no locator, ids or serial: the name", bare("p1", "Partition 1"), bare("x9", "Partition 1"), 0, 0},
        {"no locator, ids or serial: renamed", bare("p1", "Partition 1"), bare("p1", "Partition 2"), 1, 1},
        {"one of two alike devices gone", bare("p1", "Spare") + bare("p2", "Spare"), bare("p1", "Spare"), 0, 1},
        {"a third alike device", bare("p1", "Spare") + bare("p2", "Spare"),
         bare("p1", "Spare") + bare("p2", "Spare") + bare("p3", "Spare"), 1, 0},
    };
    for (const Case& c : cases) {
        vntrtest::writeFile(dir / "before.xml", machine(c.before));
        vntrtest::writeFile(dir / "after.xml", machine(c.after));
        vntrtest::TempDir profiles;
        useMachine(dir / "before.xml");
        Profiled first = profile("", "", profiles.path().string());
        ASSERT_TRUE(first.result) << c.name << ": " << first.error;
        useMachine(dir / "after.xml");
        Profiled second = profile(first.current, "", profiles.path().string());
        ASSERT_TRUE(second.result) << c.name << ": " << second.error;
        EXPECT_EQ(newDevices().size(), c.added) << c.name;
        EXPECT_EQ(missingDevices().size(), c.missing) << c.name;
    }
}

// Texts read back from a profile exactly as written: carriage returns, blank-only values, leading
// and trailing blanks; what XML 1.0 cannot carry becomes U+FFFD, in the profile and in the
// inventory it is compared with alike. The profile of an unchanged machine finds no device new or
// missing, and the devices missing later carry the texts of the first run.
TEST_F(Profiling, TextsReadBackExactlyAsWritten) {
    struct Row {
        std::string text, readBack;
    };
    const Row rows[] = {
        {"a\rb", "a\rb"},          {"\r", "\r"},         {"a\r\nb", "a\r\nb"},        {"   ", "   "},
        {" WD-1 ", " WD-1 "},      {"\tx\t", "\tx\t"},   {"a\nb", "a\nb"},            {"<&>\"'", "<&>\"'"},
        {"Ger\xC3\xA4t", "Ger\xC3\xA4t"}, {"a\x01" "b", "a\xEF\xBF\xBD" "b"}, {"\x1b", "\xEF\xBF\xBD"},
    };
    auto attribute = [](const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            if (c == '&') out += "&amp;";
            else if (c == '<') out += "&lt;";
            else if (c == '"') out += "&quot;";
            else if (c < 0x20) out += "&#" + std::to_string(c) + ";";
            else out += static_cast<char>(c);
        }
        return out;
    };
    std::string devices;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string a = attribute(rows[i].text);
        devices += "<device guid=\"d" + std::to_string(i) + "\" type=\"HardDrive\" name=\"" + a + "\" description=\"" + a +
                   "\" serial=\"" + attribute(" S" + std::to_string(i) + " ") + a + "\"><property key=\"Value\" value=\"" +
                   a + "\"/></device>\n";
    }
    const std::string system = "<device guid=\"sys\" type=\"System\" name=\"PC\">\n";
    vntrtest::writeFile(dir / "all.xml", "<machine>" + system + devices + "</device></machine>\n");
    vntrtest::writeFile(dir / "none.xml", "<machine>" + system + "</device></machine>\n");
    const fs::path profiles = dir / "profiles";
    fs::create_directory(profiles);

    useMachine(dir / "all.xml");
    Profiled first = profile("", "", profiles.string());
    ASSERT_TRUE(first.result) << first.error;
    fixClock(T0 + 60);
    Profiled same = profile(first.current, "", profiles.string());
    ASSERT_TRUE(same.result) << same.error;
    EXPECT_TRUE(newDevices().empty());
    EXPECT_TRUE(missingDevices().empty());

    useMachine(dir / "none.xml");
    fixClock(T0 + 120);
    Profiled later = profile(first.current, "", profiles.string());
    ASSERT_TRUE(later.result) << later.error;
    auto missing = missingDevices();
    ASSERT_EQ(missing.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(missing[i]->name(), rows[i].readBack);
        EXPECT_EQ(missing[i]->description(), rows[i].readBack);
        auto p = missing[i]->firstProperty(PropertyCategory::SysInfo());
        ASSERT_TRUE(p);
        EXPECT_EQ(p->value()->toString(), rows[i].readBack);
    }
    // Well-formed XML 1.0: no raw carriage return, no control character reference.
    const std::string text = vntrtest::readFile(first.current);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("&#1;"), std::string::npos);
    EXPECT_EQ(text.find("&#01;"), std::string::npos);
}

// The live machine profiled twice in a row: the second profile against the first finds no new and
// no missing device (guids and identities are the same from run to run).
TEST_F(Profiling, TwoProfilesOfTheLiveMachineAgree) {
    useMachine("live");
    Profiled first = profile("", "", dir.path().string());
    ASSERT_TRUE(first.result) << first.error;
    fixClock(T0 + 1);
    Profiled second = profile(first.current, "", dir.path().string());
    ASSERT_TRUE(second.result) << second.error;
    EXPECT_TRUE(newDevices().empty()) << namesOf(newDevices()).front();
    EXPECT_TRUE(missingDevices().empty()) << namesOf(missingDevices()).front();
    EXPECT_GT(allDevices().size(), 3u);
}

// What the live machine source could not read reaches the client's handler once per enumeration,
// as the diagnostic engine passes it on; without a handler nothing breaks.
TEST_F(Profiling, TheLiveSourcesGapsReachTheEngineMessageHandler) {
    vntrtest::TempDir tree;
    // A PCI function without its class and device files, and a truncated DMI table.
    vntrtest::writeFile(tree / "sys/bus/pci/devices/0000:00:09.0/vendor", "0x8086\n");
    vntrtest::writeFile(tree / "sys/firmware/dmi/tables/DMI", std::string("\x11\x28\x00\x11", 4));
    useMachine("live:" + tree.path().string());
    std::vector<std::string> messages;
    registerEngineMessageHandler([&messages](const std::string& m) { messages.push_back(m); });

    Profiled first = profile("", "", dir.path().string());
    ASSERT_TRUE(first.result) << first.error;
    const std::vector<std::string> once = {
        "The live machine source left out what it could not read: /sys/firmware/dmi/tables/DMI: structure longer "
        "than the table",
        "The live machine source left out what it could not read: /sys/bus/pci/devices/0000:00:09.0/: no readable "
        "class, vendor and device"};
    EXPECT_EQ(messages, once);

    Profiled second = profile(first.current, "", dir.path().string());
    ASSERT_TRUE(second.result) << second.error;
    EXPECT_EQ(messages.size(), 2 * once.size());

    registerEngineMessageHandler({});
    EXPECT_TRUE(profile(first.current, "", dir.path().string()).result);
    EXPECT_EQ(messages.size(), 2 * once.size());
}
