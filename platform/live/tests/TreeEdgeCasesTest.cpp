// The collector on small trees: odd content, refused paths and link loops leave that item out
// (with a note where something could not be read) and never stop the enumeration.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "Collector.h"
#include "DmiTables.h"
#include "Edid.h"
#include "NameLookup.h"
#include "TestFiles.h"

namespace {

using namespace vntr::live;
namespace fs = std::filesystem;

// Builds a small tree like /sys, /proc and /etc in a temporary folder. Paths are given relative to
// that folder without a leading slash, while a TreeReader on the folder addresses them with one.
struct Tree {
    vntrtest::TempDir dir;
    void file(const std::string& p, const std::string& v) { vntrtest::writeFile(dir / p, v); }
    // create_symlink does not create the folders above the link, so they are made first. The
    // target is stored as given: relative targets resolve from the link's folder, and absolute
    // ones are left to the reader.
    void link(const std::string& p, const std::string& target) {
        fs::create_directories((dir / p).parent_path());
        fs::create_symlink(target, dir / p);
    }
    // A disk sda below a SATA host: the device link, size and a model.
    void disk(const std::string& name, const std::string& scsi, const std::string& serial) {
        // The disk's device folder lies below a SATA-looking host path, with the SCSI address as
        // its last name.
        std::string dev = "sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0/" + scsi;
        file(dev + "/model", "Disk Model\n");
        // An empty serial leaves the serial file out entirely, rather than writing an empty one.
        if (!serial.empty()) file(dev + "/serial", serial + "\n");
        // 2048 sectors. Callers that need another size overwrite this file after calling disk.
        file(dev + "/block/" + name + "/size", "2048\n");
        // From dev/block/sda/device, three levels up lead to target0, so the link ends at dev
        // itself.
        link(dev + "/block/" + name + "/device", "../../../" + scsi);
        // substr(4) drops the leading "sys/", because the link sits in sys/block and climbs one
        // level to sys.
        link("sys/block/" + name, "../" + dev.substr(4) + "/block/" + name);
    }
};

// A display adapter with a connected output whose EDID is given.
void adapterWithEdid(Tree& t, const std::string& edid) {
    // A PCI function with a display class, found both through the PCI bus list and through
    // drm/card0, with one connected eDP output whose edid file holds the given bytes.
    std::string card = "sys/devices/pci0000:00/0000:00:02.0";
    t.file(card + "/class", "0x030000\n");
    t.file(card + "/vendor", "0x8086\n");
    t.file(card + "/device", "0x46a6\n");
    t.link("sys/bus/pci/devices/0000:00:02.0", "../../../devices/pci0000:00/0000:00:02.0");
    t.link(card + "/drm/card0/device", "../../../0000:00:02.0");
    t.link("sys/class/drm/card0", "../../devices/pci0000:00/0000:00:02.0/drm/card0");
    t.file(card + "/drm/card0/card0-eDP-1/status", "connected\n");
    t.file(card + "/drm/card0/card0-eDP-1/edid", edid);
    t.link("sys/class/drm/card0-eDP-1", "../../devices/pci0000:00/0000:00:02.0/drm/card0/card0-eDP-1");
}

// A valid EDID base block: maker "ABC", product 0x1234, serial 77, 34 x 19 cm, no descriptors.
std::string edidBlock() {
    std::string b(128, '\0');
    // The fixed eight-byte header that a base block must begin with.
    const char header[] = {0, '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', 0};
    b.replace(0, 8, header, 8);
    // Three letters of five bits each, here 1, 2 and 3, which the parser reads as "ABC".
    // (1<<10)|(2<<5)|3 = 0x0443, stored high byte first as 0x04 then 0x43.
    unsigned maker = (1 << 10) | (2 << 5) | 3;
    b[8] = static_cast<char>(maker >> 8);
    b[9] = static_cast<char>(maker & 0xFF);
    // The product code is stored low byte first: 0x34 then 0x12 read back as 0x1234.
    b[10] = 0x34;
    b[11] = 0x12;
    b[12] = 77;
    // 34 x 19 cm gives a diagonal of sqrt(1156 + 361) = 38.95 cm, which is 15.3 inches, the Size
    // the monitor case expects.
    b[21] = 34;
    b[22] = 19;
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) sum += static_cast<uint8_t>(b[i]);
    // The checksum byte makes all 128 bytes add up to a multiple of 256. The outer % 256 turns 256
    // into 0 when the first 127 bytes already sum to a multiple of 256.
    b[127] = static_cast<char>((256 - sum % 256) % 256);
    return b;
}

// Returns the first device of the type in allDevices order, or nullptr when there is none. The
// checks dereference it only after asserting it exists, or where the device is always present.
const vntr::machine::DeviceDescription* find(const Collection& c, const std::string& type) {
    for (const auto* d : c.machine.allDevices())
        if (d->type == type) return d;
    return nullptr;
}
// Returns false for a null device, so a check on a device that is missing fails the same way as a
// check on a missing property.
bool hasProperty(const vntr::machine::DeviceDescription* d, const std::string& key) {
    if (!d) return false;
    for (const auto& p : d->properties)
        if (p.key == key) return true;
    return false;
}
// Joins the gaps in the order the collector recorded them, one "path: reason" line each. An empty
// string means there are no gaps.
std::string gapsOf(const Collection& c) {
    std::string s;
    for (const auto& g : c.gaps) s += g.path + ": " + g.reason + "\n";
    return s;
}

// A raw DMI table of three parts: one 28-byte memory-device structure, its string set "DIMM A"
// ending in two NULs, and a closing 6-byte structure. That makes 4 + 24 + 8 + 6 = 42 bytes.
std::string dmiWithOneModule() {
    std::string t;
    t += std::string("\x11\x1c\x01\x00", 4);               // type 17, length 0x1C
    std::string body(0x1C - 4, '\0');
    body[0x0C - 4] = 0x00;                                   // 4096 MiB
    body[0x0D - 4] = 0x10;
    body[0x10 - 4] = 1;                                      // locator: string 1
    t += body + std::string("DIMM A\0\0", 8);
    t += std::string("\x7f\x04\xff\xff\0\0", 6);
    return t;
}

