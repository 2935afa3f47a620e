/*
 * Builds the process-wide page factory, whose operations choose which page singleton to return.
 * Most getters forward to a small file-local function per page, so each page's wiring sits in one
 * place. The getters add argument checks and pick variants from command-line settings and the
 * configured customer. Only the snapshot page is created here, once, over the process's snapshot
 * object; every other page comes from its own class's getInstance.
 */
#include "WindowsPageFactory.h"

#include <mutex>

#include "AbstractDevicePage.h"
#include "KvoRssSystemInformationPage.h"
#include "MainPage.h"
#include "pages/navigation/VersionInformationPage.h"
#include "pages/navigation/customers/norvane/AboutPage.h"
#include "AdvTestRunningPage.h"
#include "TestRunningPage.h"
#include "TestConfirmationPage.h"
#include "TestResultsPage.h"
#include "PageType.h"
#include "SystemInformationPage2.h"
#include "engine/HardwareDeviceGroupEnum.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"
#include "snapshot/SysInfoSnapShot.h"
#include "snapshot/windows/SysInfoSnapShotPage.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.WindowsPageFactory")

using Customer = VMArgumentsManager::Customer;

// One function per page that another part of the program brings; each is wired where that page
// lands.
std::shared_ptr<Page> versionInformationPage() { return VersionInformationPage::getInstance(); }
std::shared_ptr<Page> aboutPage() { return norvane::AboutPage::getInstance(); }
// The caller decides advanced from VMArgumentsManager::isAdvTestRunningPage, choosing the advanced
// running page over the plain one.
std::shared_ptr<Page> testRunningPage(const std::shared_ptr<IScriptType>& scriptType, bool advanced) {
    if (advanced) return AdvTestRunningPage::getInstance(scriptType);
    return TestRunningPage::getInstance(scriptType);
}
std::shared_ptr<Page> testResultsPage(const std::shared_ptr<IScriptType>& scriptType,
                                      const PageFactory::EventArray& events) {
    return TestResultsPage::getInstance(scriptType, events);
}
std::shared_ptr<Page> testConfirmationPage(const std::shared_ptr<IScriptType>& scriptType) {
    return TestConfirmationPage::getInstance(scriptType);
}
std::shared_ptr<Page> systemInformationPage2() { return SystemInformationPage2::getInstance(); }
std::shared_ptr<Page> kvoRssSystemInformationPage() { return kvorss::SystemInformationPage::getInstance(); }
std::shared_ptr<Page> devicePage(const PageType& type, const HardwareDeviceGroupEnum& group) {
    return DevicePage::getInstance(type, group);
}

}  // namespace

// The instance is created lazily under a function-local mutex and never deleted, so the returned
// reference stays valid until exit.
WindowsPageFactory& WindowsPageFactory::getInstance() {
    static std::mutex classLock;
    static WindowsPageFactory* instance = nullptr;
    std::lock_guard lock(classLock);
    if (!instance) instance = new WindowsPageFactory();
    return *instance;
}

std::shared_ptr<Page> WindowsPageFactory::getVersionInformationPage() { return versionInformationPage(); }

// scriptType goes through NullChecker before the page variant is chosen.
std::shared_ptr<Page> WindowsPageFactory::getTestRunningPage(const std::shared_ptr<IScriptType>& scriptType) {
    NullChecker::check("scriptType", scriptType);
    return testRunningPage(scriptType, VMArgumentsManager::isAdvTestRunningPage());
}

std::shared_ptr<Page> WindowsPageFactory::getTestResultsPage(const std::shared_ptr<IScriptType>& scriptType,
                                                             const EventArray& events) {
    // scriptType and events go straight to the results page.
    return testResultsPage(scriptType, events);
}

std::shared_ptr<Page> WindowsPageFactory::getTestConfirmationPage(const std::shared_ptr<IScriptType>& scriptType) {
    NullChecker::check("scriptType", scriptType);
    return testConfirmationPage(scriptType);
}

std::shared_ptr<Page> WindowsPageFactory::getSystemInformationPage() {
    // The KVO_RSS customer gets its own system information page; every other customer gets
    // SystemInformationPage2.
    if (Customer::isCustomerKVORSS()) return kvoRssSystemInformationPage();
    return systemInformationPage2();
}

std::shared_ptr<Page> WindowsPageFactory::getSnapShotPage() {
    // The snapshot object is the process's one; the page over it is made once and kept.
    SysInfoSnapShot& snapshot = SysInfoSnapShot::getInstance();
    // The mode is set on every call, so the shared snapshot is in QEL mode whenever this page is
    // handed out.
    snapshot.setMode(SnapShotModeEnum::QEL_MODE);
    // A function-local static, built on the first call only; every later call returns the same
    // page.
    static const std::shared_ptr<Page> page = std::make_shared<SysInfoSnapShotPage>(snapshot);
    return page;
}

std::shared_ptr<Page> WindowsPageFactory::getMainPage() { return MainPage::getInstance(); }

std::shared_ptr<Page> WindowsPageFactory::getDevicePage(const PageType* pType) {
    NullChecker::check("pType", pType);
    // Only these six types have device pages, and they are matched by address, so
    // CONFIRMATION_PAGE, for example, finds no match and reaches the throw.
    const PageType* const types[] = {&PageType::AUDIO_PAGE, &PageType::STORAGE_PAGE, &PageType::VIDEO_PAGE,
                                     &PageType::COMMUNICATIONS_PAGE, &PageType::SYSTEM_PAGE, &PageType::OTHER_PAGE};
    for (const PageType* type : types)
        if (type == pType) return devicePage(*pType, *pType->getDeviceGroup());
    throw IllegalArgumentException("The type " + pType->toString() + " is not a valid device page.");
}

std::shared_ptr<Page> WindowsPageFactory::getAboutPage() {
    const Customer& customer = VMArgumentsManager::getCustomer();
    // Customers are compared by identity: only NORVANE has an about page, and any other customer
    // falls back to the main page with an error logged.
    if (&customer == &Customer::NORVANE) {
        LOG().info("Returning customer page: " + customer.getName());
        return aboutPage();
    }
    LOG().error("No customer found for the about page.  Returning the main page.");
    return MainPage::getInstance();
}

}  // namespace vntrinc
