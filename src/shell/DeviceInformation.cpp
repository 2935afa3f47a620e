// The device information popup: the device's picture, description and properties (filtered and
// grouped by the device description file, else all of them by name), over the main window.

#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>

#include <algorithm>

#include "ControlListenerHelper.h"
#include "Device.h"
#include "DeviceProperty.h"
#include "QELWindow.h"
#include "Value.h"
#include "engine/Machine.h"
#include "engine/SorvexTypeMaps.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"
#include "scripts/DevicePropertyContainers.h"
#include "scripts/DevicePropertyParser.h"
#include "widgets/CursorManager.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/ImageManager.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc::ControlListenerHelper {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.ControlListenerHelper")

using F = WidgetFactory;

// The colour of a full expression, for the factory's optional colour arguments.
const QColor* colorRef(const QColor& color) { return &color; }
using PropertyArray = std::vector<std::shared_ptr<omrelbind::DeviceProperty>>;

// The default popup size; the width also serves as the width hint of the sub-device headers and
// the no-information line, and the popup may grow wider to fit the properties.
constexpr int POPUP_WIDTH = 700, POPUP_HEIGHT = 350;

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// An empty label that takes height pixels; with a span of 3 it fills a whole row of the
// three-column property table.
void spacer(QWidget* parent, int height, int span, bool fill) {
    QLabel* label = F::getSpaceLabel(parent);
    GridData data(fill ? GridData::FILL_HORIZONTAL : 0);
    data.heightHint = height;
    data.horizontalSpan = span;
    setLayoutData(label, data);
}

// Two keys, matched without regard to case, get fixed labels; any other key shows its localized
// name followed by ": ".
QString propertyName(const std::shared_ptr<omrelbind::DeviceProperty>& property) {
    const std::string key = property->key();
    if (StringUtil::equalsIgnoreCase(key, "L2CacheSize")) return "L2 Cache: ";
    if (StringUtil::equalsIgnoreCase(key, "L1DataCacheSize")) return "L1 Data Cache: ";
    return qs(property->localizedName() + ": ");
}

// Fills one row of the three-column table: a bold name, a value, and a filler that blends from the
// row colour into the table background. even picks the row colour, and indent shifts the name
// inward.
void createDevicePropertyLine(QWidget* table, const std::shared_ptr<omrelbind::DeviceProperty>& property, bool even,
                              int indent) {
    NullChecker::check("parent", table);
    NullChecker::check("property", property);
    const QColor row = (even ? F::ColorType::EVEN_ROW : F::ColorType::ODD_ROW).getColor();
    QLabel* name = F::getLabel(table, Style::WRAP, qs(property->localizedName() + ": "), &F::FontType::DEFAULT_BOLD,
                               &F::ColorType::DEFAULT_TEXT, "");
    name->setObjectName("propertyName");
    F::setBackgroundColor(name, row);
    name->setAutoFillBackground(true);
    GridData nameData(GridData::FILL_BOTH);
    const int extent = F::getLabelTextSize(name).width();
    // The hint follows the text's width up to a cap: a name 120 pixels wide gets 130, and one 300
    // wide gets 250.
    nameData.widthHint = extent < 250 ? extent + 10 : 250;
    name->setContentsMargins(indent, 0, 0, 0);
    setLayoutData(name, nameData);
    // The width was measured on the localized name, so the two cache keys keep that width even
    // though their label text differs.
    name->setText(propertyName(property));
    auto value = property->value();
    // A missing value or an empty string both show the n/a text.
    std::string valueText = value ? value->toString() : std::string();
    if (valueText.empty()) valueText = Msg::getString("TestRunningPage.n/a");
    QLabel* valueLabel = F::getLabel(table, Style::WRAP, qs(valueText), &F::FontType::DEFAULT, &F::ColorType::LINK, "");
    valueLabel->setObjectName("propertyValue");
    F::setBackgroundColor(valueLabel, row);
    valueLabel->setAutoFillBackground(true);
    GridData valueData(GridData::FILL_VERTICAL | GridData::HORIZONTAL_ALIGN_BEGINNING);
    valueData.widthHint = 450;
    setLayoutData(valueLabel, valueData);
    QWidget* filler = F::getCLabel(table, Style::LEFT, "", &F::FontType::DEFAULT_BOLD, {row, F::getBackground(table)}, {100}, false);
    setLayoutData(filler, GridData(GridData::FILL_BOTH));
}

void createParentFilterPropertyLine(QWidget* table, const PropertyArray& properties, int indent) {
    // Row colours alternate from even at index 0, and a 3-pixel spacer follows each row, so an
    // empty array adds nothing.
    for (size_t i = 0; i < properties.size(); ++i) {
        createDevicePropertyLine(table, properties[i], i % 2 == 0, indent);
        spacer(table, 3, 3, true);
    }
}

