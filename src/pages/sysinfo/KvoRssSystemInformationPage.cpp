/*
 * Builds the kvo_rss system information body. Devices come from the engine agent's machine and are
 * sorted by engine name. Each device with properties gets a framed group titled by getGroupName,
 * holding a two-column key/value table sized to show all rows. Devices with no properties are
 * logged and skipped. With no devices at all, the shared no-information view is shown instead. In
 * both cases a resize listener is attached to the body.
 */
#include "KvoRssSystemInformationPage.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

#include "Device.h"
#include "DeviceProperty.h"
#include "SysInfoPageSupport.h"
#include "Value.h"
#include "engine/DiagnosticAgent.h"
#include "engine/Machine.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"
#include "widgets/GridLayout.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc::kvorss {

using F = WidgetFactory;
using sysinfopage::qs;
using sysinfopage::text;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.customers.kvorss.SystemInformationPage")

constexpr int SHADOW_OUT = 8;
}  // namespace

// The function-local static is built on the first call; every call returns the same page.
std::shared_ptr<SystemInformationPage> SystemInformationPage::getInstance() {
    static std::shared_ptr<SystemInformationPage> instance(new SystemInformationPage());
    return instance;
}

void SystemInformationPage::createSystemInfoPage(QWidget* parent) {
    QWidget* body = createBody(parent);

    Machine& machine = DiagnosticAgent::getInstance().getMachine();
    // The list is copied from the machine once; sorting works on that copy.
    IDeviceArray devices = machine.getHardwareDevices();
    if (devices.empty()) {
        sysinfopage::createNoInformationView(body);
    } else {
        for (const auto& device : sortHardwareDevices(devices)) {
            auto native = device->getNativeDevice();
            // Properties are fetched per native device; an empty result skips the device without a
            // group.
            auto properties = machine.getHardwareDeviceProperty(native);
            if (properties.empty()) {
                LOG().info("The device: " + native->name() + " doesn't have any properties.");
                continue;
            }
            // groupTitle doubles each "&" so the group title shows it as a literal character.
            const QString title = sysinfopage::groupTitle(getGroupName(device));
            QGroupBox* group = F::getGroup(body, SHADOW_OUT, &title, &F::FontType::DEFAULT_BOLD, &F::ColorType::HEADING);
            GridLayout::install(group, 1, false);
            setLayoutData(group, GridData(GridData::FILL_HORIZONTAL));

            QTableWidget* table = F::getTable(group, Style::BORDER);
            table->setFont(F::FontType::TABLE_BOLD.getFont());
            table->horizontalHeader()->setVisible(true);
            table->setShowGrid(false);
            table->setEditTriggers(QAbstractItemView::NoEditTriggers);
            setLayoutData(table, GridData(GridData::FILL_HORIZONTAL));
            const std::vector<QString> headings{text("SystemInformationPage.key"), text("SystemInformationPage.value")};
            // Sets the two column headings, left aligned.
            F::setTableColumn(table, Style::LEFT, &headings);
            // Each row goes in at the top, as the edition has always listed them.
            for (const auto& property : properties) {
                // Inserting at row 0 reverses the engine's order: properties A, B, C are listed C,
                // B, A.
                table->insertRow(0);
                table->setItem(0, COL_KEY, new QTableWidgetItem(sysinfopage::propertyName(native.get(), *property)));
                table->setItem(0, COL_VALUE, new QTableWidgetItem(sysinfopage::valueText(native.get(), *property)));
            }
            // (-1, -1) clears the current cell, so no row starts out highlighted.
            table->setCurrentCell(-1, -1);
            // Columns are first sized to their text, then the last one stretches to the table's
            // width.
            table->resizeColumnsToContents();
            table->horizontalHeader()->setStretchLastSection(true);
            // Must come after the rows are filled: the height is fixed from the rows present now.
            sysinfopage::fitTableHeight(table);
        }
    }
    // The listener is parented to the body, so it is deleted along with it.
    body->installEventFilter(new DescriptionResizeListener(*this, body));
}

bool SystemInformationPage::DeviceNameComparator::operator()(const std::shared_ptr<IDevice>& first,
                                                             const std::shared_ptr<IDevice>& second) const {
    // Devices or native devices that are null compare as "", so they sort first.
    return sysinfopage::engineName(first) < sysinfopage::engineName(second);
}

IDeviceArray SystemInformationPage::sortHardwareDevices(const IDeviceArray& deviceList) {
    return sysinfopage::sortByEngineName(deviceList);
}

std::string SystemInformationPage::getGroupName(const std::shared_ptr<IDevice>& device) {
    NullChecker::check("device", device);
    auto native = device->getNativeDevice();
    const std::string name = native ? native->name() : std::string();
    // A device with no native device or an empty name gets only the no-name text, with no
    // description.
    if (isEmpty(name)) return Msg::getString("SystemInformationPage.noDeviceName");
    const std::string description = native->description();
    // For example, name "eth0" with an empty description gives "eth0 - " followed by the
    // no-description message.
    if (isEmpty(description)) return name + " - " + Msg::getString("SystemInformationPage.noDeviceDescription");
    return name + " - " + description;
}

}  // namespace vntrinc::kvorss
