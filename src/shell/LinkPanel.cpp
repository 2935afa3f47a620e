/*
 * Builds the left navigation panel once, in its constructor: a logo box unless the customer is
 * KVO_RSS, then a body made of a top gradient strip, a link area and a bottom gradient strip.
 * addLink records each link under its name in links, and addHeading records each heading in
 * headings. Later calls work only through these two collections: enableLinkLabels, getLink and the
 * Results-link methods. Which links exist depends on the customer and on VMArgumentsManager
 * settings, so getLink returns null for the ones left out.
 */
#include "LinkPanel.h"

#include <QLabel>
#include <QMainWindow>

#include "ControlListenerHelper.h"
#include "PageType.h"
#include "PageFactory.h"
#include "QELWindow.h"
#include "engine/DiagnosticAgent.h"
#include "runtime/Msg.h"
#include "runtime/VMArgumentsManager.h"
#include "scripts/FileScriptType.h"
#include "scripts/ScriptFactory.h"
#include "widgets/CursorManager.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/ImageManager.h"
#include "widgets/LinkLabel.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc {

namespace {

using F = WidgetFactory;
using Customer = VMArgumentsManager::Customer;

// Looks up a message-bundle key and returns it as a QString.
QString panelText(const char* key) { return QString::fromStdString(Msg::getString(key)); }

// Adds an empty label to the area's grid whose height hint makes the gap. A width hint widens the
// one column too, as the first spacer does with the logo's width. The area's layout must be a
// GridLayout, because it is cast without a check.
void addSpacer(QWidget* area, int height, int width = -1) {
    QLabel* spacer = F::getSpaceLabel(area);
    GridData data;
    data.heightHint = height;
    data.widthHint = width;
    static_cast<GridLayout*>(area->layout())->add(spacer, data);
}

}  // namespace