// A row spanning all three columns that holds its own two-column grid: a small placeholder image
// and the sub-device's name, which is empty when the filter has no device.
void createSubDeviceHeader(QWidget* table, const SorvexFilteredDevicePropertyContainer& filter) {
    QWidget* header = F::getComposite(table, 0, colorRef(F::getBackground(table)));
    GridLayout::install(header, 2, false);
    GridData data(GridData::FILL_HORIZONTAL);
    data.widthHint = POPUP_WIDTH;
    data.horizontalSpan = 3;
    setLayoutData(header, data);
    QLabel* image = F::getImageLabel(header, &ImageManager::getImage("na-small.gif", true));
    setLayoutData(image, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
    QLabel* name = F::getLabel(header, Style::WRAP, qs(filter.getDevice() ? filter.getDevice()->name() : ""),
                               &F::FontType::DEFAULT_BOLD, nullptr, "");
    name->setObjectName("subDeviceName");
    setLayoutData(name, GridData(GridData::FILL_HORIZONTAL));
}

void displayDeviceProperties(QWidget* parent, const std::shared_ptr<omrelbind::Device>& device) {
    NullChecker::check("parentComp", parent);
    NullChecker::check("device", device);
    DevicePropertyParser& parser = DevicePropertyParser::getInstance();
    // A null result means the description file has no group for this device, and the alphabetical
    // list below is used instead.
    auto result = parser.getSorvexGroupDeviceFilter(device, parser.getDeviceFilter(device));
    QWidget* table = F::getComposite(parent, 0, colorRef(F::getBackground(parent)));
    table->setObjectName("propertyTable");
    GridLayout* grid = GridLayout::install(table, 3, false);
    grid->setSpacings(0, 0);
    GridData tableData(GridData::HORIZONTAL_ALIGN_FILL);
    tableData.horizontalSpan = 2;  // the content grid has two columns
    setLayoutData(table, tableData);
    table->setContentsMargins(20, 0, 0, 0);
    if (result) {
        // The grouped layout puts the parent's properties at indent 0; each sub-group follows
        // after a 10-pixel gap, with its header and its rows indented by 10.
        createParentFilterPropertyLine(table, result->getParentFilter()->getFilteredProperties(), 0);
        for (const auto& sub : result->getSubGroupDeviceFilters()) {
            spacer(table, 10, 3, false);
            createSubDeviceHeader(table, *sub->getParentFilter());
            createParentFilterPropertyLine(table, sub->getParentFilter()->getFilteredProperties(), 10);
        }
        // Lays out the table at once, before the popup measures its content to choose a width.
        table->layout()->activate();
        return;
    }
    PropertyArray all = Machine::getInstance().getHardwareDeviceProperty(device);
    // Code-unit order of the names, equal names in the engine's order.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        // Names are compared as QStrings, by UTF-16 code unit, so upper case sorts before lower
        // case: "Zeta" comes before "alpha".
        return qs(a->localizedName()) < qs(b->localizedName());
    });
    createParentFilterPropertyLine(table, all, 0);
}

void closePopup(const QPointer<QWidget>& popup) {
    // The QPointer is null once the popup is deleted, so a second close does nothing, for example
    // when the link goes away after the close button was used. deleteLater defers the deletion to
    // the event loop.
    if (!popup) return;
    popup->close();
    popup->deleteLater();
}

}  // namespace

void createDeviceInformationListener(QWidget* control, std::shared_ptr<omrelbind::Device> device, const CursorManager* cursor) {
    NullChecker::check("control", control);
    NullChecker::check("device", device);
    NullChecker::check("cursor", cursor);
    // The lambda holds its own shared_ptr, which keeps the device alive as long as the link's
    // action exists.
    setLinkAction(control, [control, device] { displayDeviceInformationGUI(control, device); });
}