// Each case builds its own tree and may refuse paths on the reader before the collection. Its
// check then sees what was left out and the exact gaps that were recorded.
TEST(TreeEdgeCases, OddContentAndRefusedPathsLeaveThatItemOut) {
    struct Case {
        const char* name;
        std::function<void(Tree&, TreeReader&)> make;
        std::function<void(const Collection&)> check;
    };
    Case cases[] = {
        {"the raw DMI table refused: no memory modules, one gap",
         [](Tree& t, TreeReader& r) {
             t.file("sys/firmware/dmi/tables/DMI", dmiWithOneModule());
             // The file exists but the reader refuses it, so the gap reads "Permission denied" as
             // it would for a root-only file.
             r.refuse("/sys/firmware/dmi/tables/DMI");
         },
         [](const Collection& c) {
             EXPECT_EQ(find(c, "MemoryChip"), nullptr);
             EXPECT_EQ(gapsOf(c), "/sys/firmware/dmi/tables/DMI: Permission denied\n");
         }},
        {"the DMI table readable: its module",
         [](Tree& t, TreeReader&) { t.file("sys/firmware/dmi/tables/DMI", dmiWithOneModule()); },
         [](const Collection& c) {
             ASSERT_NE(find(c, "MemoryChip"), nullptr);
             EXPECT_EQ(find(c, "MemoryChip")->name.get("en"), "DIMM A");
             EXPECT_EQ(gapsOf(c), "");
         }},
        {"a truncated DMI table: the modules before the cut, and a note",
         [](Tree& t, TreeReader&) { t.file("sys/firmware/dmi/tables/DMI", dmiWithOneModule().substr(0, 40)); },
         [](const Collection& c) {
             // 40 of the 42 bytes keep the whole module and its strings (36 bytes) but cut the
             // closing structure. The module survives, and the cut becomes the one note.
             EXPECT_NE(find(c, "MemoryChip"), nullptr);
             EXPECT_EQ(gapsOf(c), "/sys/firmware/dmi/tables/DMI: unterminated string set\n");
         }},
        {"root-only DMI serial numbers refused",
         [](Tree& t, TreeReader& r) {
             t.file("sys/class/dmi/id/product_name", "Box\n");
             t.file("sys/class/dmi/id/product_serial", "S1\n");
             // Only the serial is refused. The product name is still read, and the refusal adds no
             // property but one gap.
             r.refuse("/sys/class/dmi/id/product_serial");
         },
         [](const Collection& c) {
             EXPECT_EQ(find(c, "System")->name.get("en"), "Box");
             EXPECT_FALSE(hasProperty(find(c, "System"), "SerialNumber"));
             EXPECT_EQ(gapsOf(c), "/sys/class/dmi/id/product_serial: Permission denied\n");
         }},
        {"cpuinfo without processors and a meminfo that does not parse",
         [](Tree& t, TreeReader&) {
             // Without a processor line, no block counts as a processor, so the flags line alone
             // makes no CPU.
             t.file("proc/cpuinfo", "garbage\n\nflags : sse\n");
             // The Memory device stays even when MemTotal is not a number and the file is long.
             // Only TotalSize is missing from it.
             t.file("proc/meminfo", "MemTotal: lots kB\n" + std::string(200000, 'x'));
         },
         [](const Collection& c) {
             EXPECT_EQ(find(c, "CPU"), nullptr);
             ASSERT_NE(find(c, "Memory"), nullptr);
             EXPECT_FALSE(hasProperty(find(c, "Memory"), "TotalSize"));
         }},
        {"a device link in a loop and virtual block devices",
         [](Tree& t, TreeReader&) {
             // sdz and sdz2 point at each other. Resolving them must end in a failure, not an
             // endless loop.
             t.link("sys/block/sdz", "sdz2");
             t.link("sys/block/sdz2", "sdz");
             // Block devices below devices/virtual, such as loop0 and zram0, are not listed as
             // hard drives.
             t.file("sys/devices/virtual/block/loop0/size", "8\n");
             t.link("sys/block/loop0", "../devices/virtual/block/loop0");
             t.file("sys/devices/virtual/block/zram0/size", "8\n");
             t.link("sys/block/zram0", "../devices/virtual/block/zram0");
         },
         [](const Collection& c) { EXPECT_EQ(find(c, "HardDrive"), nullptr); }},
        {"a PCI function whose class does not parse, and virtual network interfaces",
         [](Tree& t, TreeReader&) {
             // A class that does not parse drops the whole function with one gap. The gap names
             // the bus entry with a trailing slash.
             t.file("sys/devices/pci0000:00/0000:00:03.0/class", "zzz\n");
             t.file("sys/devices/pci0000:00/0000:00:03.0/vendor", "0x8086\n");
             t.file("sys/devices/pci0000:00/0000:00:03.0/device", "0x10d3\n");
             t.link("sys/bus/pci/devices/0000:00:03.0", "../../../devices/pci0000:00/0000:00:03.0");
             // An interface below devices/virtual/net, here lo, is not listed as a network card.
             t.file("sys/devices/virtual/net/lo/address", "00:00:00:00:00:00\n");
             t.link("sys/class/net/lo", "../../devices/virtual/net/lo");
         },
         [](const Collection& c) {
             EXPECT_EQ(find(c, "NetworkCard"), nullptr);
             EXPECT_EQ(gapsOf(c), "/sys/bus/pci/devices/0000:00:03.0/: no readable class, vendor and device\n");
         }},
        {"two alike disks on different ports get different guids; a speed of -1 is no speed",
         [](Tree& t, TreeReader&) {
             // The two disks share a model and have no serial. Only their SCSI addresses differ,
             // and these become the hwLocators that keep their guids apart.
             t.disk("sda", "0:0:0:0", "");
             t.disk("sdb", "1:0:0:0", "");
             // The interface sits on USB interface 1-1:1.0, but its hwLocator names the USB device
             // 1-1.
             t.file("sys/devices/usb1/1-1/1-1:1.0/net/eth1/carrier", "1\n");
             t.file("sys/devices/usb1/1-1/1-1:1.0/net/eth1/speed", "-1\n");
             t.link("sys/devices/usb1/1-1/1-1:1.0/net/eth1/device", "../../../1-1:1.0");
             t.link("sys/class/net/eth1", "../../devices/usb1/1-1/1-1:1.0/net/eth1");
         },
         [](const Collection& c) {
             std::vector<const vntr::machine::DeviceDescription*> disks;
             for (const auto* d : c.machine.allDevices())
                 if (d->type == "HardDrive") disks.push_back(d);
             ASSERT_EQ(disks.size(), 2u);
             EXPECT_EQ(disks[0]->hwLocator, "scsi:0:0:0:0");
             EXPECT_EQ(disks[1]->hwLocator, "scsi:1:0:0:0");
             EXPECT_NE(disks[0]->guid, disks[1]->guid);
             auto* net = find(c, "NetworkCard");
             ASSERT_NE(net, nullptr);
             EXPECT_EQ(net->hwLocator, "usb:1-1");
             EXPECT_FALSE(hasProperty(net, "LinkSpeed"));
         }},
        {"a USB network adapter the database lacks: its product string, its USB ids",
         [](Tree& t, TreeReader&) {
             // The database has no entry for this adapter (noNames), so its name comes from the
             // device's product file.
             std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb2/2-3";
             t.file(usb + "/idVendor", "0bda\n");
             t.file(usb + "/idProduct", "8153\n");
             t.file(usb + "/product", "USB 10/100/1000 LAN\n");
             t.file(usb + "/2-3:1.0/net/enx1/type", "1\n");
             t.link(usb + "/2-3:1.0/net/enx1/device", "../../../2-3:1.0");
             t.link("sys/class/net/enx1", "../../devices/pci0000:00/0000:00:14.0/usb2/2-3/2-3:1.0/net/enx1");
         },
         [](const Collection& c) {
             auto* net = find(c, "NetworkCard");
             ASSERT_NE(net, nullptr);
             EXPECT_EQ(net->name.get("en"), "USB 10/100/1000 LAN");
             EXPECT_EQ(net->hwLocator, "usb:2-3");
             ASSERT_TRUE(hasProperty(net, "VendorID"));
             // The ids are shown as "0x" plus four uppercase hex digits: "0bda" becomes "0x0BDA".
             // VendorID is the first property and the product id the second.
             EXPECT_EQ(net->properties[0].values, std::vector<std::string>{"0x0BDA"});
             EXPECT_EQ(net->properties[1].values, std::vector<std::string>{"0x8153"});
         }},
        {"an EDID cut short",
         [](Tree& t, TreeReader&) {
             // 100 bytes is short of the 128-byte base block, so there is no monitor and one gap
             // that gives both lengths.
             adapterWithEdid(t, edidBlock().substr(0, 100));
         },
         [](const Collection& c) {
             EXPECT_EQ(find(c, "Monitor"), nullptr);
             EXPECT_EQ(gapsOf(c), "/sys/class/drm/card0-eDP-1/edid: EDID block of 100 bytes, 128 expected\n");
         }},
        {"an EDID with a wrong checksum",
         [](Tree& t, TreeReader&) {
             std::string e = edidBlock();
             // Adding one to the checksum byte breaks the sum while leaving every other byte
             // valid.
             e[127] = static_cast<char>(e[127] + 1);
             adapterWithEdid(t, e);
         },
         [](const Collection& c) {
             EXPECT_EQ(find(c, "Monitor"), nullptr);
             EXPECT_EQ(gapsOf(c), "/sys/class/drm/card0-eDP-1/edid: EDID checksum does not match\n");
         }},
        {"a whole EDID without descriptors, longer than its block: the monitor below its adapter",
         [](Tree& t, TreeReader&) { adapterWithEdid(t, edidBlock() + std::string(300, '\x55')); },
         [](const Collection& c) {
             auto* video = find(c, "VideoCard");
             ASSERT_NE(video, nullptr);
             ASSERT_EQ(video->children.size(), 1u);
             const auto& m = video->children[0];
             EXPECT_EQ(m.type, "Monitor");
             // Without a name descriptor, the name is "Monitor" followed by the maker and the
             // product code in hex.
             EXPECT_EQ(m.name.get("en"), "Monitor ABC1234");
             EXPECT_EQ(m.serial, "77");
             EXPECT_EQ(m.properties[0].key, "Size");
             EXPECT_EQ(m.properties[0].values, std::vector<std::string>{"15.3"});
             EXPECT_EQ(gapsOf(c), "");
         }},
        {"input devices: odd lines, a virtual one left out, a keyboard on Bluetooth last without a blank line",
         [](Tree& t, TreeReader&) {
             // Three blocks. The first is garbage with a bus that is not hex. The second, uinput,
             // is the virtual device left out. The third is the Bluetooth keyboard, which ends the
             // file without a blank line and must still be taken.
             t.file("proc/bus/input/devices",
                    "garbage\nI: Bus=zz\n\n"
                    "I: Bus=0006 Vendor=0 Product=0\nN: Name=\"uinput\"\nB: KEY=fffffffffffffffe\n\n"
                    "I: Bus=0005 Vendor=05ac Product=0255 Version=0001\nN: Name=\"BT Keyboard\"\n"
                    "P: Phys=aa:bb\nH: Handlers=kbd event7\nB: KEY=ffffffff fffffffffffffffe");
         },
         [](const Collection& c) {
             std::vector<const vntr::machine::DeviceDescription*> keyboards;
             for (const auto* d : c.machine.allDevices())
                 if (d->type == "Keyboard") keyboards.push_back(d);
             ASSERT_EQ(keyboards.size(), 1u);
             EXPECT_EQ(keyboards[0]->name.get("en"), "BT Keyboard");
             EXPECT_EQ(keyboards[0]->capabilities, (std::vector<std::string>{"Keyboard", "HID", "BlueTooth"}));
             // The event handler named in the H: line becomes the device node under /dev/input.
             EXPECT_EQ(keyboards[0]->osLocator, "/dev/input/event7");
         }},
        {"sensors that do not read as numbers, a refused battery serial number",
         [](Tree& t, TreeReader& r) {
             t.file("sys/class/hwmon/hwmon0/name", "nct6775\n");
             t.file("sys/class/hwmon/hwmon0/temp1_input", "N/A\n");
             t.file("sys/class/hwmon/hwmon0/in0_input", "\n");
             // Readings are in thousandths: 1200 is shown as 1.200. The N/A temperature and the
             // empty in0 produce no sensor and no gap.
             t.file("sys/class/hwmon/hwmon0/in1_input", "1200\n");
             t.file("sys/class/power_supply/BAT1/type", "Battery\n");
             // A capacity of 250 is more than 100 %, so no Charge is shown. The refused serial is
             // the only gap of the case.
             t.file("sys/class/power_supply/BAT1/capacity", "250\n");
             t.file("sys/class/power_supply/BAT1/serial_number", "S\n");
             r.refuse("/sys/class/power_supply/BAT1/serial_number");
         },
         [](const Collection& c) {
             EXPECT_EQ(find(c, "TempSensor"), nullptr);
             auto* volt = find(c, "VoltSensor");
             ASSERT_NE(volt, nullptr);
             EXPECT_EQ(volt->name.get("en"), "nct6775 in1");
             EXPECT_EQ(volt->properties[0].values, std::vector<std::string>{"1.200"});
             auto* battery = find(c, "PowerSupply");
             ASSERT_NE(battery, nullptr);
             EXPECT_FALSE(hasProperty(battery, "SerialNumber"));
             EXPECT_FALSE(hasProperty(battery, "Charge"));  // more than 100 %
             EXPECT_EQ(gapsOf(c), "/sys/class/power_supply/BAT1/serial_number: Permission denied\n");
         }},
    };
    // An empty catalogue offers no modules or tests. Each case gets a fresh tree and reader, so no
    // case sees another's files or refusals.
    LiveCatalogue catalogue;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        TreeReader reader(tree.dir.path());
        c.make(tree, reader);
        auto names = noNames();
        Collection collected = collect(reader, *names, catalogue, true);
        c.check(collected);
        // Always a System and an OperatingSystem, whatever the tree holds.
        EXPECT_NE(find(collected, "System"), nullptr);
        EXPECT_NE(find(collected, "OperatingSystem"), nullptr);
    }
}

