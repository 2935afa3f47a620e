// The confirmation action of the test links: device links, System test and Motherboard test.

#include <QMainWindow>
#include <QWidget>

#include "ControlListenerHelper.h"
#include "PageType.h"
#include "QELWindow.h"
#include "WindowsPageFactory.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"
#include "scripts/FileScriptType.h"
#include "scripts/IScriptType.h"
#include "widgets/CursorManager.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/UiThread.h"

namespace vntrinc::ControlListenerHelper {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.qel.ControlListenerHelper")
}

// The action keeps a shared owner of the script type, so the scenario stays alive for as long as
// the stored action does; the control is captured as a raw pointer.
void createTestConfirmationListener(QWidget* guiControl, std::shared_ptr<IScriptType> scriptType,
                                    const CursorManager* cursor) {
    NullChecker::check("guiControl", guiControl);
    NullChecker::check("scriptType", scriptType);
    NullChecker::check("cursor", cursor);
    setLinkAction(guiControl, [guiControl, scriptType] { testConfirmationImplementation(guiControl, scriptType); });
}

// Each activation builds a new confirmation page for this script type. Assigning it under
// CONFIRMATION_PAGE replaces the page left by any earlier click before the switch is requested.
void testConfirmationImplementation(QWidget* control, const std::shared_ptr<IScriptType>& scriptType) {
    NullChecker::check("control", control);
    NullChecker::check("scriptType", scriptType);
    QELWindow& window = QELWindow::getInstance();
    // A file scenario clears its earlier run first: a file that cannot be loaded has then given its
    // one warning and gone home, and no page is re-targeted, registered or shown.
    if (auto* file = dynamic_cast<FileScriptType*>(scriptType.get())) {
        try {
            file->resetScript();
        } catch (const NullPointerException& e) {
            LOG().error(std::string("No test script to confirm: ") + e.what());
            return;
        }
    }
    std::shared_ptr<Page> page = WindowsPageFactory::getInstance().getTestConfirmationPage(scriptType);
    window.addPage(page, &PageType::CONFIRMATION_PAGE);
    showPageHelper(PageType::CONFIRMATION_PAGE);
}

}  // namespace vntrinc::ControlListenerHelper

namespace vntrinc::ControlListenerHelper {

namespace {

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }

// The lambda captures title and message by reference, so it depends on syncExec finishing it
// before warnInvalidScript returns. showPage only posts the build, so the main page replaces the
// current one after the dialog has closed.
class ShellScenarioShell : public ScenarioShell {
public:
    void warnInvalidScript(const std::string& title, const std::string& message) override {
        Ui::syncExec([&] {
            QELWindow& window = QELWindow::getInstance();
            MessageDialogFactory::createWarningDiaglog(window.getShell(), QString::fromStdString(title),
                                                      QString::fromStdString(message), {text("MessageBox.OK")});
            window.showPage(PageType::MAIN_PAGE);
        });
    }
};

}  // namespace

// QELWindow::open installs this before it creates the shell; the shell is looked up only when a
// warning is given.
void installScenarioShell() { ScenarioShell::install(std::make_shared<ShellScenarioShell>()); }

}  // namespace vntrinc::ControlListenerHelper
