// The event-log link of the results page and the about popup, a link that shows any page in a
// popup of its own.

#include <QLabel>
#include <QVBoxLayout>

#include "ControlListenerHelper.h"
#include "LogFileWindow.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "widgets/CursorManager.h"
#include "widgets/GridLayout.h"
#include "widgets/ImageManager.h"
#include "widgets/LinkLabel.h"
#include "widgets/Page.h"
#include "widgets/Style.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"
#include "widgets/WindowSize.h"

namespace vntrinc::ControlListenerHelper {

namespace {

using F = WidgetFactory;
constexpr int ABOUT_WIDTH = 800, ABOUT_HEIGHT = 350;

}  // namespace

// The lambda holds its own copy of the event vector, so the log shows the events given here,
// whatever later happens to the caller's vector.
void setLogLinkListener(QWidget* control, const std::vector<std::shared_ptr<ITestMessageEvent>>& eventArray) {
    setLinkAction(control, [control, eventArray] { openEventLogWindow(control, eventArray); });
}

// getInstance either builds the window or, when one is open, swaps in these events and rebuilds
// its content; in both cases the focus is moved afterwards.
void openEventLogWindow(QWidget* control, const std::vector<std::shared_ptr<ITestMessageEvent>>& eventArray) {
    LogFileWindow& window = LogFileWindow::getInstance(eventArray, control->window());
    QWidget* shell = window.getShell();
    // The first child that takes the focus, else the window itself.
    for (QWidget* w = shell->nextInFocusChain(); w && w != shell; w = w->nextInFocusChain()) {
        // The loop walks the focus chain from the shell until it comes back round or ends. It
        // takes only widgets inside the shell that are visible with it, enabled and accept Tab
        // focus.
        if (shell->isAncestorOf(w) && w->isVisibleTo(shell) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    shell->setFocus(Qt::OtherFocusReason);
}

void showAboutPage(QWidget* control, const CursorManager* cursor, std::shared_ptr<Page> page) {
    NullChecker::check("control", control);
    NullChecker::check("cursor", cursor);
    NullChecker::check("page", page);
    setLinkAction(control, [control, page] { displayAboutPagePopUp(control->window(), page); });
    control->setCursor(cursor->getCursor());
    // A LinkLabel's text sits in an inner label, and that label is given the same cursor as the
    // link.
    if (auto* link = dynamic_cast<LinkLabel*>(control)) link->getLabel()->setCursor(cursor->getCursor());
}

QWidget* displayAboutPagePopUp(QWidget* shell, const std::shared_ptr<Page>& page) {
    NullChecker::check("shell", shell);
    NullChecker::check("page", page);
    Ui::checkUiThread();
    // The Dialog flag on a child of shell makes a separate window owned by shell; each call makes
    // a new popup.
    auto* popup = new QWidget(shell, Qt::Dialog);
    popup->setObjectName("aboutPopup");
    // The popup is freed when it is closed, so the returned pointer must not be used after that.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    Style::applyShellStyle(popup, Style::APPLICATION_MODAL | Style::BORDER | Style::CLOSE | Style::RESIZE);
    popup->setWindowIcon(QIcon(ImageManager::ICON.getImage(true)));
    popup->setWindowTitle(QString::fromStdString(Msg::getString("title")));
    GridLayout* layout = GridLayout::install(popup, 1, false);
    layout->setMargins(0, 5);
    layout->setSpacings(0, 5);
    const QColor background = F::getBackground(shell);
    QWidget* composite = F::getComposite(popup, Style::NONE, &background);
    composite->setObjectName("aboutComposite");
    GridLayout::install(composite, 1, false);
    setLayoutData(composite, GridData(GridData::FILL_BOTH));
    page->createComposite(composite);
    // The size is set before centering, so centerChildShell works from the final size.
    popup->resize(ABOUT_WIDTH, ABOUT_HEIGHT);
    WindowSize::centerChildShell(shell, popup);
    popup->show();
    popup->raise();
    popup->activateWindow();
    return popup;
}

}  // namespace vntrinc::ControlListenerHelper
