// Enumeration and the walks of the diagnostic engine, through the binding.

#include <atomic>
#include <thread>

#include "BindingExceptions.h"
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
using omreltest::MachineFile;
using omreltest::guidsOf;

namespace {

// Three devices nest under one System root. Each root property has a different mix of categories,
// each module has a capability, and modB fails its device enumeration. The tests below take their
// expected guids, keys and texts from here.
const char* const SMALL_MACHINE = R"(<machine name="small">
  <module guid="modA" name="Module A" version="1.2.3.b7" capabilities="HardDrive"/>
  <module guid="modB" name="Module B" version="2.0.0" capabilities="SoundCard" deviceEnumerationFailure="no bus"/>
  <test guid="T1" module="modA" key="k1" name="Test one"><name lang="de">Test eins</name></test>
  <test guid="T2" module="modB" key="k2" name="Test two"/>
  <device guid="D-root" type="System" name="Root">
    <property key="P1" categories="SysInfo|Tier1" value="one"><name lang="de">Eins</name></property>
    <property key="P2" categories="Key" type="UINT32" value="7"/>
    <property key="P3" categories="Tier2|Volatile" type="STRINGARRAY"><value>a</value><value>b</value></property>
    <device guid="D-disk1" type="HardDrive" name="Disk 1"><test ref="T1"/></device>
    <device guid="D-disk2" type="HardDrive" capabilities="HardDrive|SATA" name="Disk 2"><test ref="T1"/></device>
    <device guid="D-sound" type="SoundCard" name="Sound"><test ref="T2"/></device>
  </device>
</machine>)";

// Starts the walk with firstProperty for the category and follows nextProperty until it yields
// nothing, collecting keys in walk order. A null category is passed through unchanged.
std::vector<std::string> propertyKeys(const std::shared_ptr<Device>& d, const std::shared_ptr<PropertyCategory>& category) {
    std::vector<std::string> keys;
    for (auto p = d->firstProperty(category); p; p = d->nextProperty()) keys.push_back(p->key());
    return keys;
}

class EngineWalks : public omreltest::EngineTest {
protected:
    MachineFile machine{SMALL_MACHINE};
    // Returns the first device with the System capability, which in SMALL_MACHINE is D-root alone.
    std::shared_ptr<Device> root() { return firstDevice(DeviceCapability::System()); }
};

using Guids = std::vector<std::string>;

}  // namespace

TEST_F(EngineWalks, DeviceWalksGoInTreeOrderAndSelectByCapability) {
    enumerate();
    // Tree order puts the root before its children, and the children in file order.
    EXPECT_EQ(guidsOf(firstDeviceEx(), nextDevice), (Guids{"D-root", "D-disk1", "D-disk2", "D-sound"}));
    EXPECT_FALSE(nextDevice());  // stays at the end
    EXPECT_EQ(guidsOf(firstDevice(DeviceCapability::HardDrive()), nextDevice), (Guids{"D-disk1", "D-disk2"}));
    EXPECT_EQ(guidsOf(firstDevice(DeviceCapability::SATA()), nextDevice), (Guids{"D-disk2"}));
    omreltest::startCallLog();
    EXPECT_EQ(guidsOf(firstDevice(nullptr), nextDevice).size(), 4u);  // no set: every device
    // The call log shows that the null set reaches the engine as handle 0, the same value getCPtr
    // gives for an empty pointer.
    EXPECT_EQ(omreltest::callsOf(omreltest::takeCallLog(), "firstDevice"), Guids{"firstDevice(#0)"});
    EXPECT_FALSE(firstDevice(DeviceCapability::Modem()));
}

TEST_F(EngineWalks, PropertyWalksShowTheCategoriesAskedFor) {
    enumerate();
    auto d = root();
    struct Case {
        std::shared_ptr<PropertyCategory> category;
        Guids keys;
    } cases[] = {
        {PropertyCategory::SysInfo(), {"P1"}},
        {PropertyCategory::Key(), {"P2"}},
        {PropertyCategory::Tier1()->operatorOr(PropertyCategory::Tier2()), {"P1", "P3"}},
        {PropertyCategory::ALL(), {"P1", "P2", "P3"}},
        {nullptr, {"P1", "P2", "P3"}},
        {PropertyCategory::Profile(), {}},
    };
    // The cases show that a category selects the properties sharing a flag with it. Tier1|Tier2
    // picks P1 (SysInfo|Tier1) and P3 (Tier2|Volatile), null acts like ALL, and Profile matches
    // none.
    for (const auto& c : cases)
        EXPECT_EQ(propertyKeys(d, c.category), c.keys) << (c.category ? c.category->toString() : "no category");
    EXPECT_FALSE(d->nextProperty());  // after the last one

    EXPECT_EQ(d->property("P2")->value()->toString(), "7");
    // A STRINGARRAY value prints its items joined by ", ".
    EXPECT_EQ(d->property("P3")->value()->toString(), "a, b");
    EXPECT_TRUE(d->property("P2")->value()->operatorEquals(d->property("P2")->value()));
    EXPECT_TRUE(d->property("P2")->value()->operatorNotEquals(d->property("P1")->value()));
    // Property keys match case-sensitively, so "p2" finds nothing, although the reader refuses two
    // guids that differ only in case.
    EXPECT_FALSE(d->property("p2"));
}

