#pragma once
// The pages behind each kind of page of the main window. The window never constructs a page: it
// asks the factory, puts the page into its map under a PageType and shows it later.

#include <memory>
#include <vector>

#include "widgets/Page.h"

namespace vntrinc {

class IScriptType;
class ITestMessageEvent;
class PageType;

class PageFactory {
public:
    using EventArray = std::vector<std::shared_ptr<ITestMessageEvent>>;

    virtual ~PageFactory() = default;
    virtual std::shared_ptr<Page> getVersionInformationPage() = 0;
    virtual std::shared_ptr<Page> getTestRunningPage(const std::shared_ptr<IScriptType>& scriptType) = 0;
    virtual std::shared_ptr<Page> getTestResultsPage(const std::shared_ptr<IScriptType>& scriptType,
                                                     const EventArray& events) = 0;
    virtual std::shared_ptr<Page> getTestConfirmationPage(const std::shared_ptr<IScriptType>& scriptType) = 0;
    virtual std::shared_ptr<Page> getSystemInformationPage() = 0;
    // May fail with FileNotFoundException.
    virtual std::shared_ptr<Page> getSnapShotPage() = 0;
    virtual std::shared_ptr<Page> getMainPage() = 0;
    // IllegalArgumentException for a type that is no device page.
    virtual std::shared_ptr<Page> getDevicePage(const PageType* pType) = 0;
    virtual std::shared_ptr<Page> getAboutPage() = 0;
};

}  // namespace vntrinc
