// The collector on a captured tree: its listing in the fixture format equals a golden file, with
// the names of a small ids file and, without one, the numeric ids; the fixture reader reads the
// listing back to the same description.

#include <gtest/gtest.h>

#include <set>

#include "Collector.h"
#include "FixtureReader.h"
#include "FixtureWriter.h"
#include "TestFiles.h"

namespace {

using namespace vntr::live;
namespace fs = std::filesystem;

fs::path data() { return vntrtest::sourceDir() / "platform/live/tests/data"; }

// The installation's catalogue, with both module programs installed.
LiveCatalogue catalogueWithModules(const vntrtest::TempDir& modules) {
    vntrtest::writeFile(modules / "vntr2d3dvideo/vntr2d3dvideo", "");
    vntrtest::writeFile(modules / "vntrdvdramdrive/vntrdvdramdrive", "");
    return readCatalogue(vntrtest::installTree() / "Configuration/live-machine.xml", modules.path());
}

TEST(CapturedTree, ListingEqualsItsGoldenFileAndReadsBack) {
    vntrtest::TempDir modules;
    auto catalogue = catalogueWithModules(modules);
    struct Case {
        const char* golden;
        std::unique_ptr<NameLookup> names;
    };
    Case cases[] = {{"platform/live/tests/golden/captured-names.xml", idsLookup(data() / "small-pci.ids", data() / "small-usb.ids")},
                    {"platform/live/tests/golden/captured-numeric.xml", idsLookup(data() / "no-such.ids", data() / "no-such.ids")}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.golden);
        TreeReader reader(data() / "captured");
        Collection collection = collect(reader, *c.names, catalogue, true);
        std::string xml = writeFixture(collection.machine);
        EXPECT_EQ(vntrtest::compareWithGolden(xml, c.golden), "");
        for (const auto& g : collection.gaps) ADD_FAILURE() << g.path << ": " << g.reason;
        EXPECT_EQ(writeFixture(vntr::machine::readFixtureText(xml, "captured.xml")), xml);
    }
}

TEST(CapturedTree, WithoutDetailsTheRawTablesAreNotRead) {
    vntrtest::TempDir modules;
    auto catalogue = catalogueWithModules(modules);
    TreeReader reader(data() / "captured");
    reader.refuse("/sys/firmware/dmi/tables/DMI");
    auto names = noNames();
    Collection c = collect(reader, *names, catalogue, false);
    EXPECT_TRUE(c.gaps.empty());
    // Neither memory modules nor monitors (EDID) nor sensors: the slow reads.
    const std::set<std::string> slow = {"MemoryChip", "Monitor", "TempSensor", "VoltSensor"};
    for (const auto* d : c.machine.allDevices()) EXPECT_EQ(slow.count(d->type), 0u) << d->type;
    // The same guids as a detailed enumeration for every device both list.
    Collection detailed = collect(TreeReader(data() / "captured"), *names, catalogue, true);
    std::vector<std::string> a, b;
    for (const auto* d : c.machine.allDevices()) a.push_back(d->guid);
    for (const auto* d : detailed.machine.allDevices())
        if (slow.count(d->type) == 0) b.push_back(d->guid);
    EXPECT_EQ(a, b);
}

TEST(CapturedTree, ModulesThatAreNotInstalledAreNotOffered) {
    vntrtest::TempDir empty;
    auto catalogue = readCatalogue(vntrtest::installTree() / "Configuration/live-machine.xml", empty.path());
    auto names = noNames();
    Collection c = collect(TreeReader(data() / "captured"), *names, catalogue, true);
    for (const auto& m : c.machine.modules) {
        EXPECT_NE(m.guid, "vntr2d3dvideo");
        EXPECT_NE(m.guid, "vntrdvdramdrive");
    }
    for (const auto& t : c.machine.tests) EXPECT_FALSE(t.builtin.empty()) << t.key;
    for (const auto* d : c.machine.allDevices())
        if (d->type == "VideoCard") { EXPECT_TRUE(d->tests.empty()); }
}

}  // namespace
