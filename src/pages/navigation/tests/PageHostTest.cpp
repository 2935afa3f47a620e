// The pages without the shell: a device page built against a host of the test's own, which records
// the link actions the page attaches. On the sample machine, offscreen.

#include <gtest/gtest.h>

#include <QWidget>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AbstractDevicePage.h"
#include "Device.h"
#include "MachineTestSupport.h"
#include "PageFactory.h"
#include "PageHost.h"
#include "PageType.h"
#include "WidgetTestSupport.h"
#include "engine/DiagnosticAgent.h"
#include "engine/HardwareDeviceGroupEnum.h"
#include "engine/Machine.h"
#include "runtime/Exceptions.h"
#include "runtime/Msg.h"
#include "runtime/Settings.h"
#include "scripts/DeviceScriptType.h"

namespace {

namespace fs = std::filesystem;
using namespace vntrinc;

// Records what the pages ask of their host; navigation goes nowhere.
class RecordingHost final : public PageHost {
public:
    // A null shell: the pages must build without any main window.
    QMainWindow* getShell() const override { return nullptr; }
    DiagnosticAgent& getDiagnosticAgent() override {
        // Each request is counted; the storage test expects at least one.
        ++agentRequests;
        return DiagnosticAgent::getInstance();
    }
    // Throwing makes any page that reaches for a page factory fail the test.
    PageFactory& getPageFactory() override { throw UnsupportedOperationException("no page factory"); }
    void addPage(const std::shared_ptr<Page>&, const PageType*) override {}
    void showPage(const PageType&) override {}
    void setStatus(const QString&) override {}
    const PageType& getCurrentPage() const override { return PageType::RESULTS_PAGE; }
    const PageType& getLastDevicePageType() const override { return PageType::STORAGE_PAGE; }
    // Keyed by the link's object name; a second link with the same name replaces the first entry.
    void setShowPageListener(QWidget* link, const PageType& type) override { shows[link->objectName().toStdString()] = &type; }
    // A scenario of any type other than DeviceScriptType fails the assertion, which also returns
    // from this method before anything is recorded.
    void createTestConfirmationListener(QWidget* link, std::shared_ptr<IScriptType> scenario, const CursorManager*) override {
        auto device = std::dynamic_pointer_cast<DeviceScriptType>(scenario);
        ASSERT_NE(device, nullptr);
        confirmations[device->getHardwareDevice()->guid()].insert(link->objectName().toStdString());
    }
    void createDeviceInformationListener(QWidget*, std::shared_ptr<omrelbind::Device> device, const CursorManager*) override {
        informations.insert(device->guid());
    }
    void setToolListener(QWidget* link, const std::vector<std::string>&) override { tools.push_back(link->objectName().toStdString()); }
    void setHelpAndSupportListener(QWidget*, const std::string&) override {}
    void setLogLinkListener(QWidget* link, const std::vector<std::shared_ptr<ITestMessageEvent>>&) override {
        logLinks.insert(link->objectName().toStdString());
    }

    int agentRequests = 0;
    // A set per guid, so a link name attached twice for one device is counted once.
    std::map<std::string, std::set<std::string>> confirmations;  // device guid -> link names
    std::set<std::string> informations;
    std::vector<std::string> tools;
    std::map<std::string, const PageType*> shows;
    std::set<std::string> logLinks;
};

class PagesWithoutShell : public ::testing::Test {
protected:
    void SetUp() override {
        // The shipped configuration, images and bundles are copied into a staged installation, and
        // the registry store and script path point into it.
        const fs::path shipped = vntrtest::installTree();
        for (const char* file : {"Customization.properties", "sorvex.properties", "deviceinfo.xml"})
            fs::copy_file(shipped / "Configuration" / file, staged / "Configuration" / file);
        fs::copy(shipped / "Images", staged / "Images", fs::copy_options::recursive);
        machinetest::copyShippedBundles(staged);
        Settings::set("vntrinc.registry.store", (staged / "registry.xml").string());
        Settings::set("vntrinc.script.path", staged.root().string());
        staged.writeConfig({{"vntrinc.customer", "linux"}, {"vntrinc.language", "en"}, {"device.information.link", "true"}});
        machinetest::useMachine(machinetest::sampleMachine());
        ::setenv("VNTR_ENGINE_DELAYS", "skip", 1);
        // Order matters: the engine loads first, then the messages, then the hardware is
        // enumerated, and only then is the host installed for the page to find.
        omreltest::loadEngine();
        Msg::initialise();
        DiagnosticAgent::getInstance().getMachine().enumerateHardware();
        PageHost::install(&host);
    }
    // Removing the host keeps later tests from reaching this fixture's host after it is gone.
    void TearDown() override { PageHost::install(nullptr); }

    vntrtest::StagedInstallation staged;
    RecordingHost host;
};

// With no host installed, PageHost::get() throws IllegalStateException.
TEST(PageHostAlone, WithoutAHostThePagesAreRefused) {
    PageHost::install(nullptr);
    EXPECT_THROW(PageHost::get(), IllegalStateException);
}

// Each device of the group gets its two test links and, with properties to show, its information
// link, all through the host; the scenarios run on the host's engine agent.
TEST_F(PagesWithoutShell, TheStoragePageAttachesItsLinksThroughItsHost) {
    // The page is built straight into a plain widget; no window or navigation exists.
    auto page = DevicePage::getInstance(PageType::STORAGE_PAGE, HardwareDeviceGroupEnum::STORAGE_GROUP);
    QWidget parent;
    parent.resize(1000, 800);
    page->createComposite(&parent);

    const auto devices = page->getEnumeratedHardwareDevices();
    ASSERT_FALSE(devices.empty());
    // Equal sizes mean no confirmation was attached for a guid outside the page's device list.
    EXPECT_EQ(host.confirmations.size(), devices.size());
    for (const auto& device : devices)
        EXPECT_EQ(host.confirmations[device->getNativeDevice()->guid()], (std::set<std::string>{"deviceImageLink", "runTestLink"}))
            << device->getNativeDevice()->guid();
    EXPECT_FALSE(host.informations.empty());
    // Every device that got an information link must also be one of the devices with
    // confirmations.
    for (const auto& guid : host.informations) EXPECT_EQ(host.confirmations.count(guid), 1u) << guid;
    EXPECT_GT(host.agentRequests, 0);
}

}  // namespace