// "(no device)" and "(none)" tell a missing device apart from a missing property. Several values
// are joined with commas, in their stored order.
std::string valueOf(const vntr::machine::DeviceDescription* d, const std::string& key) {
    if (!d) return "(no device)";
    for (const auto& p : d->properties)
        if (p.key == key) {
            std::string v;
            for (const auto& x : p.values) v += (v.empty() ? "" : ",") + x;
            return v;
        }
    return "(none)";
}

// A network interface eth0 on a PCI network card 0000:00:03.0, with the given files.
void networkCard(Tree& t, const std::map<std::string, std::string>& files) {
    // A PCI function with a network class, reached both through the PCI bus list and through
    // eth0's device link. Each given file is written into eth0's folder with a newline added.
    std::string card = "sys/devices/pci0000:00/0000:00:03.0";
    t.file(card + "/class", "0x020000\n");
    t.file(card + "/vendor", "0x8086\n");
    t.file(card + "/device", "0x10d3\n");
    t.link("sys/bus/pci/devices/0000:00:03.0", "../../../devices/pci0000:00/0000:00:03.0");
    t.link(card + "/net/eth0/device", "../../../0000:00:03.0");
    t.link("sys/class/net/eth0", "../../devices/pci0000:00/0000:00:03.0/net/eth0");
    for (const auto& [f, v] : files) t.file(card + "/net/eth0/" + f, v + "\n");
}