TEST_F(EngineWalks, ObjectsWalkTheirChildrenTestsModulesAndDevices) {
    enumerate();
    auto r = root();
    // The lambda continues r's child walk. Children come in file order, and the parent of the
    // first child is the root again.
    EXPECT_EQ(guidsOf(r->firstChild(), [&] { return r->nextChild(); }), (Guids{"D-disk1", "D-disk2", "D-sound"}));
    EXPECT_FALSE(r->nextChild());
    EXPECT_EQ(r->firstChild()->parent()->guid(), "D-root");

    auto disk = firstDevice(DeviceCapability::HardDrive());
    EXPECT_FALSE(disk->firstChild());
    auto test = disk->firstTest();
    EXPECT_EQ(test->guid(), "T1");
    EXPECT_FALSE(disk->nextTest());
    // A test walks the devices that reference it: T1 is listed under both disks but not under the
    // sound card.
    EXPECT_EQ(guidsOf(test->firstDevice(), [&] { return test->nextDevice(); }), (Guids{"D-disk1", "D-disk2"}));
    EXPECT_EQ(test->module()->guid(), "modA");
    EXPECT_EQ(test->keyInModule(), "k1");
    EXPECT_EQ(disk->firstModule()->guid(), "modA");

    auto module = firstModule();
    EXPECT_EQ(module->version()->toString(), "1.2.3.b7");
    EXPECT_EQ(module->supportedCapabilities()->toString(), "HardDrive");
    EXPECT_EQ(guidsOf(module->firstTest(), [&] { return module->nextTest(); }), (Guids{"T1"}));
    EXPECT_EQ(guidsOf(module->firstDevice(), [&] { return module->nextDevice(); }), (Guids{"D-disk1", "D-disk2"}));
    // Modules follow file order, modA then modB. modB is still listed even though its device
    // enumeration failed.
    EXPECT_EQ(nextModule()->guid(), "modB");
    EXPECT_FALSE(nextModule());
}

TEST_F(EngineWalks, ContinuingAWalkThatNeverStartedIsAnEngineFailure) {
    enumerate();
    struct Case {
        const char* entry;
        std::function<void()> call;
    } cases[] = {
        {"nextDevice", [] { nextDevice(); }},
        {"nextModule", [] { nextModule(); }},
        {"Device_nextChild", [this] { root()->nextChild(); }},
        {"Device_nextProperty", [this] { root()->nextProperty(); }},
        {"Module_nextTest", [] { firstModule()->nextTest(); }},
    };
    // Each call continues a walk that no first call began. The engine refuses with the wrong-state
    // code, and the entry name has a class prefix (Device_, Module_) for object methods but not
    // for the free walks.
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.entry << " gave no failure";
        } catch (const EngineFailedException& e) {
            EXPECT_EQ(e.getMethodName(), c.entry);
            EXPECT_EQ(e.getReturnValue(), "fffffffb");  // wrong state
        }
    }
}

TEST_F(EngineWalks, TextsFollowTheEngineLanguage) {
    enumerate();
    // t1 is taken while German is set. After the switch to English at the end, the same proxy
    // gives the English name, so the text is chosen when localizedName is called.
    setLocaleAndCustomer(Locale("de", "DE"), "");
    auto r = root();
    EXPECT_EQ(r->property("P1")->localizedName(), "Eins");
    EXPECT_EQ(r->property("P2")->localizedName(), "P2");  // no name: the key
    auto t1 = firstDevice(DeviceCapability::HardDrive())->firstTest();
    EXPECT_EQ(t1->localizedName(), "Test eins");
    EXPECT_EQ(firstDevice(DeviceCapability::SoundCard())->firstTest()->localizedName(), "Test two");  // English fallback
    setLocaleAndCustomer(Locale("en"), "");
    EXPECT_EQ(t1->localizedName(), "Test one");
}

