// The collector on small trees: odd content, refused paths and link loops leave that item out
// (with a note where something could not be read) and never stop the enumeration.

#include <gtest/gtest.h>

#include <functional>

#include "Collector.h"
#include "DmiTables.h"
#include "TestFiles.h"

namespace {

using namespace vntr::live;
namespace fs = std::filesystem;

struct Tree {
    vntrtest::TempDir dir;
    void file(const std::string& p, const std::string& v) { vntrtest::writeFile(dir / p, v); }
    void link(const std::string& p, const std::string& target) {
        fs::create_directories((dir / p).parent_path());
        fs::create_symlink(target, dir / p);
    }
    // A disk sda below a SATA host: the device link, size and a model.
    void disk(const std::string& name, const std::string& scsi, const std::string& serial) {
        std::string dev = "sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0/" + scsi;
        file(dev + "/model", "Disk Model\n");
        if (!serial.empty()) file(dev + "/serial", serial + "\n");
        file(dev + "/block/" + name + "/size", "2048\n");
        link(dev + "/block/" + name + "/device", "../../../" + scsi);
        link("sys/block/" + name, "../" + dev.substr(4) + "/block/" + name);
    }
};

const vntr::machine::DeviceDescription* find(const Collection& c, const std::string& type) {
    for (const auto* d : c.machine.allDevices())
        if (d->type == type) return d;
    return nullptr;
}
bool hasProperty(const vntr::machine::DeviceDescription* d, const std::string& key) {
    if (!d) return false;
    for (const auto& p : d->properties)
        if (p.key == key) return true;
    return false;
}
std::string gapsOf(const Collection& c) {
    std::string s;
    for (const auto& g : c.gaps) s += g.path + ": " + g.reason + "\n";
    return s;
}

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
             EXPECT_NE(find(c, "MemoryChip"), nullptr);
             EXPECT_EQ(gapsOf(c), "/sys/firmware/dmi/tables/DMI: unterminated string set\n");
         }},
        {"root-only DMI serial numbers refused",
         [](Tree& t, TreeReader& r) {
             t.file("sys/class/dmi/id/product_name", "Box\n");
             t.file("sys/class/dmi/id/product_serial", "S1\n");
             r.refuse("/sys/class/dmi/id/product_serial");
         },
         [](const Collection& c) {
             EXPECT_EQ(find(c, "System")->name.get("en"), "Box");
             EXPECT_FALSE(hasProperty(find(c, "System"), "SerialNumber"));
             EXPECT_EQ(gapsOf(c), "/sys/class/dmi/id/product_serial: Permission denied\n");
         }},
        {"cpuinfo without processors and a meminfo that does not parse",
         [](Tree& t, TreeReader&) {
             t.file("proc/cpuinfo", "garbage\n\nflags : sse\n");
             t.file("proc/meminfo", "MemTotal: lots kB\n" + std::string(200000, 'x'));
         },
         [](const Collection& c) {
             EXPECT_EQ(find(c, "CPU"), nullptr);
             ASSERT_NE(find(c, "Memory"), nullptr);
             EXPECT_FALSE(hasProperty(find(c, "Memory"), "TotalSize"));
         }},
        {"a device link in a loop and virtual block devices",
         [](Tree& t, TreeReader&) {
             t.link("sys/block/sdz", "sdz2");
             t.link("sys/block/sdz2", "sdz");
             t.file("sys/devices/virtual/block/loop0/size", "8\n");
             t.link("sys/block/loop0", "../devices/virtual/block/loop0");
             t.file("sys/devices/virtual/block/zram0/size", "8\n");
             t.link("sys/block/zram0", "../devices/virtual/block/zram0");
         },
         [](const Collection& c) { EXPECT_EQ(find(c, "HardDrive"), nullptr); }},
        {"a PCI function whose class does not parse, and virtual network interfaces",
         [](Tree& t, TreeReader&) {
             t.file("sys/devices/pci0000:00/0000:00:03.0/class", "zzz\n");
             t.file("sys/devices/pci0000:00/0000:00:03.0/vendor", "0x8086\n");
             t.file("sys/devices/pci0000:00/0000:00:03.0/device", "0x10d3\n");
             t.link("sys/bus/pci/devices/0000:00:03.0", "../../../devices/pci0000:00/0000:00:03.0");
             t.file("sys/devices/virtual/net/lo/address", "00:00:00:00:00:00\n");
             t.link("sys/class/net/lo", "../../devices/virtual/net/lo");
         },
         [](const Collection& c) {
             EXPECT_EQ(find(c, "NetworkCard"), nullptr);
             EXPECT_EQ(gapsOf(c), "/sys/bus/pci/devices/0000:00:03.0/: no readable class, vendor and device\n");
         }},
        {"two alike disks on different ports get different guids; a speed of -1 is no speed",
         [](Tree& t, TreeReader&) {
             t.disk("sda", "0:0:0:0", "");
             t.disk("sdb", "1:0:0:0", "");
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
    };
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

TEST(TreeEdgeCases, TheReaderStaysInsideItsRoot) {
    Tree t;
    t.file("sys/x/real", "inside\n");
    t.link("sys/class/a", "../x");
    t.link("sys/class/up", "../../../../../../../../etc");
    TreeReader r(t.dir.path());
    EXPECT_EQ(r.resolve("/sys/class/a/real"), "/sys/x/real");
    EXPECT_EQ(r.line("/sys/class/a/real"), "inside");
    // A link above the root resolves at the root: /etc of the tree, which is not there.
    EXPECT_EQ(r.resolve("/sys/class/up/passwd"), std::nullopt);
    EXPECT_EQ(r.read("/sys/class/up/passwd"), std::nullopt);
    r.refuse("/sys/x");
    EXPECT_EQ(r.line("/sys/x/real"), std::nullopt);
    EXPECT_EQ(r.errorOf("/sys/x/real"), EACCES);
}

TEST(TreeEdgeCases, DmiParserSurvivesEveryCut) {
    std::string table = dmiWithOneModule();
    for (size_t n = 0; n <= table.size(); ++n) {
        std::string fault;
        auto modules = parseMemoryModules(std::string_view(table).substr(0, n), &fault);
        EXPECT_LE(modules.size(), 1u);
    }
}

}  // namespace