LinkPanel::LinkPanel(QWidget* parent) : QWidget(parent) {
    const Customer& customer = VMArgumentsManager::getCustomer();
    F::setBackgroundColor(this, F::ColorType::PRIMARY.getColor());
    GridLayout::install(this, 1, false);
    // For KVO_RSS no logo is shown, but the logo's width still sizes the panel below.
    if (customer != Customer::KVO_RSS) {
        QWidget* logoBox = F::getComposite(this, 0, &F::ColorType::PRIMARY.getColor());
        GridLayout::install(logoBox, 1, false);
        QLabel* logo = F::getLabel(logoBox, 0, "", &F::FontType::DEFAULT, &F::ColorType::DEFAULT_TEXT, "");
        logo->setPixmap(ImageManager::LOGO.getImage(false));
    }
    // The logo sizes the panel also where it is not shown: the body is as wide as the panel with
    // only the logo block, the first spacer and the headings as wide as the logo.
    const int logoWidth = ImageManager::LOGO.getImage(true).width();
    GridData bodyData(GridData::FILL_BOTH);
    // This is read before the body is added, so the hint covers only what the panel already holds.
    bodyData.widthHint = sizeHint().width();
    QWidget* body = F::getComposite(this, 0, &F::ColorType::PRIMARY.getColor());
    GridLayout* bodyGrid = GridLayout::install(body, 1, false);
    bodyGrid->setMargins(0, 5);
    bodyGrid->setSpacings(5, 0);
    static_cast<GridLayout*>(layout())->add(body, bodyData);
    const std::vector<QColor> top{F::ColorType::NAVIGATION_GRADIENT_TOP.getColor(),
                                  F::ColorType::NAVIGATION_GRADIENT_MIDDLE.getColor()};
    // The top strip runs from the navigation top colour to the middle colour and stretches across
    // the panel.
    bodyGrid->add(F::getCLabel(body, 0, "", &F::FontType::DEFAULT, top, {F::getMiddleBottomGradientPercent()}, true, ""),
                  GridData(GridData::FILL_HORIZONTAL));
    // The link area is painted in the middle colour, so the links sit on the colour where the top
    // strip ends.
    QWidget* area = F::getComposite(body, 0, &F::ColorType::NAVIGATION_GRADIENT_MIDDLE.getColor());
    GridLayout::install(area, 1, false)->setSpacings(5, 1);
    bodyGrid->add(area, GridData(GridData::FILL_BOTH));

    QELWindow& window = QELWindow::getInstance();
    ControlListenerHelper::setShowPageListener(addLink(area, "home", "QELWindow.home", "QELWindow.homeToolTip"),
                                               PageType::MAIN_PAGE);
    // This spacer carries the logo's width, which is why the first heading gets no width hint.
    addSpacer(area, 4, logoWidth);
    addHeading(area, "QELWindow.deviceCategories");
    // Each row holds the link's name, its text key, its tooltip key and the page it shows; the
    // category rows use the same string for name and text key.
    const std::tuple<const char*, const char*, const char*, const PageType*> categories[] = {
        {"audio", "audio", "audioToolTip", &PageType::AUDIO_PAGE},
        {"storage", "storage", "storageToolTip", &PageType::STORAGE_PAGE},
        {"video", "video", "videoToolTip", &PageType::VIDEO_PAGE},
        {"otherDevices", "otherDevices", "otherDevicesToolTip", &PageType::OTHER_PAGE},
        {"communications", "communications", "communicationsToolTip", &PageType::COMMUNICATIONS_PAGE},
        {"system", "system", "systemToolTip", &PageType::SYSTEM_PAGE},
    };
    for (const auto& [name, key, tip, type] : categories)
        ControlListenerHelper::setShowPageListener(addLink(area, name, key, tip), *type);
    addSpacer(area, 6);
    addHeading(area, "QELWindow.testScripts", logoWidth);
    // Each link keeps its own scenario for the life of the window.
    DiagnosticAgent* agent = &QELWindow::getDiagnosticAgent();
    // Both test links share the one diagnostic agent but each has its own FileScriptType, and both
    // show the hand cursor.
    ControlListenerHelper::createTestConfirmationListener(
        addLink(area, "systemTest", "QELWindow.systemTest", "QELWindow.systemTestToolTip"),
        std::make_shared<FileScriptType>(ScriptFactory::SYSTEM_SCRIPT(), agent), &CursorManager::HAND);
    ControlListenerHelper::createTestConfirmationListener(
        addLink(area, "motherboardTest", "QELWindow.motherboardTest", "QELWindow.motherboardTestToolTip"),
        std::make_shared<FileScriptType>(ScriptFactory::MOTHERBOARD_SCRIPT(), agent), &CursorManager::HAND);
    addSpacer(area, 6);
    addHeading(area, "QELWindow.systemReports", logoWidth);
    ControlListenerHelper::setShowPageListener(
        addLink(area, "systemInformation", "systemInformation", "QELWindow.systemInformationToolTip"),
        PageType::SYSTEM_INFORMATION_PAGE);
    // The profiler link exists only for the QX customer.
    if (customer == Customer::QX)
        ControlListenerHelper::setShowPageListener(
            addLink(area, "profiler", "SysInfoProfiler.linkName", "SysInfoProfiler.linkNameTooltip"),
            PageType::SYSINFO_SNAPSHOT);
    addSpacer(area, 6);
    addHeading(area, "QELWindow.other", logoWidth);
    LinkLabel* results = addLink(area, "results", "results", "QELWindow.resultsToolTip");
    // Results starts dark and is turned on later through setResultsLinkEnabled.
    enableLink(results, false);
    ControlListenerHelper::setShowPageListener(results, PageType::RESULTS_PAGE);
    LinkLabel* version =
        addLink(area, "versionInformation", "QELWindow.versionInformation", "QELWindow.versionInformationToolTip");
    // The version page is registered with the window before the link that shows it is wired.
    window.addPage(QELWindow::getPageFactory().getVersionInformationPage(), &PageType::VERSION_INFORMATION_PAGE);
    ControlListenerHelper::setShowPageListener(version, PageType::VERSION_INFORMATION_PAGE);
    // Refresh is left out for LINUX, and elsewhere unless useRefreshDeviceLink is set.
    if (customer != Customer::LINUX && VMArgumentsManager::useRefreshDeviceLink()) {
        LinkLabel* refresh = addLink(area, "refresh", "QELWindow.refresh", "QELWindow.refreshToolTip");
        // Refresh enumerates the hardware again, goes back to the main page and turns the Results
        // link off.
        ControlListenerHelper::setLinkAction(refresh, [this, refresh] {
            ControlListenerHelper::guiEnumerateHardware(refresh->window(), QELWindow::getDiagnosticAgent().getMachine());
            ControlListenerHelper::showMainPage();
            setResultsLinkEnabled(false);
        });
    }
    // Help is left out for LINUX.
    if (customer != Customer::LINUX)
        ControlListenerHelper::setHelpListener(addLink(area, "help", "QELWindow.helpLabel", "QELWindow.helpLabelToolTip"));
    // Only NORVANE gets About, shown as a page of the main window.
    if (customer == Customer::NORVANE) {
        LinkLabel* about = addLink(area, "aboutLink", "QELWindow.aboutLabel", "QELWindow.aboutLinkDescription");
        window.addPage(QELWindow::getPageFactory().getAboutPage(), &PageType::ABOUT_PAGE);
        ControlListenerHelper::setShowPageListener(about, PageType::ABOUT_PAGE);
    }
    addSpacer(area, 6);
    LinkLabel* exit = addLink(area, "exit", "QELWindow.exit", "QELWindow.exitToolTip");
    // The Exit link takes the focus before closeUI asks the window to end with NORMAL_EXIT.
    ControlListenerHelper::setLinkAction(exit, [exit, &window] {
        exit->setFocus();
        window.closeUI(window.getShell(), true, ReturnCodeEnums::NORMAL_EXIT);
    });
    // The bottom strip runs from the middle colour to the bottom colour. FILL_BOTH lets it take
    // the height left below the links.
    bodyGrid->add(F::getCLabel(body, 0, "", &F::FontType::DEFAULT,
                               {F::ColorType::NAVIGATION_GRADIENT_MIDDLE.getColor(),
                                F::ColorType::NAVIGATION_GRADIENT_BOTTOM.getColor()},
                               {F::getMiddleBottomGradientPercent()}, true, ""),
                  GridData(GridData::FILL_BOTH));
}