TEST_F(EngineWalks, WithoutDetailsOnlyIdentifyingPropertiesAreKept) {
    // Passing false leaves out details. P2, the only property in the Key category, is the only one
    // kept.
    enumerate(false);
    EXPECT_EQ(propertyKeys(root(), PropertyCategory::ALL()), (Guids{"P2"}));
}

TEST_F(EngineWalks, AnEmptyMachineHasNothingToWalk) {
    machine.rewrite("<machine/>");
    enumerate();
    EXPECT_FALSE(firstModule());
    EXPECT_FALSE(firstDeviceEx());
}

// With no enumeration there is no connection. Asking for data without enumerating again fails with
// the wrong-state code, while the walks just come back empty.
TEST_F(EngineWalks, BeforeAnyEnumerationWalksAreEmptyAndDataNeedsAConnection) {
    EXPECT_FALSE(firstDeviceEx());
    EXPECT_FALSE(firstModule());
    try {
        getEnumerationData(DeviceCapability::ALL(), false, true);
        GTEST_FAIL();
    } catch (const EngineFailedException& e) {
        EXPECT_EQ(e.getMethodName(), "getEnumerationData");
        EXPECT_EQ(e.getReturnValue(), "fffffffb");
    }
}

// Pages keep devices across a re-enumeration; stopping the engine ends them all.
TEST_F(EngineWalks, OldObjectsStayReadableUntilTheEngineStops) {
    enumerate();
    auto before = firstDevice(DeviceCapability::SoundCard());
    // The replacement has the same length (name="Sound" is 12 characters), so only the sound
    // card's name differs in the new file.
    machine.rewrite(std::string(SMALL_MACHINE).replace(std::string(SMALL_MACHINE).find("name=\"Sound\""), 12, "name=\"Audio\""));
    getEnumerationData(DeviceCapability::ALL(), true, true);

    auto after = firstDevice(DeviceCapability::SoundCard());
    // Re-enumerating gives the sound card a new handle. The old proxy still reads its old name and
    // its test.
    EXPECT_NE(Device::getCPtr(before), Device::getCPtr(after));
    EXPECT_EQ(after->name(), "Audio");
    EXPECT_EQ(before->name(), "Sound");
    EXPECT_EQ(before->firstTest()->guid(), "T2");

    stopEngine(".");
    for (const auto& stale : {before, after}) {
        try {
            stale->name();
            GTEST_FAIL() << "a device outlived the engine";
        } catch (const EngineFailedException& e) {
            EXPECT_EQ(e.getMethodName(), "Device_name");
            EXPECT_EQ(e.getReturnValue(), "fffffffe");  // bad handle
        }
    }
    enumerate();  // the next enumeration opens the connection again
    EXPECT_EQ(firstDevice(DeviceCapability::SoundCard())->name(), "Audio");
}

// After a stop the next enumeration takes the freed slots again: a handle from before names a slot
// that now holds another device, and must fail as stale rather than reach that device.
TEST_F(EngineWalks, AHandleWhoseSlotANewObjectTookIsStale) {
    // Three devices, so the enumeration after the stop refills slots that the old handles name.
    machine.rewrite(R"(<machine>
  <device guid="A" type="HardDrive" name="Disk A"/>
  <device guid="B" type="HardDrive" name="Disk B"/>
  <device guid="C" type="HardDrive" name="Disk C"/>
</machine>)");
    enumerate();
    std::vector<std::shared_ptr<Device>> old;
    for (auto d = firstDeviceEx(); d; d = nextDevice()) old.push_back(d);
    ASSERT_EQ(old.size(), 3u);
    stopEngine(".");
    enumerate();

    // slotOf keeps a handle's low 32 bits as its slot. A stale handle can share those bits with a
    // current device and must still be refused.
    auto slotOf = [](const std::shared_ptr<Device>& d) { return Device::getCPtr(d) & 0xFFFFFFFFull; };
    std::map<uint64_t, std::string> current;  // slot -> the device it holds now
    for (auto d = firstDeviceEx(); d; d = nextDevice()) current[slotOf(d)] = d->guid();
    // reused counts old handles whose slot a new device now holds. That device's guid goes into
    // the trace, so a failure shows which device the stale handle could have reached.
    int reused = 0;
    for (const auto& stale : old) {
        std::string guid = "(none)";
        if (current.count(slotOf(stale)) != 0) {
            ++reused;
            guid = current[slotOf(stale)];
        }
        SCOPED_TRACE("the slot now holds device " + guid);
        try {
            std::string name = stale->name();
            ADD_FAILURE() << "a stale handle named \"" << name << "\"";
        } catch (const EngineFailedException& e) {
            EXPECT_EQ(e.getMethodName(), "Device_name");
            EXPECT_EQ(e.getReturnValue(), "fffffffe");  // bad handle
        }
    }
    EXPECT_GT(reused, 0) << "no slot was reused, so the generation was never put to the test";
}