std::string cpuBlock(const std::string& processor, const std::string& extra = "") {
    // Each block ends with a blank line. The extra text goes after physical id, so it stays inside
    // the block.
    return "processor\t: " + processor + "\nvendor_id\t: GenuineIntel\nmodel name\t: Test CPU\nphysical id\t: 0\n" + extra + "\n";
}

// Values that do not parse, overflow or lie outside what hardware reports: left out with a
// gap, never shown wrapped, cast or as read; and the enumeration goes on.
TEST(TreeEdgeCases, UntrustworthyNumbersAreLeftOutWithAGap) {
    // Each case names the exact gaps expected, in the order gapsOf lists them. The case's own
    // check sees what was shown.
    struct Case {
        const char* name;
        std::function<void(Tree&)> make;
        std::function<void(const Collection&)> check;
        const char* gaps;
    };
    Case cases[] = {
        {"a processor that is not a number among good ones",
         [](Tree& t) { t.file("proc/cpuinfo", cpuBlock("x") + cpuBlock("1") + cpuBlock("0")); },
         [](const Collection& c) {
             // The processor "x" is skipped with a gap, and the others stay in the order listed
             // ("1,0", not sorted).
             EXPECT_EQ(valueOf(find(c, "CPU"), "LogicalProcessors"), "1,0");
             EXPECT_EQ(valueOf(find(c, "CPU"), "ProcessorCount"), "2");
         },
         "/proc/cpuinfo: processor \"x\" is not a number\n"},
        {"only a processor that is not a number",
         [](Tree& t) { t.file("proc/cpuinfo", cpuBlock("x")); },
         [](const Collection& c) { EXPECT_EQ(find(c, "CPU"), nullptr); },
         "/proc/cpuinfo: processor \"x\" is not a number\n"},
        {"a processor listed twice is counted and tested once",
         [](Tree& t) { t.file("proc/cpuinfo", cpuBlock("0") + cpuBlock("1") + cpuBlock("0")); },
         [](const Collection& c) {
             // The second 0 is dropped, so the count is 2, not 3, and 0 appears once in the list.
             EXPECT_EQ(valueOf(find(c, "CPU"), "LogicalProcessors"), "0,1");
             EXPECT_EQ(valueOf(find(c, "CPU"), "ProcessorCount"), "2");
         },
         "/proc/cpuinfo: processor 0 is listed twice\n"},
        {"a disk of 2^55 sectors, and a partition of 2^55 + 2",
         [](Tree& t) {
             t.disk("sda", "0:0:0:0", "");
             // These overwrite the 2048 written by disk(). 2^55 sectors of 512 bytes make 2^64
             // bytes, one more than a 64-bit count can hold. The gaps name the path as read
             // through /sys/block, not the device folder.
             t.file("sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0/0:0:0:0/block/sda/size", "36028797018963968\n");
             t.file("sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0/0:0:0:0/block/sda/sda1/partition", "1\n");
             t.file("sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0/0:0:0:0/block/sda/sda1/size", "36028797018963970\n");
         },
         [](const Collection& c) {
             EXPECT_EQ(valueOf(find(c, "HardDrive"), "Capacity"), "(none)");
             EXPECT_EQ(valueOf(find(c, "DrivePartition"), "Size"), "(none)");
         },
         "/sys/block/sda/size: value 36028797018963968 out of range\n"
         "/sys/block/sda/sda1/size: value 36028797018963970 out of range\n"},
        {"usable memory of 2^64 - 1 kB",
         [](Tree& t) { t.file("proc/meminfo", "MemTotal:       18446744073709551615 kB\n"); },
         [](const Collection& c) { EXPECT_EQ(valueOf(find(c, "Memory"), "UsableSize"), "(none)"); },
         "/proc/meminfo: value 18446744073709551615 out of range\n"},
        {"memory blocks that overflow",
         [](Tree& t) {
             // The block size is read as hex: 8000000000000000 is 9223372036854775808, the value
             // the gap gives. Two online blocks of that size do not fit in 64 bits.
             t.file("sys/devices/system/memory/block_size_bytes", "8000000000000000\n");
             t.file("sys/devices/system/memory/memory0/online", "1\n");
             t.file("sys/devices/system/memory/memory1/online", "1\n");
         },
         [](const Collection& c) { EXPECT_EQ(valueOf(find(c, "Memory"), "TotalSize"), "(none)"); },
         "/sys/devices/system/memory/block_size_bytes: value 9223372036854775808 out of range\n"},
        {"a serial port above 32 bits",
         [](Tree& t) {
             t.file("sys/class/tty/ttyS0/type", "4\n");
             // The port is read as hex, and 0x1FFFFFFFF = 8589934591 does not fit in 32 bits. The
             // IRQ is still shown.
             t.file("sys/class/tty/ttyS0/port", "0x1FFFFFFFF\n");
             t.file("sys/class/tty/ttyS0/irq", "4\n");
         },
         [](const Collection& c) {
             EXPECT_EQ(valueOf(find(c, "SerialPort"), "IOAddress"), "(none)");
             EXPECT_EQ(valueOf(find(c, "SerialPort"), "IRQ"), "4");
         },
         "/sys/class/tty/ttyS0/port: value 8589934591 out of range\n"},
        {"a link speed of an unsigned -1",
         [](Tree& t) { networkCard(t, {{"carrier", "1"}, {"speed", "4294967295"}}); },
         [](const Collection& c) {
             // Only the speed is dropped. The carrier of 1 still gives LinkState Up.
             EXPECT_EQ(valueOf(find(c, "NetworkCard"), "LinkSpeed"), "(none)");
             EXPECT_EQ(valueOf(find(c, "NetworkCard"), "LinkState"), "Up");
         },
         "/sys/class/net/eth0/speed: value 4294967295 out of range\n"},
        {"sensors far beyond any chip, and one at the edge",
         [](Tree& t) {
             t.file("sys/class/hwmon/hwmon0/name", "k10temp\n");
             t.file("sys/class/hwmon/hwmon0/temp1_input", "9200000000000000000\n");
             t.file("sys/class/hwmon/hwmon0/temp2_input", "-9200000000000000000\n");
             // -273150 thousandths of a degree is -273.15, the edge that is still shown. The other
             // readings are out of range and each gets a gap.
             t.file("sys/class/hwmon/hwmon0/temp3_input", "-273150\n");
             t.file("sys/class/hwmon/hwmon0/in0_input", "9200000000000000\n");
         },
         [](const Collection& c) {
             std::vector<std::string> shown;
             for (const auto* d : c.machine.allDevices())
                 if (d->type == "TempSensor" || d->type == "VoltSensor") shown.push_back(d->name.get("en"));
             EXPECT_EQ(shown, std::vector<std::string>{"k10temp temp3"});
         },
         "/sys/class/hwmon/hwmon0/in0_input: value 9200000000000000 out of range\n"
         "/sys/class/hwmon/hwmon0/temp1_input: value 9200000000000000000 out of range\n"
         "/sys/class/hwmon/hwmon0/temp2_input: value -9200000000000000000 out of range\n"},
    };
    LiveCatalogue catalogue;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        c.make(tree);
        auto names = noNames();
        Collection collected = collect(TreeReader(tree.dir.path()), *names, catalogue, true);
        c.check(collected);
        EXPECT_EQ(gapsOf(collected), c.gaps);
    }
}