QWidget* displayDeviceInformationGUI(QWidget* control, const std::shared_ptr<omrelbind::Device>& device) {
    NullChecker::check("control", control);
    NullChecker::check("device", device);
    // The KVO_RSS customer gets a frameless, maximized popup with its own close button, since
    // there is no title bar to close it from.
    const bool kvoRss = VMArgumentsManager::Customer::isCustomerKVORSS();
    auto* popup = new QWidget(control->window(), Qt::Dialog | (kvoRss ? Qt::FramelessWindowHint : Qt::WindowFlags()));
    popup->setObjectName("deviceInformationPopup");
    // Closing deletes the popup, and the QPointer guards see the deletion.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setWindowModality(Qt::ApplicationModal);
    popup->setWindowIcon(QIcon(ImageManager::ICON.getImage(false)));
    popup->setWindowTitle(text("AbstractDevicePage.deviceInformation") + ": " + qs(device->name()));
    GridLayout::install(popup, 1, false);

    QScrollArea* scroll = F::getScrolledComposite(popup, Style::H_SCROLL | Style::V_SCROLL, &F::ColorType::PRIMARY.getColor());
    scroll->setWidgetResizable(true);
    setLayoutData(scroll, GridData(GridData::FILL_BOTH));
    const QColor background = F::getBackground(scroll);
    // No frame of its own: inside the scrolled view its right edge stood as a stray line.
    QWidget* content = F::getComposite(scroll, 0, &background);
    GridLayout::install(content, 2, false);
    content->setContentsMargins(20, 0, 0, 0);

    const QPixmap& picture = ImageManager::getImage(SorvexTypeMaps::getImageNameFromDeviceType(device->deviceType()), true);
    QLabel* image = F::getImageLabel(content, &picture);
    setLayoutData(image, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
    const QString description = qs(device->description());
    QLabel* descriptionLabel = F::getLabel(content, Style::WRAP, description, &F::FontType::HEADING_ITALIC_BOLD,
                                           &F::ColorType::VNT_COLOR, description);
    descriptionLabel->setObjectName("deviceDescription");
    GridData descriptionData(GridData::FILL_HORIZONTAL);
    // Takes the picture's width off the 700 so the picture and the description together keep the
    // popup's usual width.
    descriptionData.widthHint = POPUP_WIDTH - picture.width();
    setLayoutData(descriptionLabel, descriptionData);
    // A 3-pixel bar under the heading spanning both columns, blending the heading colour into the
    // text colour and then into the background.
    QWidget* bar = F::getCLabel(content, 0, "", nullptr,
                                {F::ColorType::HEADING.getColor(), F::ColorType::DEFAULT_TEXT.getColor(), background}, {60, 100},
                                false);
    GridData barData(GridData::HORIZONTAL_ALIGN_FILL);
    barData.heightHint = 3;
    barData.horizontalSpan = 2;
    setLayoutData(bar, barData);

    // Here only whether the engine lists any property decides between the table and the
    // no-information line.
    if (!Machine::getInstance().getHardwareDeviceProperty(device).empty()) {
        displayDeviceProperties(content, device);
    } else {
        QLabel* none = F::getLabel(content, Style::WRAP, text("DeviceInformation.noInformation"), &F::FontType::DEFAULT_ITALIC_BOLD,
                                   &F::ColorType::VNT_COLOR, "");
        none->setObjectName("noInformation");
        GridData noneData(GridData::HORIZONTAL_ALIGN_FILL);
        noneData.horizontalSpan = 2;
        noneData.widthHint = POPUP_WIDTH;
        setLayoutData(none, noneData);
        none->setContentsMargins(20, 0, 0, 0);
    }
    // The rest of the area stays below the content.
    QWidget* rest = F::getComposite(content, 0, &background);
    GridData restData(GridData::FILL_BOTH);
    restData.horizontalSpan = 2;
    setLayoutData(rest, restData);
    QPointer<QWidget> guard(popup);
    if (kvoRss) {
        QAbstractButton* close = F::getButton(popup, Style::PUSH, &F::FontType::BUTTON, text("QELWindow.exit"));
        close->setObjectName("closeButton");
        setLayoutData(close, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
        setLinkAction(close, [guard] { closePopup(guard); });
    }
    scroll->setWidget(content);

    // Wide enough for the content beside the vertical scroll bar, as far as the screen allows: the
    // property columns are wider than the popup's usual width.
    popup->ensurePolished();
    content->layout()->activate();
    // Content width plus the scroll bar, the layout margins and both frame edges. For example, 900
    // + 17 + 9 + 9 + 2 gives 937, which exceeds 700 and stays 937 on a screen 1280 pixels wide.
    const int contentWidth = content->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width() +
                             popup->layout()->contentsMargins().left() + popup->layout()->contentsMargins().right() +
                             2 * scroll->frameWidth();
    int width = std::max(POPUP_WIDTH, contentWidth);
    if (QScreen* screen = control->screen()) width = std::min(width, screen->availableGeometry().width());
    popup->resize(width, POPUP_HEIGHT);
    // Uses the opening link's window when the main window has no shell.
    QWidget* main = QELWindow::getInstance().getShell();
    if (!main) main = control->window();
    const QRect frame = main->geometry();
    // Centred on the main window even when that puts it off the screen.
    popup->move(frame.x() + (frame.width() - width) / 2, frame.y() + (frame.height() - POPUP_HEIGHT) / 2);
    if (kvoRss) popup->setWindowState(Qt::WindowMaximized);
    popup->show();
    popup->raise();
    popup->activateWindow();
    popup->setFocus();
    // The popup goes with the link that opened it.
    QObject::connect(control, &QObject::destroyed, popup, [guard] {
        LOG().info("Disposing Device Information GUI.");
        closePopup(guard);
    });
    // Returns as soon as the popup is shown; application modality blocks the other windows, not
    // this call.
    return popup;
}

}  // namespace vntrinc::ControlListenerHelper
