/*
 * Builds a system information page with one tab that holds a horizontal splitter. The left side
 * lists the machine's hardware devices sorted by engine name, with two groups of category check
 * boxes and a generate button. The right side is a scrolling area that the button fills with one
 * group per chosen device, each holding a key/value table. The state the sides share is
 * hardwareDeviceList (the listed devices, indexed by list row), displayHardwareDeviceList (the
 * native devices of the selected rows) and the two category lists, which PropertyCategoryListener
 * changes as boxes are clicked. Every slot runs through guarded, so a std::exception raised there
 * is logged instead of leaving the slot.
 */
#include "TieredSystemInformationPage.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <unordered_set>

#include "Device.h"
#include "DeviceCapability.h"
#include "DeviceProperty.h"
#include "PropertyCategory.h"
#include "SysInfoPageSupport.h"
#include "Value.h"
#include "engine/DiagnosticAgent.h"
#include "engine/Machine.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/GuiEnumConstants.h"
#include "widgets/Style.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc::vantrel {

using F = WidgetFactory;
using omrelbind::PropertyCategory;
using sysinfopage::qs;
using sysinfopage::text;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.vantrel.SystemInformationPage")

constexpr int SHADOW_ETCHED_OUT = 0x40;
constexpr int TOP = 0x80;
constexpr int FLAT = 0x800000;

// The title bar of each side's view form.
GradientLabel* createSideTitle(QWidget* form, const char* key) {
    // A three-stop gradient, bottom colour to middle and back to bottom, at the factory's two
    // percentages.
    const QColor& bottom = F::ColorType::GRADIENT_BOTTOM.getColor();
    return F::getCLabel(form, Style::NONE, text(key), &F::FontType::DEFAULT_BOLD,
                        {bottom, F::ColorType::GRADIENT_MIDDLE.getColor(), bottom},
                        {F::getTopMiddleGradientPercent(), F::getMiddleBottomGradientPercent()}, true, "");
}

// A view form: a bordered frame with its title bar over its content.
QFrame* createViewForm(QSplitter* sf, const char* titleKey) {
    // The form gets a one-column grid with no margins or spacing, so the title bar sits flush on
    // top and whatever the caller adds next lies directly below it.
    QFrame* form = F::getViewForm(sf, FLAT | Style::BORDER);
    GridLayout* grid = GridLayout::install(form, 1, false);
    grid->setMargins(0, 0);
    grid->setSpacings(0, 0);
    setLayoutData(createSideTitle(form, titleKey), GridData(GridData::FILL_HORIZONTAL));
    return form;
}

QScrollArea* createSideScroll(QFrame* form) {
    QScrollArea* scroll = F::getScrolledComposite(form, Style::H_SCROLL, &F::ColorType::PRIMARY.getColor());
    // Vertically too: a long device list must stay reachable.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content is resized to the viewport, so it follows the side's width, and it scrolls when
    // it is taller or wider than it can be made.
    scroll->setWidgetResizable(true);
    setLayoutData(scroll, GridData(GridData::FILL_BOTH));
    return scroll;
}

template <class F_>
void guarded(const char* what, F_&& action) {
    try {
        action();
    } catch (const std::exception& e) {
        LOG().error(std::string(what) + " failed: " + e.what());
    }
}
}  // namespace

const std::vector<SystemInformationPage::CategoryBox>& SystemInformationPage::propertyTypeBoxes() {
    // Each box's text is both its label and the key that widgetSelected looks it up by. The
    // category is fetched through the stored function on use.
    static const std::vector<CategoryBox> boxes{{"Profile", &PropertyCategory::Profile},
                                                {"ID", &PropertyCategory::ID},
                                                {"Smbios", &PropertyCategory::SmbiosData},
                                                {"SysInfo", &PropertyCategory::SysInfo}};
    return boxes;
}

const std::vector<SystemInformationPage::CategoryBox>& SystemInformationPage::propertyTierBoxes() {
    static const std::vector<CategoryBox> boxes{
        {"Tier 1", &PropertyCategory::Tier1}, {"Tier 2", &PropertyCategory::Tier2}, {"Tier 3", &PropertyCategory::Tier3}};
    return boxes;
}

