// The collector on crafted trees where a name or a number does not say what it seems to: a PCI
// folder that is no PCI address, a logical block size of 0, and the locators of devices on none of
// the buses that name most (a disk off PCI, a USB input device whose USB device is not found).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "Collector.h"
#include "NameLookup.h"
#include "TestFiles.h"

namespace {

using namespace vntr::live;
namespace fs = std::filesystem;

// Builds a sysfs- and procfs-like tree inside a temporary folder, with every path relative to that
// folder; the collector later reads it through TreeReader(tree.dir.path()).
struct CraftedTree {
    vntrtest::TempDir dir;
    void file(const std::string& p, const std::string& v) { vntrtest::writeFile(dir / p, v); }
    void link(const std::string& p, const std::string& target) {
        // create_symlink needs the link's parent folder to exist, so the folders are made first;
        // the target stays relative and is resolved from that parent folder.
        fs::create_directories((dir / p).parent_path());
        fs::create_symlink(target, dir / p);
    }
    // A PCI function's folder under the name given, linked from /sys/bus/pci/devices.
    void pciFunction(const std::string& name) {
        // Every function sits under the one root bus folder pci0000:00, whatever its own name says
        // its bus is.
        const std::string folder = "sys/devices/pci0000:00/" + name;
        // The same class, vendor and device values for every function; the first case finds these
        // functions under the type NetworkCard.
        file(folder + "/class", "0x020000\n");
        file(folder + "/vendor", "0x8086\n");
        file(folder + "/device", "0x10d3\n");
        // From sys/bus/pci/devices the three ".." steps reach sys, so "0000:00:03.0" resolves to
        // sys/devices/pci0000:00/0000:00:03.0.
        link("sys/bus/pci/devices/" + name, "../../../devices/pci0000:00/" + name);
    }
    // A disk below a device folder (relative to sys/devices), with its logical block size.
    void disk(const std::string& name, const std::string& deviceFolder, const std::string& blockSize) {
        const std::string dev = "sys/devices/" + deviceFolder;
        // The size is always 2048, so the cases differ only in the block size and the folder the
        // disk hangs from.
        file(dev + "/block/" + name + "/size", "2048\n");
        file(dev + "/block/" + name + "/queue/logical_block_size", blockSize + "\n");
        // Resolved from block/<name>, ".." is the block folder and "../.." is deviceFolder itself,
        // so the disk's device link points at the folder it was put under.
        link(dev + "/block/" + name + "/device", "../..");
        // Resolved from sys/block, ".." reaches sys, so sys/block/vda leads to
        // sys/devices/<deviceFolder>/block/vda.
        link("sys/block/" + name, "../devices/" + deviceFolder + "/block/" + name);
    }
};

// Keeps the order of allDevices(); the pointers stay valid only while the Collection lives.
std::vector<const vntr::machine::DeviceDescription*> ofType(const Collection& c, const std::string& type) {
    std::vector<const vntr::machine::DeviceDescription*> found;
    for (const auto* d : c.machine.allDevices())
        if (d->type == type) found.push_back(d);
    return found;
}

// Tells a missing property ("(none)") apart from one that is present with no values ("").
std::string valueOrNone(const vntr::machine::DeviceDescription* d, const std::string& key) {
    for (const auto& p : d->properties)
        if (p.key == key) return p.values.empty() ? "" : p.values.front();
    return "(none)";
}

// In name order.
std::string gapLines(const Collection& c) {
    std::vector<std::string> lines;
    // Each gap becomes "path: reason" with its own newline, so the whole set compares as one text.
    for (const auto& g : c.gaps) lines.push_back(g.path + ": " + g.reason + "\n");
    // The sort is byte-wise: "0000:00:03.0x" comes before "000:00:03.0" because at index 3 '0'
    // sorts before ':', and "0000:0g:03.0" comes after "0000:00:03.8" because 'g' sorts after '0'
    // at index 6.
    std::sort(lines.begin(), lines.end());
    std::string s;
    for (const auto& line : lines) s += line;
    return s;
}

}  // namespace