// Accepts only well-formed lead and continuation bytes with no sequence cut at the end, and
// rejects single-byte control characters below 0x20 and 0x7F.
bool validUtf8WithoutControls(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The sequence length comes from the lead byte. A continuation byte or a byte 0xF8 and up
        // gives 0 and fails.
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > s.size() || (len == 1 && (c < 0x20 || c == 0x7F))) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Counts every byte that is not a continuation byte (10xxxxxx), so a two-byte é counts once.
size_t characters(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Names are read from files anyone with a device can fill: bounded, control characters dropped,
// invalid UTF-8 replaced, cut on a character boundary.
TEST(TreeEdgeCases, NamesAreBoundedAndCleaned) {
    struct Case {
        const char* name;
        std::string model;      // the disk's model file
        std::string osName;     // PRETTY_NAME
        std::string diskName;   // expected
        std::string osShown;    // expected
    };
    const std::string e = "\xC3\xA9";  // é
    // The limit is 256 characters, not bytes. 255 'a' plus é reach 256, so "bc" is cut, and 254
    // 'b' plus two é reach 256, so the third é is cut. A tab becomes a space. The C0 controls, DEL
    // and the C1 control U+0085 are dropped. Each invalid byte, and the cut-off sequence at the
    // end, becomes U+FFFD. A name with nothing left falls back to "Disk sda" or "Linux".
    Case cases[] = {
        {"plain", "Disk Model", "Debian GNU/Linux 12", "Disk Model", "Debian GNU/Linux 12"},
        {"huge", std::string(4000, 'M'), std::string(65524, 'D'), std::string(256, 'M'), std::string(256, 'D')},
        {"a character across the cut", std::string(255, 'a') + e + "bc", std::string(254, 'b') + e + e + e,
         std::string(255, 'a') + e, std::string(254, 'b') + e + e},
        {"control characters and broken UTF-8", "Disk\x01\x1B[31m Mo\tdel\xFF\xFE" + e + "\xE2\x82",
         "Deb\x7F" "ian\xC2\x85 \xC0\xAF" + e, "Disk[31m Mo del\xEF\xBF\xBD\xEF\xBF\xBD" + e + "\xEF\xBF\xBD",
         "Debian \xEF\xBF\xBD\xEF\xBF\xBD" + e},
        {"nothing readable left", "\x01\x02\x03", "\x1B", "Disk sda", "Linux"},
    };
    LiveCatalogue catalogue;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        tree.disk("sda", "0:0:0:0", "");
        // This overwrites the "Disk Model" that disk() wrote, so each case's model is the one
        // read.
        tree.file("sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0/0:0:0:0/model", c.model + "\n");
        tree.file("etc/os-release", "PRETTY_NAME=\"" + c.osName + "\"\n");
        auto names = noNames();
        Collection collected = collect(TreeReader(tree.dir.path()), *names, catalogue, true);
        auto* disk = find(collected, "HardDrive");
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(disk->name.get("en"), c.diskName);
        EXPECT_EQ(find(collected, "OperatingSystem")->name.get("en"), c.osShown);
        // Every name and every property value of every device is held to the same rules, not just
        // the two names the case sets.
        for (const auto* d : collected.machine.allDevices()) {
            EXPECT_TRUE(validUtf8WithoutControls(d->name.get("en"))) << d->name.get("en");
            EXPECT_LE(characters(d->name.get("en")), 256u);
            for (const auto& p : d->properties)
                for (const auto& v : p.values) {
                    EXPECT_TRUE(validUtf8WithoutControls(v)) << p.key;
                    EXPECT_LE(characters(v), 256u) << p.key;
                }
        }
    }
}