// The same first-call singleton as the other pages, made with new because the constructor is
// private.
std::shared_ptr<SystemInformationPage> SystemInformationPage::getInstance() {
    static std::shared_ptr<SystemInformationPage> instance(new SystemInformationPage());
    return instance;
}

QString SystemInformationPage::getPageTitle() { return text("systemInformation"); }
QString SystemInformationPage::getPageDescription() { return text("systemInformationDescription"); }

void SystemInformationPage::createComposite(QWidget* parent) {
    NullChecker::check("parent", parent);
    // One column: the title band from createTitleComposite, then the tab folder filling the rest.
    GridLayout::install(parent, 1, false);
    setLayoutData(parent, GridData(GridData::FILL_BOTH));
    F::setBackgroundColor(parent, F::ColorType::PRIMARY.getColor());
    createTitleComposite(parent);
    createSysInfoTabFolders(parent);
    parent->updateGeometry();
}

void SystemInformationPage::createSysInfoTabFolders(QWidget* parent) {
    NullChecker::check("parent", parent);
    sysinfoFolder = F::getCTabFolder(parent, Style::MULTI | TOP | Style::BORDER,
                                     {F::ColorType::GRADIENT_BOTTOM.getColor(), F::ColorType::GRADIENT_MIDDLE.getColor(),
                                      F::ColorType::EVEN_ROW.getColor()},
                                     {80, 100}, true);
    setLayoutData(sysinfoFolder, GridData(GridData::FILL_BOTH));
    createDeviceCategoryControl(sysinfoFolder);
    // Selects the first tab, which is the only one this build adds.
    sysinfoFolder->setCurrentIndex(0);
}

QWidget* SystemInformationPage::createDeviceCategoryControl(QTabWidget* folder) {
    NullChecker::check("folder", folder);
    QWidget* tab = F::getCTabItem(folder, Style::NONE, text("SystemInformationPage.deviceCategory"),
                                  &F::FontType::DEFAULT_BOLD.getFont());
    GridLayout* grid = GridLayout::install(tab, 1, false);
    grid->setMargins(0, 0);
    displaySash = F::getSashForm(tab, Style::HORIZONTAL, &F::ColorType::EVEN_ROW.getColor());
    displaySash->setHandleWidth(GuiEnumConstants::SLASH_WIDTH);
    setLayoutData(displaySash, GridData(GridData::FILL_BOTH));
    createLeftSash(displaySash);
    createRightSash(displaySash);
    // The stretch factors share out space gained or lost on resize at 35 to 65. setSizes gives the
    // starting split in the same ratio.
    displaySash->setStretchFactor(0, 35);
    displaySash->setStretchFactor(1, 65);
    displaySash->setSizes({350, 650});
    return displaySash;
}

void SystemInformationPage::createLeftSash(QSplitter* sf) {
    NullChecker::check("sf", sf);
    QFrame* form = createViewForm(sf, "SystemInformationPage.outputFilter");
    QScrollArea* scroll = createSideScroll(form);
    QWidget* content = F::getComposite(scroll, Style::NONE, &F::ColorType::PRIMARY.getColor());
    GridLayout::install(content, 1, false);

    QLabel* prompt = F::getLabel(content, Style::WRAP, text("SystemInformationPage.selectDeviceType"),
                                 &F::FontType::DEFAULT_BOLD);
    setLayoutData(prompt, GridData(GridData::FILL_HORIZONTAL));

    Machine& machine = DiagnosticAgent::getInstance().getMachine();
    // Checked before the device list is read. Whatever it raises leaves the left side unfinished
    // and propagates.
    machine.checkEnumeration();
    // A new list has nothing chosen yet.
    displayHardwareDeviceList.clear();
    hardwareDeviceList = sysinfopage::sortByEngineName(machine.getHardwareDevices());
    QListWidget* list = F::getList(content, Style::MULTI | Style::BORDER);
    // Row i shows the type text of hardwareDeviceList[i], or the empty text when there is no type.
    // Several rows can show the same text.
    for (const auto& device : hardwareDeviceList) {
        auto type = device->getNativeDevice()->deviceType();
        list->addItem(qs(type ? type->toString() : std::string()));
    }
    setLayoutData(list, GridData(GridData::FILL_HORIZONTAL));
    // The list is the connection's context, so the connection ends when the list is destroyed.
    QObject::connect(list, &QListWidget::itemSelectionChanged, list,
                     [this, list] { guarded("The device selection", [&] { listSelectionChanged(list); }); });

    createPropertyTypeOptions(content);
    createPropertyTiersOptions(content);

    QAbstractButton* generate = F::getButton(content, Style::PUSH, &F::FontType::BUTTON,
                                             text("SystemInformationPage.generateDisplay"));
    generate->setObjectName("generateDisplay");
    QObject::connect(generate, &QAbstractButton::clicked, generate,
                     [this] { guarded("Generating the filtered display", [&] { generateFilteredDisplay(); }); });
    scroll->setWidget(content);
}

