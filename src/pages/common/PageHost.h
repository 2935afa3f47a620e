#pragma once
// The main window as the pages see it: its window, its page map, the engine it runs on and the
// link actions of its panels. The pages own this interface and never name the window that
// implements it; the shell installs its implementation before it makes any page.

#include <memory>
#include <string>
#include <vector>

class QMainWindow;
class QString;
class QWidget;

namespace vntrinc {

class CursorManager;
class DiagnosticAgent;
class IScriptType;
class ITestMessageEvent;
class Page;
class PageFactory;
class PageType;
namespace omrelbind {
class Device;
}

class PageHost {
public:
    // The installed host; IllegalStateException when none is installed.
    static PageHost& get();
    // Any thread; the host outlives every page (the shell's is process-wide). Null uninstalls.
    static void install(PageHost* host);

    virtual ~PageHost() = default;

    // The main window, none before it opens: the parent of the pages' dialogs.
    virtual QMainWindow* getShell() const = 0;
    virtual DiagnosticAgent& getDiagnosticAgent() = 0;
    virtual PageFactory& getPageFactory() = 0;

    // Page map and navigation (see the shell's window for the threads each may run on).
    virtual void addPage(const std::shared_ptr<Page>& page, const PageType* pageType) = 0;
    virtual void showPage(const PageType& pageType) = 0;
    virtual const PageType& getCurrentPage() const = 0;
    virtual const PageType& getLastDevicePageType() const = 0;
    // UI thread: the window's status line (the page's description once it changes).
    virtual void setStatus(const QString& text) = 0;

    // The link actions the pages attach to their links.
    virtual void setShowPageListener(QWidget* link, const PageType& pageType) = 0;
    virtual void createTestConfirmationListener(QWidget* link, std::shared_ptr<IScriptType> scriptType,
                                                const CursorManager* cursor) = 0;
    virtual void createDeviceInformationListener(QWidget* link, std::shared_ptr<omrelbind::Device> device,
                                                 const CursorManager* cursor) = 0;
    virtual void setToolListener(QWidget* link, const std::vector<std::string>& commandLine) = 0;
    virtual void setHelpAndSupportListener(QWidget* link, const std::string& searchString) = 0;
    virtual void setLogLinkListener(QWidget* link, const std::vector<std::shared_ptr<ITestMessageEvent>>& events) = 0;
};

}  // namespace vntrinc