// What lshw and hwinfo show and the enumeration missed or got wrong.
TEST(TreeEdgeCases, WhatTheSystemsOwnToolsShowTheEnumerationShowsToo) {
    struct Case {
        const char* name;
        std::function<void(Tree&)> make;
        std::function<void(const Collection&)> check;
    };
    Case cases[] = {
        {"a file system on the whole disk",
         [](Tree& t) {
             // The whole disk, with no partition, is mounted, so its file system and mount point
             // are shown on the HardDrive itself.
             t.disk("sda", "0:0:0:0", "");
             t.file("proc/self/mounts", "/dev/sda / ext4 rw 0 0\n");
         },
         [](const Collection& c) {
             EXPECT_EQ(valueOf(find(c, "HardDrive"), "FileSystem"), "ext4");
             EXPECT_EQ(valueOf(find(c, "HardDrive"), "MountPoint"), "/");
         }},
        {"an interface off PCI and a second one on a PCI function",
         [](Tree& t) {
             // eth0 is the first interface on the PCI function and takes its plain locator. eth1
             // on the same function gets "/eth1" appended. eth5, on a virtio_mmio platform device,
             // falls back to "net:" and its name.
             networkCard(t, {{"type", "1"}});
             std::string second = "sys/devices/pci0000:00/0000:00:03.0/net/eth1";
             t.link(second + "/device", "../../../0000:00:03.0");
             t.link("sys/class/net/eth1", "../../devices/pci0000:00/0000:00:03.0/net/eth1");
             std::string mmio = "sys/devices/platform/a000000.virtio_mmio/virtio0";
             t.link(mmio + "/net/eth5/device", "../../../virtio0");
             t.link("sys/class/net/eth5", "../../devices/platform/a000000.virtio_mmio/virtio0/net/eth5");
         },
         [](const Collection& c) {
             std::map<std::string, std::string> locators;
             for (const auto* d : c.machine.allDevices())
                 if (d->type == "NetworkCard") locators[valueOf(d, "InterfaceName")] = d->hwLocator;
             EXPECT_EQ(locators, (std::map<std::string, std::string>{
                                     {"eth0", "pci:0000:00:03.0"}, {"eth1", "pci:0000:00:03.0/eth1"}, {"eth5", "net:eth5"}}));
         }},
        {"a driver link in a loop, and one into the bus's drivers",
         [](Tree& t) {
             networkCard(t, {});
             // The network card's driver link points at itself, so it has no Driver. The storage
             // controller's link ends in the bus's drivers folder, and its last name gives "ahci"
             // even though the target is not in the tree.
             t.link("sys/devices/pci0000:00/0000:00:03.0/driver", "driver");
             t.disk("sda", "0:0:0:0", "");
             t.link("sys/devices/pci0000:00/0000:00:1f.2/driver", "../../../bus/pci/drivers/ahci");
             t.file("sys/devices/pci0000:00/0000:00:1f.2/class", "0x010601\n");
             t.file("sys/devices/pci0000:00/0000:00:1f.2/vendor", "0x8086\n");
             t.file("sys/devices/pci0000:00/0000:00:1f.2/device", "0x2922\n");
             t.link("sys/bus/pci/devices/0000:00:1f.2", "../../../devices/pci0000:00/0000:00:1f.2");
         },
         [](const Collection& c) {
             EXPECT_EQ(valueOf(find(c, "NetworkCard"), "Driver"), "(none)");
             EXPECT_EQ(valueOf(find(c, "MassStorageController"), "Driver"), "ahci");
         }},
        {"HT only where a package runs more threads than cores; the maker's name",
         [](Tree& t) {
             // Package 0 has 2 siblings on 2 cores, so no HT even though the flag is set. Package
             // 1 has 4 siblings on 2 cores, so HT. The vendor names come from the vendor ids even
             // with noNames.
             t.file("proc/cpuinfo", cpuBlock("0", "flags\t: sse ht\nsiblings\t: 2\ncpu cores\t: 2\n") +
                                        "processor\t: 1\nvendor_id\t: AuthenticAMD\nphysical id\t: 1\n"
                                        "flags\t: sse ht\nsiblings\t: 4\ncpu cores\t: 2\n\n");
         },
         [](const Collection& c) {
             std::vector<std::string> seen;
             for (const auto* d : c.machine.allDevices())
                 if (d->type == "CPU") {
                     bool ht = std::find(d->capabilities.begin(), d->capabilities.end(), "HT") != d->capabilities.end();
                     seen.push_back(valueOf(d, "Vendor") + (ht ? " HT" : ""));
                 }
             EXPECT_EQ(seen, (std::vector<std::string>{"Intel Corporation", "Advanced Micro Devices [AMD] HT"}));
         }},
        {"the link state from carrier, and from operstate while the interface is down",
         [](Tree& t) {
             // Without a carrier file, an operstate of down gives LinkState Down.
             networkCard(t, {{"operstate", "down"}});
         },
         [](const Collection& c) { EXPECT_EQ(valueOf(find(c, "NetworkCard"), "LinkState"), "Down"); }},
        {"installed memory from the memory blocks, usable memory from MemTotal",
         [](Tree& t) {
             // The block size is hex: 0x40000000 = 1073741824 bytes, times 24 online blocks gives
             // 25769803776. MemTotal 24682156 kB times 1024 gives 25274527744.
             t.file("proc/meminfo", "MemTotal:       24682156 kB\n");
             t.file("sys/devices/system/memory/block_size_bytes", "40000000\n");
             for (int i = 0; i < 24; ++i) t.file("sys/devices/system/memory/memory" + std::to_string(i) + "/online", "1\n");
             t.file("sys/devices/system/memory/auto_online_blocks", "online\n");
         },
         [](const Collection& c) {
             EXPECT_EQ(valueOf(find(c, "Memory"), "TotalSize"), "25769803776");
             EXPECT_EQ(valueOf(find(c, "Memory"), "UsableSize"), "25274527744");
         }},
        {"installed memory from DMI where its modules hold at least what the kernel uses",
         [](Tree& t) {
             // MemTotal 3900000 kB is 3993600000 bytes, at most the module's 4096 MiB
             // (4294967296), so DMI gives the total. One block of 0x8000000 would give only
             // 134217728.
             t.file("proc/meminfo", "MemTotal:       3900000 kB\n");
             t.file("sys/firmware/dmi/tables/DMI", dmiWithOneModule());
             t.file("sys/devices/system/memory/block_size_bytes", "8000000\n");
             t.file("sys/devices/system/memory/memory0/online", "1\n");
         },
         [](const Collection& c) { EXPECT_EQ(valueOf(find(c, "Memory"), "TotalSize"), "4294967296"); }},
        {"a DMI table that holds less than the kernel uses is not all the memory",
         [](Tree& t) {
             // MemTotal 8000000 kB is 8192000000 bytes, more than the module's 4 GiB, so the four
             // blocks of 0x80000000 (2147483648 each) give 8589934592 instead.
             t.file("proc/meminfo", "MemTotal:       8000000 kB\n");
             t.file("sys/firmware/dmi/tables/DMI", dmiWithOneModule());
             t.file("sys/devices/system/memory/block_size_bytes", "80000000\n");
             for (int i = 0; i < 4; ++i) t.file("sys/devices/system/memory/memory" + std::to_string(i) + "/online", "1\n");
         },
         [](const Collection& c) { EXPECT_EQ(valueOf(find(c, "Memory"), "TotalSize"), "8589934592"); }},
        {"the chassis and the operating system below the computer, where the reports look",
         [](Tree& t) { t.file("sys/class/dmi/id/chassis_type", "3\n"); },
         [](const Collection& c) {
             // There is only one top-level device, the System. The Chassis and OperatingSystem are
             // its last two children, in that order.
             ASSERT_EQ(c.machine.devices.size(), 1u);
             const auto& system = c.machine.devices[0];
             ASSERT_GE(system.children.size(), 2u);
             EXPECT_EQ(system.children[system.children.size() - 2].type, "Chassis");
             EXPECT_EQ(system.children.back().type, "OperatingSystem");
         }},
    };
    LiveCatalogue catalogue;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        c.make(tree);
        auto names = noNames();
        Collection collected = collect(TreeReader(tree.dir.path()), *names, catalogue, true);
        c.check(collected);
        // Every case here must complete without any gap.
        EXPECT_EQ(gapsOf(collected), "");
    }
}

