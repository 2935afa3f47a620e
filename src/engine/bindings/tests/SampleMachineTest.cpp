// The bundled sample machine, printed through the binding alone and compared with a golden file.

#include <functional>
#include <set>
#include <sstream>

#include "Device.h"
#include "DeviceCapability.h"
#include "DeviceProperty.h"
#include "Module.h"
#include "OmrelTestSupport.h"
#include "PropertyCategory.h"
#include "Test.h"
#include "Value.h"
#include "Version.h"

using namespace vntrinc;
using namespace vntrinc::omrelbind;

namespace {

// Pairs a category's printed name with the function that returns that category.
struct Category {
    const char* name;
    std::shared_ptr<PropertyCategory> (*get)();
};
// Built from the category definition list, with one entry per VNTR_PROPERTY_CATEGORY(n) and the
// name stringized. The list's order fixes the order of the property sections in the golden file.
const Category CATEGORIES[] = {
#define VNTR_PROPERTY_CATEGORY(n) {#n, &PropertyCategory::n},
#include "vntr/property_categories.def"
};

// Empty fields print as "-", so a missing value still shows up as a line in the golden file.
std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

// Prints one device's fields, modules, tests, properties by category and child guids. Each of
// these walks uses the device's own first/next state.
void printDevice(std::ostream& out, const std::shared_ptr<Device>& d) {
    out << d->guid() << " " << d->name() << "\n";
    out << "  description: " << orDash(d->description()) << "\n";
    out << "  type: " << d->deviceType()->toString() << "\n";
    out << "  capabilities: " << d->capabilities()->toString() << "\n";
    out << "  hwLocator: " << orDash(d->hwLocator()) << "\n";
    out << "  osLocator: " << orDash(d->osLocator()) << "\n";
    auto parent = d->parent();
    // The tree's root has no parent and prints "-".
    out << "  parent: " << (parent ? parent->guid() : "-") << "\n";
    out << "  modules:";
    for (auto m = d->firstModule(); m; m = d->nextModule()) out << " " << m->guid();
    out << "\n";
    for (auto t = d->firstTest(); t; t = d->nextTest())
        out << "  test: " << t->guid() << " " << t->localizedName() << " (" << t->module()->guid() << ")\n";
    for (const auto& c : CATEGORIES) {
        // ALL is skipped so that each property appears only under its own named category.
        if (std::string(c.name) == "ALL") continue;
        auto p = d->firstProperty(c.get());
        // A category with no properties on this device prints no heading at all.
        if (!p) continue;
        out << "  properties " << c.name << ":\n";
        for (; p; p = d->nextProperty())
            out << "    " << p->key() << " \"" << p->localizedName() << "\" = " << p->value()->toString() << "\n";
    }
    // Children are listed only by guid; their details come from their own printDevice call.
    for (auto c = d->firstChild(); c; c = d->nextChild()) out << "  child: " << c->guid() << "\n";
}

// Each recursion level passes depth + 1 to the device's toString.
void printTree(std::ostream& out, const std::shared_ptr<Device>& d, int depth) {
    out << d->toString(depth, false) << "\n";
    // A walk keeps its place in the device: collect the children before descending.
    std::vector<std::shared_ptr<Device>> children;
    for (auto c = d->firstChild(); c; c = d->nextChild()) children.push_back(c);
    for (const auto& c : children) printTree(out, c, depth + 1);
}

// Walks the module-level list of modules, and within each module its tests and the devices each
// test covers.
void printModulesAndTests(std::ostream& out) {
    for (auto m = firstModule(); m; m = nextModule()) {
        // Any type other than Module::SYSINFO prints as DIAG.
        out << m->guid() << " \"" << m->localizedName() << "\" version " << m->version()->toString() << " type "
            << (m->type() == Module::SYSINFO() ? "SYSINFO" : "DIAG") << " supports " << m->supportedCapabilities()->toString()
            << "\n";
        // An empty description prints no line, unlike a test's description, which always prints.
        if (!m->localizedDescription().empty()) out << "  description: " << m->localizedDescription() << "\n";
        for (auto t = m->firstTest(); t; t = m->nextTest()) {
            out << "  test " << t->guid() << " key " << t->keyInModule() << ": " << t->localizedName() << "\n";
            out << "    " << t->localizedDescription() << "\n";
            out << "    supports " << t->deviceCapabilitiesSupported()->toString()
                << (t->isInteractive() ? ", interactive" : "") << (t->isDestructive() ? ", destructive" : "") << "\n";
            out << "    devices:";
            for (auto d = t->firstDevice(); d; d = t->nextDevice()) out << " " << d->guid();
            out << "\n";
        }
        // Only the number of devices a module serves goes to the output, not their guids.
        int served = 0;
        for (auto d = m->firstDevice(); d; d = m->nextDevice()) ++served;
        out << "  devices served: " << served << "\n";
    }
}

// Builds the whole golden text in four sections: devices in walk order, the device tree from the
// first System device, then modules and tests in English and again in German.
std::string printMachine() {
    std::ostringstream out;
    out << "== Devices, in the engine's order ==\n";
    std::vector<std::shared_ptr<Device>> devices;
    // The device walk is collected in full before any device is printed.
    for (auto d = firstDeviceEx(); d; d = nextDevice()) devices.push_back(d);
    for (const auto& d : devices) printDevice(out, d);
    out << "\n== Device tree ==\n";
    printTree(out, firstDevice(DeviceCapability::System()), 0);
    out << "\n== Modules and tests ==\n";
    printModulesAndTests(out);
    // Switches the locale so the second pass prints localized names and descriptions; the
    // following line returns to English with an empty customer.
    setLocaleAndCustomer(Locale("de", "DE"), "");
    out << "\n== Modules and tests in German ==\n";
    printModulesAndTests(out);
    setLocaleAndCustomer(Locale("en"), "");
    return out.str();
}

// Named, since the installation itself reads the live machine.
class SampleMachine : public omreltest::EngineTest {
protected:
    // Points VNTR_MACHINE at the bundled sample before the base SetUp loads the engine and takes
    // its live-object baseline.
    void SetUp() override {
        ::setenv("VNTR_MACHINE", (vntrtest::installTree() / "Machines/sample-machine.xml").c_str(), 1);
        omreltest::EngineTest::SetUp();
    }
};

}  // namespace