void SystemInformationPage::createPropertyTypeOptions(QWidget* parent) {
    createOptionGroup(parent, "SystemInformationPage.selectPropertyType", propertyTypeBoxes(), propertyTypeSelectedList,
                      typeListener);
}

void SystemInformationPage::createPropertyTiersOptions(QWidget* parent) {
    createOptionGroup(parent, "SystemInformationPage.selectPropertyTiers", propertyTierBoxes(), propertyTierList,
                      tierListener);
}

void SystemInformationPage::createOptionGroup(QWidget* parent, const char* titleKey, const std::vector<CategoryBox>& boxes,
                                              CategoryList& list, std::shared_ptr<PropertyCategoryListener>& listener) {
    NullChecker::check("parent", parent);
    const QString title = text(titleKey);
    QGroupBox* group = F::getGroup(parent, SHADOW_ETCHED_OUT, &title, &F::FontType::DEFAULT_BOLD, &F::ColorType::DEFAULT_TEXT);
    GridLayout::install(group, 2, true);
    setLayoutData(group, GridData(GridData::FILL_HORIZONTAL));
    // Each build starts from empty lists: a category is held once for its one box.
    list.clear();
    // The listener is replaced on each build and holds this list and these boxes.
    listener = std::make_shared<PropertyCategoryListener>(list, boxes);
    std::vector<QAbstractButton*> created;
    for (const CategoryBox& box : boxes) {
        QAbstractButton* check = F::getButton(group, Style::CHECK, nullptr, box.text);
        check->setChecked(true);
        list.push_back(box.category());
        created.push_back(check);
    }
    // Connected after the boxes are set: only the user's clicks change the lists.
    for (QAbstractButton* check : created)
        QObject::connect(check, &QAbstractButton::clicked, check, [l = listener, check](bool checked) {
            guarded("A property box", [&] { l->widgetSelected(check->text(), checked); });
        });
}

void SystemInformationPage::createRightSash(QSplitter* sf) {
    NullChecker::check("sf", sf);
    QFrame* form = createViewForm(sf, "SystemInformationPage.filteredDisplay");
    rightScolledComposite = createSideScroll(form);
    rightFilteredDisplayComposite = F::getComposite(rightScolledComposite, Style::NONE, &F::ColorType::PRIMARY.getColor());
    rightFilteredDisplayComposite->setObjectName("filteredDisplay");
    // Groups stack from the top instead of being spread over the area's height.
    GridLayout::install(rightFilteredDisplayComposite, 1, false)->setAlignment(Qt::AlignTop);
    rightScolledComposite->setWidget(rightFilteredDisplayComposite);
}

void SystemInformationPage::listSelectionChanged(QListWidget* list) {
    std::vector<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedRows()) rows.push_back(index.row());
    // Sorted, so devices are displayed in list order, not in the order they were clicked. For
    // example, selecting row 3 and then row 1 displays row 1's device first.
    std::sort(rows.begin(), rows.end());
    displayHardwareDeviceList.clear();
    // Entries that share a type text stand for their own devices: resolved by position.
    for (int row : rows)
        if (row >= 0 && row < static_cast<int>(hardwareDeviceList.size()))
            displayHardwareDeviceList.push_back(hardwareDeviceList[row]->getNativeDevice());
}