TEST(TreeLocators, NamesAndNumbersThatDoNotSayWhatTheySeem) {
    struct Case {
        const char* name;
        // make writes the tree; check judges what collect produced from it.
        std::function<void(CraftedTree&)> make;
        std::function<void(const Collection&)> check;
    };
    const Case cases[] = {
        {"PCI folders whose names are no PCI address",
         [](CraftedTree& t) {
             t.pciFunction("0000:00:03.0");
             // A five-digit domain must still be accepted as an address.
             t.pciFunction("10000:e1:00.7");  // a domain of five digits, as behind a volume controller
             // Rejected names: one with no colons at all, one with a trailing letter, one with
             // function 8, one with a three-digit domain and one with a non-hex 'g' in the bus.
             for (const char* name : {"extra", "0000:00:03.0x", "0000:00:03.8", "000:00:03.0", "0000:0g:03.0"})
                 t.pciFunction(name);
         },
         [](const Collection& c) {
             std::vector<std::string> locators;
             for (const auto* d : ofType(c, "NetworkCard")) locators.push_back(d->hwLocator);
             std::sort(locators.begin(), locators.end());
             // Only the two well-formed folders become cards, each with "pci:" before its folder
             // name.
             EXPECT_EQ(locators, (std::vector<std::string>{"pci:0000:00:03.0", "pci:10000:e1:00.7"}));
             // Each rejected folder is reported as a gap under its /sys/bus/pci/devices path,
             // which ends in a slash, and yields no device.
             EXPECT_EQ(gapLines(c),
                       "/sys/bus/pci/devices/0000:00:03.0x/: not a PCI address\n"
                       "/sys/bus/pci/devices/0000:00:03.8/: not a PCI address\n"
                       "/sys/bus/pci/devices/0000:0g:03.0/: not a PCI address\n"
                       "/sys/bus/pci/devices/000:00:03.0/: not a PCI address\n"
                       "/sys/bus/pci/devices/extra/: not a PCI address\n");
         }},
        {"a logical block size of 0 is no size",
         [](CraftedTree& t) {
             t.pciFunction("0000:00:04.0");
             // Both disks hang below the same PCI function; only their block sizes differ.
             t.disk("vda", "pci0000:00/0000:00:04.0/virtio1", "0");
             t.disk("vdb", "pci0000:00/0000:00:04.0/virtio2", "4096");
         },
         [](const Collection& c) {
             std::map<std::string, std::string> sizes;
             // Keyed by the OS locator, so the check does not depend on the order of the devices.
             for (const auto* d : ofType(c, "HardDrive")) sizes[d->osLocator] = valueOrNone(d, "LogicalBlockSize");
             // A block size of 0 leaves out the property entirely instead of reporting "0".
             EXPECT_EQ(sizes, (std::map<std::string, std::string>{{"/dev/vda", "(none)"}, {"/dev/vdb", "4096"}}));
         }},
        {"a disk off PCI, SCSI and USB",
         [](CraftedTree& t) { t.disk("mmcblk0", "platform/fe340000.mmc/mmc_host/mmc0/mmc0:0001", "512"); },
         [](const Collection& c) {
             auto disks = ofType(c, "HardDrive");
             ASSERT_EQ(disks.size(), 1u);
             // With no PCI, SCSI or USB ancestor, the locator falls back to "block:" plus the
             // disk's name.
             EXPECT_EQ(disks[0]->hwLocator, "block:mmcblk0");
             EXPECT_EQ(valueOrNone(disks[0], "LogicalBlockSize"), "512");
         }},
        {"a USB mouse whose USB device is not in the tree",
         [](CraftedTree& t) {
             // The Sysfs line points into devices/virtual, and the tree holds no USB device
             // folder, so only the Phys text can place the mouse.
             t.file("proc/bus/input/devices",
                    "I: Bus=0003 Vendor=046d Product=c077 Version=0111\nN: Name=\"Mouse\"\n"
                    "P: Phys=usb-0000:00:14.0-1/input0\nS: Sysfs=/devices/virtual/input/input9\n"
                    "H: Handlers=mouse0 event9\nB: KEY=1f0000 0 0 0 0\nB: REL=3\n\n");
         },
         [](const Collection& c) {
             auto mice = ofType(c, "Mouse");
             ASSERT_EQ(mice.size(), 1u);
             // The locator is "input:" plus the Phys text without its "/input0" part.
             EXPECT_EQ(mice[0]->hwLocator, "input:usb-0000:00:14.0-1");
         }},
    };
    // One catalogue is shared by every case; each case gets a fresh tree.
    LiveCatalogue catalogue;
    for (const Case& c : cases) {
        // Tags any failure inside check with the case's name.
        SCOPED_TRACE(c.name);
        CraftedTree tree;
        c.make(tree);
        // names is kept in a variable because collect receives *names.
        auto names = noNames();
        Collection collected = collect(TreeReader(tree.dir.path()), *names, catalogue, true);
        c.check(collected);
    }
}
