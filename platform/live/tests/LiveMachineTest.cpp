// The live machine this test runs on: what a user diagnosing their own PC sees.

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "Collector.h"
#include "FixtureReader.h"
#include "FixtureWriter.h"
#include "TestFiles.h"

namespace {

using namespace vntr::live;

// Reads the installed catalogue with the installation's own Modules folder as the module
// directory, so the modules it offers are the ones actually installed there.
LiveCatalogue catalogue() {
    auto install = vntrtest::installTree();
    return readCatalogue(install / "Configuration/live-machine.xml", install / "Modules");
}

// Collects the devices of one type in the order allDevices lists them. The pointers point into m
// and stay valid only as long as m does.
std::vector<const vntr::machine::DeviceDescription*> ofType(const vntr::machine::MachineDescription& m, const std::string& type) {
    std::vector<const vntr::machine::DeviceDescription*> out;
    for (const auto* d : m.allDevices())
        if (d->type == type) out.push_back(d);
    return out;
}

// Reads the running machine from "/" with the system's name lookup, so the names come from
// whatever the host provides. Exactly one Memory device is expected, while there may be several
// processors.
TEST(LiveMachine, DetailedEnumerationFindsProcessorMemoryAndADiskWithNames) {
    TreeReader reader("/");
    Collection c = collect(reader, systemLookup(), catalogue(), true);
    auto cpus = ofType(c.machine, "CPU");
    ASSERT_FALSE(cpus.empty());
    EXPECT_FALSE(cpus[0]->name.get("en").empty());
    auto memory = ofType(c.machine, "Memory");
    ASSERT_EQ(memory.size(), 1u);
    EXPECT_NE(memory[0]->name.get("en"), "");
    auto disks = ofType(c.machine, "HardDrive");
    // The skip comes after the processor and memory checks, so any failures there are already
    // recorded; the guid checks below run only on a machine with a disk.
    if (disks.empty()) GTEST_SKIP() << "this machine has no hard drive with a device behind it";
    EXPECT_FALSE(disks[0]->name.get("en").empty());
    // Every device's guid is unique and well formed.
    std::set<std::string> guids;
    for (const auto* d : c.machine.allDevices()) {
        // A well-formed guid is 38 characters long here; any other length is reported together
        // with the guid itself.
        EXPECT_EQ(d->guid.size(), 38u) << d->guid;
        // insert(...).second is false when the guid is already in the set, which flags a duplicate
        // and names the device that repeats it.
        EXPECT_TRUE(guids.insert(d->guid).second) << d->guid << " " << d->name.get("en");
    }
}

// The same reader serves a detailed and a quick enumeration. The two lists are compared element by
// element, so both must hold the same devices in the same order.
TEST(LiveMachine, TwoEnumerationsGiveTheSameGuids) {
    TreeReader reader("/");
    auto a = collect(reader, systemLookup(), catalogue(), true);
    auto b = collect(reader, systemLookup(), catalogue(), false);
    std::vector<std::string> ga, gb;
    for (const auto* d : a.machine.allDevices()) ga.push_back(d->guid);
    for (const auto* d : b.machine.allDevices()) gb.push_back(d->guid);
    EXPECT_EQ(ga, gb);
}

}  // namespace

namespace {
TEST(LiveMachine, ItsListingReadsBackAsAFixture) {
    TreeReader reader("/");
    auto c = collect(reader, vntr::live::systemLookup(), catalogue(), true);
    std::string xml = writeFixture(c.machine);
    // When VNTR_LIVE_LISTING is set, the listing is also written to that path, so the host's own
    // listing can be kept and inspected.
    if (const char* keep = std::getenv("VNTR_LIVE_LISTING")) vntrtest::writeFile(keep, xml);
    auto back = vntr::machine::readFixtureText(xml, "live.xml");
    EXPECT_EQ(writeFixture(back), xml);
}
}  // namespace

#include <grp.h>
#include <sys/wait.h>

#include "BuiltinTests.h"
#include "ScriptValues.h"

namespace {

// As an unprivileged user: the enumeration still succeeds (root-only properties left out, with a
// gap each) and the surface scan of a disk ends INSUFFICIENTPRIVILEGE.
TEST(LiveMachine, AnUnprivilegedUserGetsTheEnumerationAndARefusedScan) {
    // Changing to another user and group with setresuid and setresgid needs root, so an
    // unprivileged run has nothing to drop from.
    if (::geteuid() != 0) GTEST_SKIP() << "dropping privileges needs root to start with";
    TreeReader reader("/");
    // The enumeration as root is done only to find a disk. The loop keeps the osLocator of the
    // last HardDrive in the list.
    auto asRoot = collect(reader, systemLookup(), catalogue(), true);
    std::string disk;
    for (const auto* d : asRoot.machine.allDevices())
        if (d->type == "HardDrive") disk = d->osLocator;
    // The privileges are dropped in a forked child so the test process itself stays root. The
    // child reports through its exit status, whose codes are listed at the final EXPECT_EQ.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Supplementary groups are cleared and the group is changed before the user, because once
        // the user id is no longer root, the group ids can no longer be changed.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(10);
        // The child builds its own reader and catalogue, so nothing it reads comes from the
        // enumeration done as root.
        auto c = collect(TreeReader("/"), systemLookup(), catalogue(), true);
        bool cpu = false;
        for (const auto* d : c.machine.allDevices()) cpu = cpu || d->type == "CPU";
        if (!cpu) ::_exit(11);
        // Root-only DMI files that exist are gaps now, never values.
        for (const auto* d : c.machine.allDevices())
            if (d->type == "System")
                for (const auto& p : d->properties)
                    if (p.key == "UUID" && ::access("/sys/class/dmi/id/product_uuid", R_OK) != 0) ::_exit(12);
        // A scan is attempted only when the root enumeration found a disk. Its device description
        // carries nothing but the osLocator.
        if (!disk.empty()) {
            // A host that never asks to stop and ignores every percentage, progress text and
            // event; only the result of the test matters here.
            struct Host : TestHost {
                bool stopRequested() override { return false; }
                void percent(int32_t) override {}
                void progress(const std::string&) override {}
                void event(int32_t, const std::string&) override {}
            } host;
            vntr::machine::DeviceDescription d;
            d.osLocator = disk;
            // The disk test runs with no arguments and must end RESULT_INSUFFICIENTPRIVILEGE. Any
            // other result exits with 13.
            if (runBuiltinTest("vntrdisk/DiskLinearReadTest", d, {}, host) != vntr::engine::RESULT_INSUFFICIENTPRIVILEGE) ::_exit(13);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that died from a signal has no exit code to read, so the test stops here before
    // reading WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 cannot drop privileges, 11 no processor, 12 a root-only value, 13 the scan was not refused";
    // The skip comes only after the child's result is checked, so a missing disk still lets the
    // enumeration part count.
    if (disk.empty()) GTEST_SKIP() << "no hard drive here to scan";
}

}  // namespace
