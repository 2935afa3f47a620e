#pragma once
// The process-wide page factory. It holds no state: every page it hands out is a singleton owned
// by the page's own class. Pages that other parts of the program bring are reached through one
// small function each (WindowsPageFactory.cpp); until one is wired its operation fails with
// UnsupportedOperationException, which the link actions turn into their warning and the home page.

#include "PageFactory.h"

namespace vntrinc {

class WindowsPageFactory : public PageFactory {
public:
    static WindowsPageFactory& getInstance();

    std::shared_ptr<Page> getVersionInformationPage() override;
    std::shared_ptr<Page> getTestRunningPage(const std::shared_ptr<IScriptType>& scriptType) override;
    std::shared_ptr<Page> getTestResultsPage(const std::shared_ptr<IScriptType>& scriptType,
                                             const EventArray& events) override;
    std::shared_ptr<Page> getTestConfirmationPage(const std::shared_ptr<IScriptType>& scriptType) override;
    std::shared_ptr<Page> getSystemInformationPage() override;
    std::shared_ptr<Page> getSnapShotPage() override;
    std::shared_ptr<Page> getMainPage() override;
    std::shared_ptr<Page> getDevicePage(const PageType* pType) override;
    std::shared_ptr<Page> getAboutPage() override;

    WindowsPageFactory(const WindowsPageFactory&) = delete;
    WindowsPageFactory& operator=(const WindowsPageFactory&) = delete;

private:
    WindowsPageFactory() = default;
};

}  // namespace vntrinc