// Checking a box appends its category, and unchecking removes the first held category whose name
// matches ignoring case. Because the list's order decides which category wins a duplicate key in
// getDeviceProperties, unchecking and rechecking "Profile" moves it behind "ID". A box text not in
// the table only logs a warning.
void SystemInformationPage::PropertyCategoryListener::widgetSelected(const QString& boxText, bool checked) {
    auto row = std::find_if(table.begin(), table.end(),
                            [&](const CategoryBox& b) { return boxText.compare(b.text, Qt::CaseInsensitive) == 0; });
    if (row == table.end()) {
        LOG().warn("Unkown property type selected: " + boxText.toStdString());
        return;
    }
    auto category = row->category();
    if (checked) {
        list.push_back(category);
        return;
    }
    const std::string name = category->toString();
    auto held = std::find_if(list.begin(), list.end(),
                             [&](const auto& c) { return StringUtil::equalsIgnoreCase(c->toString(), name); });
    if (held != list.end()) list.erase(held);
}

SystemInformationPage::PropertyArray SystemInformationPage::getDeviceProperties(
    const std::shared_ptr<omrelbind::Device>& device) {
    NullChecker::check("device", device);
    Machine& machine = DiagnosticAgent::getInstance().getMachine();
    PropertyArray result;
    // The first property with a given key wins, compared ignoring case, and types are collected
    // before tiers. For example, "Name" from Profile and "NAME" from Tier 1 leave only the Profile
    // property.
    std::unordered_set<std::string> keys;  // upper-cased keys of the result
    auto collect = [&](const CategoryList& categories, const char* logText) {
        for (const auto& category : categories) {
            LOG().info(logText + category->toString());
            for (const auto& property : machine.getHardwareDeviceProperty(device, category)) {
                if (keys.insert(StringUtil::toUpper(property->key())).second) result.push_back(property);
            }
        }
    };
    collect(propertyTypeSelectedList, "Getting PropertyType: ");
    collect(propertyTierList, "Getting Property Tiers: ");
    return result;
}

void SystemInformationPage::generateFilteredDisplay() {
    NullChecker::check("rightFilteredDisplayComposite", rightFilteredDisplayComposite);
    QWidget* display = rightFilteredDisplayComposite;
    // The previous groups and their tables are deleted before the new ones are built. Deleting a
    // direct child also deletes its own children.
    Ui::syncExec([display] {
        for (QWidget* child : display->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    });
    for (const auto& device : displayHardwareDeviceList) {
        PropertyArray properties = getDeviceProperties(device);
        // A device with no property in the chosen categories gets no group.
        if (properties.empty()) continue;
        // groupTitle keeps an "&" in the device name from being taken as a mnemonic.
        const QString title = sysinfopage::groupTitle(device->name());
        QGroupBox* group =
            F::getGroup(display, SHADOW_ETCHED_OUT, &title, &F::FontType::DEFAULT_BOLD, &F::ColorType::HEADING);
        GridLayout::install(group, 1, false);
        setLayoutData(group, GridData(GridData::FILL_HORIZONTAL));
        QTableWidget* table = F::getTable(group, Style::MULTI | Style::BORDER | Style::FULL_SELECTION);
        table->setFont(F::FontType::TABLE_BOLD.getFont());
        table->setShowGrid(true);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        setLayoutData(table, GridData(GridData::FILL_HORIZONTAL));
        const std::vector<QString> headings{text("SystemInformationPage.key"), text("SystemInformationPage.value")};
        F::setTableColumn(table, Style::LEFT, &headings);
        table->setRowCount(static_cast<int>(properties.size()));
        for (int row = 0; row < static_cast<int>(properties.size()); ++row) {
            // The key column shows the engine's raw key, not propertyName's form. Values go
            // through valueText, so byte counts appear in binary units.
            table->setItem(row, 0, new QTableWidgetItem(qs(properties[row]->key())));
            table->setItem(row, 1, new QTableWidgetItem(sysinfopage::valueText(device.get(), *properties[row])));
        }
        // No cell is current, so no row looks selected when the table appears.
        table->setCurrentCell(-1, -1);
        table->resizeColumnsToContents();
        table->horizontalHeader()->setStretchLastSection(true);
        // The key column fits its contents, the value column takes the rest, and the table is as
        // tall as all its rows, so the right side scrolls instead of the table.
        sysinfopage::fitTableHeight(table);
        group->show();
    }
    // The display takes the size of its new contents, so the scroll area's range matches the
    // groups just built.
    display->adjustSize();
    rightScolledComposite->updateGeometry();
}

}  // namespace vntrinc::vantrel