TEST_F(EngineWalks, OwnedValuesAreReleasedOnceAndKeptObjectsNever) {
    enumerate();
    auto before = omreltest::liveCounts();
    omreltest::startCallLog();
    {
        auto d = root();
        auto a = d->deviceType();
        auto b = d->deviceType();
        EXPECT_NE(a.get(), b.get());
        EXPECT_TRUE(a->operatorEquals(b));
        auto during = omreltest::liveCounts();
        // Each deviceType call makes one owned DeviceCapability engine object, so the live count
        // rises by two. The ternary covers a map that had no DeviceCapability entry before.
        EXPECT_EQ(during["DeviceCapability"], before.count("DeviceCapability") ? before.at("DeviceCapability") + 2 : 2);
        a->release();
        // The second release sends no second delete: after the first, the proxy's pointer is 0.
        a->release();
        EXPECT_EQ(DeviceCapability::getCPtr(a), 0u);
        d->release();  // not owned: nothing to release
        EXPECT_EQ(Device::getCPtr(d), 0u);
    }
    auto log = omreltest::takeCallLog();
    // The two deletes are a, by its release above, and b, when it leaves the block. The device was
    // not owned, so it is never deleted, and the live counts end where they began.
    EXPECT_EQ(omreltest::callsOf(log, "delete_DeviceCapability").size(), 2u);
    EXPECT_TRUE(omreltest::callsOf(log, "delete_Device").empty());
    EXPECT_TRUE(omreltest::callsOf(log, "delete_ApiWrapper").empty());
    EXPECT_EQ(omreltest::liveCounts(), before);
}

TEST_F(EngineWalks, DevicesShowTheirTypeAndCapabilitiesByName) {
    enumerate();
    auto disk = firstDevice(DeviceCapability::SATA());
    EXPECT_EQ(disk->deviceType()->toString(), "HardDrive");
    EXPECT_EQ(disk->capabilities()->toString(), "HardDrive|SATA");
    EXPECT_TRUE(disk->capabilities()->isCapable(DeviceCapability::HardDrive()));
    EXPECT_TRUE(disk->deviceType()->operatorEquals(DeviceCapability::HardDrive()));
    // Level 1 indents by two spaces. The line lists name, guid, type and capabilities, then hw and
    // os fields, which are empty here.
    EXPECT_EQ(disk->toString(1, true), "  Disk 2 [D-disk2] type=HardDrive capabilities=HardDrive|SATA hw= os=");
}

// Each object keeps its own walk positions, so walks of different objects (or of different kinds
// on one object) run side by side while the engine re-enumerates.
TEST_F(EngineWalks, WalksOnSeveralThreadsKeepTheirOwnPlaces) {
    enumerate();
    auto r = root();
    auto disk = firstDevice(DeviceCapability::SATA());
    std::atomic<int> wrong{0};
    // repeat runs body 200 times on a new thread and counts false results in wrong. It catches
    // exceptions and reports them as test failures, since an exception leaving a std::thread would
    // end the process.
    auto repeat = [&](auto body) {
        // wrong is captured by reference and body by copy. body captures r and disk by reference,
        // and they stay alive because every thread is joined below.
        return std::thread([&wrong, body] {
            try {
                for (int i = 0; i < 200; ++i)
                    if (!body()) ++wrong;
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        });
    };
    std::vector<std::thread> threads;
    threads.push_back(repeat([&] { return propertyKeys(r, PropertyCategory::ALL()) == Guids{"P1", "P2", "P3"}; }));
    threads.push_back(repeat([&] {
        return guidsOf(r->firstChild(), [&] { return r->nextChild(); }) == Guids{"D-disk1", "D-disk2", "D-sound"};
    }));
    threads.push_back(repeat([&] { return guidsOf(disk->firstTest(), [&] { return disk->nextTest(); }) == Guids{"T1"}; }));
    // A fourth thread enumerates again 20 times while the three walks run, so each walk must keep
    // its results across re-enumerations.
    threads.push_back(std::thread([] {
        for (int i = 0; i < 20; ++i) getEnumerationData(DeviceCapability::ALL(), true, true);
    }));
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}