// Links that point out of a captured tree (absolute, or up past its root) resolve inside it,
// for reads, listings, link targets and tests alike, with the kernel's resolution, by hand, and
// by the walk of a reader that checks every entry on the way.
TEST(TreeEdgeCases, LinksNeverLeaveACapturedTree) {
    // Files and folders are created with umask 022, so none are group- or other-writable, which a
    // checking reader would refuse. The old mask is restored after the loop.
    const mode_t mask = ::umask(022);
    for (const char* mode : {"kernel", "by hand", "checking"}) {
        SCOPED_TRACE(mode);
        // The checking mode uses the kernel's resolution, and checkEntries is turned on for it
        // below.
        const auto resolution = std::string(mode) == "by hand" ? TreeReader::Resolution::ByHand : TreeReader::Resolution::Kernel;
        Tree t;
        // Each would name this machine's own files if it were followed outside.
        t.link("sys/bus/pci/devices", "/sys/bus/pci/devices");
        t.link("sys/class/net", "../../../../../../../sys/class/net");
        t.link("proc/cpuinfo", "/proc/cpuinfo");
        t.link("proc/meminfo", "/../../proc/meminfo");
        t.link("etc/os-release", "/etc/os-release");
        t.link("usr/lib/os-release", "/usr/lib/os-release");
        t.link("sys/block", "/sys/block");
        // Inside the tree an absolute link is the tree's own path.
        t.file("sys/devices/platform/serial8250/tty/ttyS0/type", "4\n");
        // Absolute targets that exist inside the tree resolve to those entries.
        t.link("sys/class/tty/ttyS0", "/sys/devices/platform/serial8250/tty/ttyS0");
        t.link("sys/devices/platform/serial8250/tty/ttyS0/device", "/sys/devices/platform/serial8250");
        // The driver's target is not in the tree, yet linkEnd still gives its path, as the tree
        // names it.
        t.link("sys/devices/platform/serial8250/driver", "/sys/bus/platform/drivers/serial8250");

        TreeReader r(t.dir.path(), resolution);
        if (std::string(mode) == "checking") r.checkEntries(::geteuid());
        EXPECT_EQ(r.list("/sys/bus/pci/devices"), std::vector<std::string>{});
        // The self-pointing link fails with ELOOP and lists nothing.
        EXPECT_EQ(r.errorOf("/sys/bus/pci/devices"), ELOOP);
        EXPECT_EQ(r.list("/sys/class/net"), std::vector<std::string>{});
        EXPECT_EQ(r.read("/proc/cpuinfo"), std::nullopt);
        EXPECT_EQ(r.read("/proc/meminfo"), std::nullopt);
        EXPECT_FALSE(r.exists("/sys/block/vda"));
        EXPECT_EQ(r.link("/sys/block/vda/device"), std::nullopt);
        EXPECT_EQ(r.resolve("/sys/class/tty/ttyS0/device"), "/sys/devices/platform/serial8250");
        EXPECT_EQ(r.line("/sys/class/tty/ttyS0/type"), "4");
        // Resolution passes through two links: ttyS0 into the serial8250 device, then that
        // device's driver link.
        EXPECT_EQ(r.linkEnd("/sys/class/tty/ttyS0/device/driver"), "/sys/bus/platform/drivers/serial8250");
        // real gives the host path inside the temporary folder, not the tree path.
        EXPECT_EQ(r.real("/sys/class/tty/ttyS0/type"), t.dir / "sys/devices/platform/serial8250/tty/ttyS0/type");

        auto names = noNames();
        Collection c = collect(r, *names, LiveCatalogue{}, true);
        std::vector<std::string> types;
        for (const auto* d : c.machine.allDevices()) types.push_back(d->type);
        // Memory and OperatingSystem appear even though meminfo and os-release are loops; the
        // OperatingSystem name then falls back to "Linux".
        EXPECT_EQ(types, (std::vector<std::string>{"System", "Memory", "SerialPort", "OperatingSystem"}));
        EXPECT_EQ(find(c, "OperatingSystem")->name.get("en"), "Linux");
        // No gap may name a PCI device, which would only come from the host's own bus list.
        for (const auto& g : c.gaps) EXPECT_EQ(g.path.find("/sys/bus/pci/devices/0000"), std::string::npos) << g.path;
        EXPECT_EQ(r.fault(), std::nullopt);
    }
    ::umask(mask);
}

// A reader that checks entries (a captured tree read as root) examines what each read goes
// through: the folders from the root down, those a link leads into, the links and the file. The
// first entry another user could change is the fault, and from then on nothing more is read;
// what no read goes through is not looked at.
TEST(TreeEdgeCases, ACheckingReaderRefusesTheFirstEntryAnotherUserCouldChange) {
    const mode_t mask = ::umask(022);
    const std::string scsi = "sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0/0:0:0:0";
    // Changing an owner with lchown needs root. Without root, the owner cases are skipped, and the
    // empty notOwner message is never used.
    const bool root = ::geteuid() == 0;
    const std::string notOwner = root ? "\" is owned by user 65534, not by root" : "";
    struct Case {
        const char* name;
        std::string change;  // the entry changed, below the tree
        std::function<void(const fs::path&)> how;
        std::string fault;   // its fault, after the entry's path; "" for none
        bool rootOnly = false;
    };
    // Returns a step that sets the given mode on the entry.
    auto mode = [](mode_t m) { return [m](const fs::path& p) { ::chmod(p.c_str(), m); }; };
    // lchown changes the owner of a link itself, not of its target. The result is deliberately
    // discarded.
    auto owner = [](const fs::path& p) { (void)!::lchown(p.c_str(), 65534, 65534); };
    // A sticky folder that others can write is not a fault. Neither is a writable entry that no
    // read passes through.
    const Case cases[] = {
        {"a file others can write", scsi + "/model", mode(0666), "\" is writable by group or others"},
        {"a folder on the way down", "sys/block", mode(0775), "\" is a folder writable by group or others"},
        {"a folder a link leads into", "sys/devices/pci0000:00/0000:00:1f.2/ata1", mode(0770),
         "\" is a folder writable by group or others"},
        {"a sticky folder others can write", "sys/block", mode(01777), ""},
        {"an entry no read goes through", "sys/devices/unread", [](const fs::path& p) { vntrtest::writeFile(p, "x"); ::chmod(p.c_str(), 0666); }, ""},
        {"another user's link", "sys/block/sda", owner, notOwner, true},
        {"another user's file", scsi + "/block/sda/size", owner, notOwner, true},
        // A node that cannot be opened for reading is still examined.
        {"another user's socket where a file is read", scsi + "/block/sda/size",
         [&](const fs::path& p) {
             // The size file is replaced by a socket owned by another user. It cannot be opened as
             // a file, yet the reader still inspects its owner.
             fs::remove(p);
             ::mknod(p.c_str(), S_IFSOCK | 0644, 0);
             owner(p);
         },
         notOwner, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && !root) continue;
        Tree t;
        t.disk("sda", "0:0:0:0", "S1");
        t.file("proc/cpuinfo", "processor\t: 0\n");
        c.how(t.dir / c.change);
        TreeReader r(t.dir.path());
        r.checkEntries(::geteuid());
        // The model is read through the sda link and its device link, so the walk passes the links
        // and the folders they lead into.
        const auto model = r.line("/sys/block/sda/device/model");
        const auto size = r.number("/sys/block/sda/size");
        if (c.fault.empty()) {
            EXPECT_EQ(r.fault(), std::nullopt);
            EXPECT_EQ(model, "Disk Model");
            EXPECT_EQ(size, 2048u);
            continue;
        }
        // The fault names the changed entry by its canonical host path in quotes, followed by the
        // reason.
        EXPECT_EQ(r.fault(), "\"" + (fs::canonical(t.dir.path()) / c.change).string() + c.fault);
        // At least one of the two reads was refused; which one depends on where the changed entry
        // lies.
        EXPECT_TRUE(!model || !size);
        // Nothing is read after the fault, not even what is fine.
        EXPECT_EQ(r.read("/proc/cpuinfo"), std::nullopt);
        // After a fault every read is refused with EACCES and every listing is empty, even for
        // entries that are fine.
        EXPECT_EQ(r.errorOf("/proc/cpuinfo"), EACCES);
        EXPECT_EQ(r.list("/proc"), std::vector<std::string>{});
    }
    ::umask(mask);
}

