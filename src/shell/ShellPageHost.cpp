/*
 * Forwards each call that the pages make through PageHost to the QELWindow singleton or to
 * ControlListenerHelper, so no page has to reach the window itself. The host has no state of its
 * own: every window call looks up QELWindow::getInstance at the moment of the call, so a host
 * installed before open() still works, and getShell answers null until the shell exists. install()
 * hands PageHost the address of one function-local static. Both the QELWindow constructor and
 * setDiagnosticAgent call it, so repeated installs pass the same object.
 */
#include "ShellPageHost.h"

#include "ControlListenerHelper.h"
#include "PageHost.h"
#include "QELWindow.h"

namespace vntrinc::ShellPageHost {

namespace {

class Host final : public PageHost {
public:
    QMainWindow* getShell() const override { return QELWindow::getInstance().getShell(); }
    // Goes through the static accessor, so it returns the agent given to setDiagnosticAgent, or
    // DiagnosticAgent::getInstance() while none is set.
    DiagnosticAgent& getDiagnosticAgent() override { return QELWindow::getDiagnosticAgent(); }
    PageFactory& getPageFactory() override { return QELWindow::getPageFactory(); }

    void addPage(const std::shared_ptr<Page>& page, const PageType* pageType) override {
        QELWindow::getInstance().addPage(page, pageType);
    }
    // Returns at once; the page is built later on the UI thread, and an unregistered type throws
    // IllegalArgumentException here.
    void showPage(const PageType& pageType) override { QELWindow::getInstance().showPage(pageType); }
    void setStatus(const QString& text) override { QELWindow::getInstance().setStatus(text); }
    // MAIN_PAGE until a page type is first recorded by showPage or addPageByPageType.
    const PageType& getCurrentPage() const override { return QELWindow::getInstance().getCurrentPage(); }
    const PageType& getLastDevicePageType() const override { return QELWindow::getInstance().getLastDevicePageType(); }

    void setShowPageListener(QWidget* link, const PageType& pageType) override {
        ControlListenerHelper::setShowPageListener(link, pageType);
    }
    void createTestConfirmationListener(QWidget* link, std::shared_ptr<IScriptType> scriptType,
                                        const CursorManager* cursor) override {
        ControlListenerHelper::createTestConfirmationListener(link, std::move(scriptType), cursor);
    }
    void createDeviceInformationListener(QWidget* link, std::shared_ptr<omrelbind::Device> device,
                                         const CursorManager* cursor) override {
        ControlListenerHelper::createDeviceInformationListener(link, std::move(device), cursor);
    }
    void setToolListener(QWidget* link, const std::vector<std::string>& commandLine) override {
        ControlListenerHelper::setToolListener(link, commandLine);
    }
    void setHelpAndSupportListener(QWidget* link, const std::string& searchString) override {
        ControlListenerHelper::setHelpAndSupportListener(link, searchString);
    }
    void setLogLinkListener(QWidget* link, const std::vector<std::shared_ptr<ITestMessageEvent>>& events) override {
        ControlListenerHelper::setLogLinkListener(link, events);
    }
};

}  // namespace

void install() {
    // The static lives until the process ends, so the pointer given to PageHost stays valid; a
    // second install passes the same address again.
    static Host host;
    PageHost::install(&host);
}

}  // namespace vntrinc::ShellPageHost
