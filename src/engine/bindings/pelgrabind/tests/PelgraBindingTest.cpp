#include <gtest/gtest.h>

#include "BindingExceptions.h"
#include "PelgraTestSupport.h"
#include "pelgrabind/LanguageImp.h"

using namespace pelgratest;
using namespace vntrinc::pelgrabind;

namespace {

class PelgraBinding : public ::testing::Test {
protected:
    void SetUp() override {
        loadEngine();
        useMachine(machines() / "baseline.xml");
    }
};

std::map<std::string, std::string> propertiesOf(const std::shared_ptr<Device>& d) {
    std::map<std::string, std::string> values;
    for (auto p = d->firstProperty(PropertyCategory::SysInfo()); p; p = d->nextProperty())
        values[p->key()] = p->localizedName() + " = " + p->value()->toString();
    return values;
}

}  // namespace

TEST_F(PelgraBinding, ConstantsAreNewNonOwningProxiesComparedByTheEngine) {
    auto a = DeviceCapability::Other();
    auto b = DeviceCapability::Other();
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(a->operatorEquals(b));
    EXPECT_FALSE(a->operatorEquals(DeviceCapability::NIL()));
    EXPECT_FALSE(a->operatorEquals(nullptr));
    EXPECT_EQ(a->toString(), "Other");
    EXPECT_EQ(DeviceCapability::ALL()->toString(), "ALL");
    EXPECT_EQ(DeviceCapability::getCPtr(std::shared_ptr<DeviceCapability>()), 0u);
    a->release();
    a->release();
    EXPECT_EQ(DeviceCapability::getCPtr(a), 0u);
    EXPECT_TRUE(b->operatorEquals(DeviceCapability::Other()));  // the engine's constant is untouched
}

// Before any profiling the device walk takes an inventory of the machine; it ends with the
// summary device, the last device of type Other.
TEST_F(PelgraBinding, DeviceWalkEndsWithTheSummaryDevice) {
    auto all = allDevices();
    EXPECT_EQ(nextDevice(), nullptr);
    EXPECT_EQ(nextDevice(), nullptr);
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all.front()->name(), "Vantrel VD-100");

    std::shared_ptr<Device> summary;
    for (const auto& d : all)
        if (d->deviceType()->operatorEquals(DeviceCapability::Other())) summary = d;
    ASSERT_EQ(summary, all.back());
    EXPECT_EQ(summary->name(), "System Summary");

    // The summary takes each key from a property of that key anywhere in the machine, its letter
    // case ignored ("qxServiceId", "KERNEL"), else from the device that usually holds it.
    auto values = propertiesOf(summary);
    EXPECT_EQ(values["QXServiceID"], "Service ID = SVC-42");
    EXPECT_EQ(values["Kernel"], "Kernel = 6.1.0-18-amd64");
    EXPECT_EQ(values["MemoryTotal"], "Total Memory (bytes) = 4294967296");
    EXPECT_EQ(values["OSName"], "Operating System = Debian GNU/Linux 12");
    EXPECT_EQ(values["QXSerial"], "Serial Number = VD100-0001");
    EXPECT_EQ(values.count("QXHWBOM"), 0u);

    auto disks = collect([] { return firstDevice("harddrive"); }, nextDevice);
    EXPECT_EQ(namesOf(disks), std::vector<std::string>{"SATA Disk 500 GB"});
    EXPECT_EQ(firstDevice("Toaster"), nullptr);
}

// Values, types and capability sets are owned copies: each call makes one, each proxy releases
// its own, and the device keeps its property.
TEST_F(PelgraBinding, OwnedCopiesAreReleasedOnceByTheirProxies) {
    auto sound = collect([] { return firstDevice("SoundCard"); }, nextDevice).at(0);
    long values = live("Value"), copies = live("DeviceCapability");
    auto rates = sound->firstProperty(PropertyCategory::ALL());
    while (rates && rates->key() != "SampleRates") rates = sound->nextProperty();
    ASSERT_TRUE(rates);
    {
        auto v1 = rates->value();
        auto v2 = rates->value();
        auto type = sound->deviceType();
        EXPECT_NE(Value::getCPtr(v1), Value::getCPtr(v2));
        EXPECT_EQ(live("Value"), values + 2);
        EXPECT_EQ(live("DeviceCapability"), copies + 1);
        v1->release();
        v1->release();
        EXPECT_EQ(live("Value"), values + 1);
        EXPECT_EQ(v2->toString(), "44100, 48000");
    }
    EXPECT_EQ(live("Value"), values);
    EXPECT_EQ(live("DeviceCapability"), copies);
    EXPECT_EQ(rates->value()->toString(), "44100, 48000");
}

TEST_F(PelgraBinding, WalksContinuedWithoutABeginningAreRefused) {
    EXPECT_THROW(nextMissingDevice(), vntrinc::EngineFailedException);
    EXPECT_THROW(firstDevice("")->nextModule(), vntrinc::EngineFailedException);
    // Before any profiling there is no comparison to walk.
    EXPECT_EQ(firstNewDevice(nullptr), nullptr);
}

TEST_F(PelgraBinding, LanguagesAndLocales) {
    auto en1 = LanguageImp::en();
    auto en2 = LanguageImp::en();
    EXPECT_NE(en1.get(), en2.get());
    EXPECT_TRUE(en1->operatorEquals(en2));
    EXPECT_TRUE(en1->operatorNotEquals(nullptr));
    EXPECT_EQ(LanguageImp::zh_tw()->toString(), "zh-tw");
    EXPECT_EQ(LanguageImp::getLanguage("ZH-TW")->value(), LanguageImp::zh_tw()->value());
    EXPECT_EQ(LanguageImp::getLanguage("xx"), nullptr);
    EXPECT_NE(LanguageImp::SYSTEM_DEFAULT(), LanguageImp::USER_DEFAULT());
    LanguageImp::setUserDefaultLang(LanguageImp::de());
    EXPECT_TRUE(LanguageImp::getDefaultLang(LanguageImp::USER_DEFAULT())->operatorEquals(LanguageImp::de()));
    auto copy = std::make_shared<LanguageImp>(LanguageImp::de());
    EXPECT_TRUE(copy->operatorEquals(LanguageImp::de()));

    long locales = live("VNTLocale");
    {
        auto mine = std::make_shared<VNTLocale>(LanguageImp::de(), "mc", "acme");
        EXPECT_EQ(mine->toString(), "de_mc@acme");
        setLocale(mine);
    }  // the engine keeps its own copy
    EXPECT_EQ(live("VNTLocale"), locales);
    auto engineLocale = locale();
    EXPECT_TRUE(engineLocale->getLanguage()->operatorEquals(LanguageImp::de()));
    EXPECT_EQ(engineLocale->getCustomer(), "acme");
    EXPECT_EQ(VNTLocale::getGlobalLocale()->getVariant(), "mc");

    // The engine's texts follow its locale from the next inventory on.
    auto net = collect([] { return firstDevice("NetworkCard"); }, nextDevice).at(0);
    EXPECT_EQ(net->name(), "Gigabit-Ethernet-Adapter");
    EXPECT_EQ(net->firstModule()->localizedName(), "Netzwerktests");
}