TEST(TreeEdgeCases, TheReaderStaysInsideItsRoot) {
    Tree t;
    t.file("sys/x/real", "inside\n");
    t.link("sys/class/a", "../x");
    // The climb stops at the tree's root, so it names the tree's /etc, which does not exist.
    t.link("sys/class/up", "../../../../../../../../etc");
    TreeReader r(t.dir.path());
    EXPECT_EQ(r.resolve("/sys/class/a/real"), "/sys/x/real");
    EXPECT_EQ(r.line("/sys/class/a/real"), "inside");
    // A link above the root resolves at the root: /etc of the tree, which is not there.
    EXPECT_EQ(r.resolve("/sys/class/up/passwd"), std::nullopt);
    EXPECT_EQ(r.read("/sys/class/up/passwd"), std::nullopt);
    // Refusing a folder refuses everything below it with EACCES.
    r.refuse("/sys/x");
    EXPECT_EQ(r.line("/sys/x/real"), std::nullopt);
    EXPECT_EQ(r.errorOf("/sys/x/real"), EACCES);
}

// Paths already normal come back as they are; every other shape is taken apart.
TEST(TreeEdgeCases, NormalisingKeepsOnlyTheNamesOfAPath) {
    // ".b", "..b", "..." and "c." are ordinary names and stay. A ".." at the root stays at the
    // root, and an empty path becomes "/".
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},          {"", "/"},           {"/a/b", "/a/b"},     {"/a/b/", "/a/b"},     {"a//b", "/a/b"},
        {"/a/./b", "/a/b"},  {"/a/../b", "/b"},   {"/a/.b", "/a/.b"},   {"/a/..b", "/a/..b"}, {"/a/b/.", "/a/b"},
        {"/a/b/..", "/a"},   {"/..", "/"},        {"/...", "/..."},     {"//", "/"},          {"/a/b/c.", "/a/b/c."},
    };
    for (const auto& [path, normal] : cases) EXPECT_EQ(TreeReader::normalise(path), normal) << path;
}

TEST(TreeEdgeCases, DmiParserSurvivesEveryCut) {
    std::string table = dmiWithOneModule();
    // Every prefix from empty to the whole table is parsed, the whole table included. None may
    // yield more than the one module.
    for (size_t n = 0; n <= table.size(); ++n) {
        std::string fault;
        auto modules = parseMemoryModules(std::string_view(table).substr(0, n), &fault);
        EXPECT_LE(modules.size(), 1u);
    }
}

TEST(TreeEdgeCases, EdidParserSurvivesEveryCutAndReadsTheDescriptors) {
    std::string block = edidBlock();
    // Every length short of 128 bytes fails and leaves a fault message; the full block is not
    // among them.
    for (size_t n = 0; n < block.size(); ++n) {
        std::string fault;
        EXPECT_EQ(parseEdid(std::string_view(block).substr(0, n), &fault), std::nullopt);
        EXPECT_FALSE(fault.empty());
    }
    // A name and a serial number descriptor, a timing with its size in millimetres.
    std::string named = block;
    // This 18-byte timing descriptor goes at offset 54, with two text descriptors after it at 72
    // and 90. Its size in millimetres gives the 23.8 inches expected below, not the 15.3 from the
    // base block's centimetres.
    const char timing[18] = {0x02, 0x3A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0F, 0x28, 0x21, 0, 0, 0};
    named.replace(54, 18, timing, 18);
    // The name ends at the newline, and the padding spaces after it are not part of it.
    named.replace(72, 18, std::string("\0\0\0\xFC\0Wide One\n    ", 18));
    named.replace(90, 18, std::string("\0\0\0\xFF\0SN-\x01\x7F""42\n      ", 18));
    // The descriptors change the byte sum, so the checksum is computed again.
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) sum += static_cast<uint8_t>(named[i]);
    named[127] = static_cast<char>((256 - sum % 256) % 256);
    std::string fault;
    auto m = parseEdid(named, &fault);
    ASSERT_TRUE(m) << fault;
    EXPECT_EQ(m->manufacturer, "ABC");
    EXPECT_EQ(m->productCode, 0x1234);
    EXPECT_EQ(m->name, "Wide One");
    EXPECT_EQ(m->serialText, "SN-42");  // bytes outside printable ASCII dropped
    EXPECT_DOUBLE_EQ(m->diagonalInches, 23.8);
}

// The parser skips comments, a "\t\t" interface line and an id that is not hex, and drops a
// trailing \r. It stops at the first section line ("C "), so "abcd" after it is never read.
TEST(TreeEdgeCases, UsbIdsGiveVendorsAndDevicesUpToTheFirstOtherSection) {
    auto entries = parseUsbIds(
        "# comment\n"
        "046d  Logitech, Inc.\n"
        "\tc077  Mouse\r\n"
        "\t\t00  interface\n"
        "\tzz12  not hex\n"
        "1d6b  Linux Foundation\n"
        "\t0002  2.0 root hub\n"
        "\n"
        "C 00  (Defined at Interface level)\n"
        "\t01  Audio\n"
        "abcd  after the vendors\n");
    // A vendor's key is its id shifted 16 bits, so 0x046d becomes 0x046D0000. A device's key also
    // sets bit 32 and adds the device id, so c077 becomes 0x1046DC077.
    std::vector<std::pair<uint64_t, std::string>> expected = {
        {0x046dull << 16, "Logitech, Inc."},
        {(1ull << 32) | (0x046dull << 16) | 0xc077, "Mouse"},
        {0x1d6bull << 16, "Linux Foundation"},
        {(1ull << 32) | (0x1d6bull << 16) | 0x0002, "2.0 root hub"}};
    EXPECT_EQ(entries, expected);
    // Through the lookup; a missing file gives no names and no failure.
    vntrtest::TempDir dir;
    vntrtest::writeFile(dir / "usb.ids", "046d  Logitech, Inc.\n\tc077  Mouse\n");
    // The PCI file is missing while the USB file exists. USB names still resolve, and an unlisted
    // device gives nullopt.
    auto names = idsLookup(dir / "none.ids", dir / "usb.ids");
    EXPECT_EQ(names->usbVendor(0x046d), "Logitech, Inc.");
    EXPECT_EQ(names->usbDevice(0x046d, 0xc077), "Mouse");
    EXPECT_EQ(names->usbDevice(0x046d, 0xc078), std::nullopt);
    // With both files missing, the lookup is still created and simply gives no names.
    EXPECT_EQ(idsLookup(dir / "none.ids", dir / "none.ids")->usbVendor(0x046d), std::nullopt);
}

}  // namespace
