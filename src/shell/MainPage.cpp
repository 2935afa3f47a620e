/*
 * Builds the home page: a heading, a welcome label whose width follows the page view, a small
 * spacer and a two-column table of device categories. Each category cell shows an image link and a
 * title link that open the same device page, plus a plain description beside the image.
 * getInstance hands out one shared page object, and createComposite fills the parent it is given,
 * installing a one-column grid on it.
 */
#include "MainPage.h"

#include <QLabel>

#include <mutex>

#include "ControlListenerHelper.h"
#include "PageType.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "widgets/GridLayout.h"
#include "widgets/ImageManager.h"
#include "widgets/LinkLabel.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"
#include "widgets/WidthFollower.h"

namespace vntrinc {

namespace {

// Looks a message key up through Msg and converts the result to a QString, so every visible string
// on the page comes from the message bundle.
QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }

// The title, description and tool-tip fields are message keys, not display text; image and
// devicePage point at static objects that outlive the table.
struct DeviceCategory {
    const ImageManager* image;
    const char* title;
    const char* description;
    const char* toolTip;
    const PageType* devicePage;
};

// The table has two columns and is filled in order, so the first row is audio and storage, then
// video and other devices, then communications and system.
const DeviceCategory categories[] = {
    {&ImageManager::AUDIO_CATEGORY, "audio", "MainPage.audioDescription", "audioToolTip", &PageType::AUDIO_PAGE},
    {&ImageManager::STORAGE_CATEGORY, "storage", "MainPage.storageDescription", "storageToolTip", &PageType::STORAGE_PAGE},
    {&ImageManager::VIDEO_CATEGORY, "video", "MainPage.videoDescription", "videoToolTip", &PageType::VIDEO_PAGE},
    {&ImageManager::OTHER_CATEGORY, "otherDevices", "MainPage.otherDevicesDescription", "otherDevicesToolTip",
     &PageType::OTHER_PAGE},
    {&ImageManager::COMMUNICATIONS_CATEGORY, "communications", "MainPage.communicationsDescription",
     "communicationsToolTip", &PageType::COMMUNICATIONS_PAGE},
    {&ImageManager::SYSTEM_CATEGORY, "system", "MainPage.systemDescription", "systemToolTip", &PageType::SYSTEM_PAGE},
};

// Builds one table cell: a two-column row holding the image link and a one-column box with the
// title link above the description.
void createDeviceCategory(QWidget* table, const DeviceCategory& category, bool firstColumn) {
    using F = WidgetFactory;
    const QColor& primary = F::ColorType::PRIMARY.getColor();
    QWidget* row = F::getComposite(table, 0, &primary);
    GridLayout* rowGrid = GridLayout::install(row, 2, false);
    rowGrid->setSpacings(5, 0);

    const QString tip = text(category.toolTip);
    LinkLabel* imageLink = F::getLinkLabel(row, Style::WRAP, "", &F::FontType::DEFAULT, &F::ColorType::PRIMARY, tip);
    imageLink->setImage(category.image->getImage(false));
    GridData imageData(GridData::VERTICAL_ALIGN_CENTER | GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::GRAB_HORIZONTAL |
                       GridData::GRAB_VERTICAL);
    // Only cells in the left column get the 20-pixel indent, which keeps the left edge of the
    // table off the page margin.
    if (firstColumn) imageData.horizontalIndent = 20;
    rowGrid->add(imageLink, imageData);

    QWidget* texts = F::getComposite(row, 0, &primary);
    GridLayout::install(texts, 1, false);
    GridData textsData(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::GRAB_HORIZONTAL);
    textsData.widthHint = 225;
    rowGrid->add(texts, textsData);
    LinkLabel* titleLink =
        F::getLinkLabel(texts, Style::WRAP, text(category.title), &F::FontType::HEADING, &F::ColorType::HEADING, tip);
    // The description sits in its own composite so its 150-pixel width hint wraps it inside the
    // 225-pixel text column.
    QWidget* descriptionBox = F::getComposite(texts, 0, &primary);
    GridLayout::install(descriptionBox, 1, false);
    QLabel* description = F::getLabel(descriptionBox, Style::WRAP, text(category.description), &F::FontType::DETAILS,
                                      &F::ColorType::DEFAULT_TEXT, "");
    GridData descriptionData(GridData::VERTICAL_ALIGN_CENTER | GridData::HORIZONTAL_ALIGN_BEGINNING |
                             GridData::GRAB_HORIZONTAL);
    descriptionData.widthHint = 150;
    // The cast holds because GridLayout::install has just set a GridLayout on descriptionBox.
    static_cast<GridLayout*>(descriptionBox->layout())->add(description, descriptionData);

    // The image and the title open the same page; the description label gets no listener, so it
    // does not respond to clicks.
    ControlListenerHelper::setShowPageListener(imageLink, *category.devicePage);
    ControlListenerHelper::setShowPageListener(titleLink, *category.devicePage);
}

}  // namespace

std::shared_ptr<MainPage> MainPage::getInstance() {
    // A function-local static, created on the first call; every later call returns that same
    // object.
    static std::shared_ptr<MainPage> instance(new MainPage());
    return instance;
}

QString MainPage::getPageTitle() { return text("QELWindow.home"); }
QString MainPage::getPageDescription() { return text("QELWindow.pageViewFormHelp"); }

void MainPage::createComposite(QWidget* parent) {
    using F = WidgetFactory;
    NullChecker::check("parent", parent);
    pageParent = parent;
    GridLayout* grid = GridLayout::install(parent, 1, false);
    grid->setMargins(5, 12);
    grid->setSpacings(5, 7);

    QLabel* heading = F::getLabel(parent, Style::WRAP, text("title"), &F::FontType::WELCOME, &F::ColorType::DEFAULT_TEXT, "");
    heading->setContentsMargins(10, 0, 0, 0);
    GridData headingData(GridData::FILL_HORIZONTAL);
    grid->add(heading, headingData);

    QLabel* welcome = F::getLabel(parent, Style::WRAP, text("MainPage.welcome"), &F::FontType::DEFAULT,
                                  &F::ColorType::DEFAULT_TEXT, "");
    // As wide as the page view less 70, renewed as the window's width changes, and no wider: a
    // label that filled its row would wrap at the row's width, which a wide category table
    // stretches beyond the view.
    GridData welcomeData(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::GRAB_HORIZONTAL);
    welcomeData.horizontalIndent = 10;
    grid->add(welcome, welcomeData);
    new WidthFollower(parent, welcome, 70);

    // An empty label whose 5-pixel height hint spaces the welcome text from the table.
    QLabel* spacer = F::getLabel(parent, 0);
    GridData spacerData;
    spacerData.heightHint = 5;
    grid->add(spacer, spacerData);

    QWidget* table = F::getComposite(parent, 0, &F::ColorType::PRIMARY.getColor());
    GridLayout::install(table, 2, false);
    grid->add(table, GridData(GridData::FILL_BOTH));
    bool firstColumn = true;
    for (const auto& category : categories) {
        createDeviceCategory(table, category, firstColumn);
        // Alternating the flag puts categories 1, 3 and 5 in the left, indented column and 2, 4
        // and 6 in the right one.
        firstColumn = !firstColumn;
    }
}

}  // namespace vntrinc