TEST_F(SampleMachine, PrintsAsTheGoldenFile) {
    // Enumerates every capability with details, and the comparison returns an empty string when
    // the printout matches the golden file.
    enumerate();
    std::string diff = vntrtest::compareWithGolden(printMachine(), "src/engine/bindings/tests/golden/sample-machine.txt");
    EXPECT_EQ(diff, "");
}

// The sample machine has what every page and mode needs.
TEST_F(SampleMachine, HasADeviceOfEveryKindThePagesLookFor) {
    enumerate();
    // Each listed capability must have at least one device on the sample machine.
    for (auto type : {DeviceCapability::System(), DeviceCapability::SystemBoard(), DeviceCapability::Chassis(),
                      DeviceCapability::Firmware(), DeviceCapability::MemoryChip(), DeviceCapability::OperatingSystem(),
                      DeviceCapability::DrivePartition(), DeviceCapability::USBController(), DeviceCapability::SoundCard(),
                      DeviceCapability::VideoCard(), DeviceCapability::DVDRAM(), DeviceCapability::HardDrive(),
                      DeviceCapability::Modem(), DeviceCapability::NetworkCard(), DeviceCapability::SerialPort()})
        EXPECT_TRUE(firstDevice(type)) << type->toString();

    std::set<std::string> modules;
    // Gathers every module guid so each module the pages need can be checked by name.
    for (auto m = firstModule(); m; m = nextModule()) modules.insert(m->guid());
    for (const char* m : {"vntrsound", "vntrwav", "vntrmicrophone", "vntr2d3dvideo", "vntravi", "vntrpciexpress", "vntrsmart"})
        EXPECT_TRUE(modules.count(m)) << m;

    // The system-information devices have no tests; the root of the tree is the system.
    for (auto type : {DeviceCapability::System(), DeviceCapability::Chassis(), DeviceCapability::MemoryChip()})
        EXPECT_FALSE(firstDevice(type)->firstTest()) << type->toString();
    // The System device must be the root of the tree, with no parent.
    EXPECT_FALSE(firstDevice(DeviceCapability::System())->parent());
}