// The link wraps its text, gets name as its object name and is filed under name in links. A name
// used twice replaces the earlier entry, so getLink can no longer reach the first widget, though
// it stays in the panel.
LinkLabel* LinkPanel::addLink(QWidget* area, const std::string& name, const char* textKey, const char* toolTipKey) {
    LinkLabel* link = F::getLinkLabel(area, Style::WRAP, panelText(textKey), &F::FontType::DEFAULT, &F::ColorType::LINK,
                                      panelText(toolTipKey));
    link->setObjectName(QString::fromStdString(name));
    static_cast<GridLayout*>(area->layout())
        ->add(link, GridData(GridData::VERTICAL_ALIGN_CENTER | GridData::GRAB_HORIZONTAL));
    links[name] = link;
    return link;
}

// The heading gets a 2-pixel left margin. A width hint is set only when one is given (any value of
// 0 or more); the default of -1 leaves the layout data untouched. Each heading is kept for
// enableLinkLabels.
QWidget* LinkPanel::addHeading(QWidget* area, const char* textKey, int widthHint) {
    QLabel* heading =
        F::getLabel(area, Style::WRAP, panelText(textKey), &F::FontType::DEFAULT_BOLD, &F::ColorType::DEFAULT_TEXT, "");
    heading->setContentsMargins(2, 0, 0, 0);
    if (widthHint >= 0) {
        GridData data;
        data.widthHint = widthHint;
        setLayoutData(heading, data);
    }
    headings.push_back(heading);
    return heading;
}

LinkLabel* LinkPanel::getLink(const std::string& name) const {
    auto it = links.find(name);
    // Returns null for a name that was never added, e.g. "refresh" on LINUX.
    return it == links.end() ? nullptr : it->second;
}

// A null link is ignored, so callers can pass getLink results for links this customer lacks.
void LinkPanel::enableLink(LinkLabel* link, bool enabled) {
    if (!link) return;
    link->setEnabled(enabled);
    // The disabled colour darkened where the customer's is too faint to read on the panel.
    link->setForeground(enabled ? F::ColorType::LINK.getColor() : F::disabledText(F::getBackground(link)));
}

// Order matters here. All other links follow enabled first; then Results is set from its own
// current state and Exit and Help are forced on. Results can stay on or go off here but never come
// on: it stays on only if it already was and the current page is not TEST_RUNNING_PAGE.
void LinkPanel::enableLinkLabels(bool enabled) {
    // A disabled heading is greyed, yet keeps a readable contrast on the panel.
    for (QWidget* heading : headings)
        F::setForegroundColor(heading, enabled ? F::ColorType::DEFAULT_TEXT.getColor()
                                               : F::legibleOn(F::ColorType::EVEN_ROW.getColor(), F::getBackground(heading)));
    for (const auto& [name, link] : links)
        if (name != "results" && name != "exit" && name != "help") enableLink(link, enabled);
    const bool resultsOn =
        getResultsLinkEnabled() && &QELWindow::getInstance().getCurrentPage() != &PageType::TEST_RUNNING_PAGE;
    enableLink(getLink("results"), resultsOn);
    enableLink(getLink("exit"), true);
    enableLink(getLink("help"), true);
}

void LinkPanel::setResultsLinkEnabled(bool enabled) { enableLink(getLink("results"), enabled); }

// Returns false when the panel has no Results link.
bool LinkPanel::getResultsLinkEnabled() const {
    LinkLabel* results = getLink("results");
    return results && results->isEnabled();
}

}  // namespace vntrinc
