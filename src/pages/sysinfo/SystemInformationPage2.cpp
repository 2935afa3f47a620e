/*
 * Builds the sectioned system information page under the body that createBody makes. When the
 * machine reports no hardware devices it shows the no-information view; otherwise it adds one
 * section per parser section, made of a heading (image, title, rule), an optional sub-header per
 * device and name/value rows with alternating shading. Widgets meant for the sections area are not
 * laid out at once: while sectionsArea is set, place collects them in sectionCells, and
 * finishSections installs the two-column grid and adds them all together, also when a section
 * raises. The parser is fetched once, in the constructor, and every build uses it.
 */
#include "SystemInformationPage2.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

#include "Device.h"
#include "DeviceCapability.h"
#include "DeviceProperty.h"
#include "SysInfoPageSupport.h"
#include "Value.h"
#include "engine/DiagnosticAgent.h"
#include "engine/Machine.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"
#include "scripts/SysInfoParser.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/ImageManager.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc {

using F = WidgetFactory;
using omrelbind::DeviceCapability;
using sysinfopage::qs;
using sysinfopage::text;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.SystemInformationPage2")

}  // namespace

std::shared_ptr<SystemInformationPage2> SystemInformationPage2::getInstance() {
    // A function-local static, made on the first call. The constructor is private, so the object
    // is made with new inside the class rather than with make_shared.
    static std::shared_ptr<SystemInformationPage2> instance(new SystemInformationPage2());
    return instance;
}

SystemInformationPage2::SystemInformationPage2() : SectionedSystemInformationPage(true) {
    try {
        // When this raises, sysInfoParser stays null. The page can still be built, but once the
        // machine has devices, the "parser" check in createSystemInformationGUI raises.
        sysInfoParser = &SysInfoParser::getInstance();
    } catch (const IOException& e) {  // missing (FileNotFoundException) or not parsable
        LOG().error(e.what());
    }
}

void SystemInformationPage2::createSystemInfoPage(QWidget* parent) {
    QWidget* body = createBody(parent);

    // The devices only decide which view is shown. The sections read the device tree through the
    // parser themselves.
    IDeviceArray devices = DiagnosticAgent::getInstance().getMachine().getHardwareDevices();
    if (devices.empty()) {
        createNoInformationGUI(body);
    } else {
        createSystemInformationGUI(body, sysInfoParser);
    }
    body->updateGeometry();
    // Each build installs a new listener on the new body, so the texts of that body follow later
    // resizes.
    body->installEventFilter(new DescriptionResizeListener(*this, body));
}

void SystemInformationPage2::createNoInformationGUI(QWidget* parentComposite) {
    NullChecker::check("parentComposite", parentComposite);
    sysinfopage::createNoInformationView(parentComposite);
}

void SystemInformationPage2::createSystemInformationGUI(QWidget* parentComposite, const SysInfoParser* parser) {
    NullChecker::check("parentComposite", parentComposite);
    NullChecker::check("parser", parser);
    std::vector<SysInfoSection> sections = parser->getSysInfoSections();
    // When there are no sections, nothing is added: there is no no-information view, and
    // sectionsArea and sectionCells stay untouched.
    if (sections.empty()) return;
    QColor background = F::getBackground(parentComposite);
    QWidget* area = F::getComposite(parentComposite, Style::NONE, &background);
    setLayoutData(area, GridData(GridData::FILL_HORIZONTAL));
    // From here until finishSections, place diverts the direct children of area into sectionCells
    // instead of laying them out.
    sectionsArea = area;
    sectionCells.clear();
    try {
        for (const SysInfoSection& section : sections) createCurrentSysInfoSection(area, section, parser);
    } catch (...) {
        finishSections(area);
        throw;
    }
    finishSections(area);
}

// Only direct children of the sections area are collected. Children of a heading or sub-header
// composite get their layout data at once.
void SystemInformationPage2::place(QWidget* child, const GridData& data) {
    if (sectionsArea != nullptr && child->parentWidget() == sectionsArea)
        sectionCells.emplace_back(child, data);
    else
        setLayoutData(child, data);
}

void SystemInformationPage2::finishSections(QWidget* area) {
    // Two columns, a name and its value. Headings, sub-headers and spacers span both columns, and
    // the horizontal spacing of 0 lets a row's shading run on from name to value.
    GridLayout* grid = GridLayout::install(area, 2, false);
    grid->setSpacings(0, 5);
    grid->addAll(sectionCells);
    sectionCells.clear();
    sectionsArea = nullptr;
}

void SystemInformationPage2::createCurrentSysInfoSection(QWidget* parentComp, const SysInfoSection& section,
                                                         const SysInfoParser* parser) {
    NullChecker::check("parentComp", parentComp);
    NullChecker::check("parser", parser);
    // The engine's single device cursor is the machine's to move.
    auto root = DiagnosticAgent::getInstance().getMachine().getFirstDevice(DeviceCapability::System());
    std::vector<SysInfoDeviceContainer> containers = parser->getFilterDeviceProperties(root, section);
    // A section that selects nothing gets no heading and no spacer.
    if (containers.empty()) return;
    createSysInfoImageTitleSeparator(parentComp, section, containers);
    createSysinfoKeyValueLine(parentComp, containers);
    // An empty label 5 pixels high, spanning both columns, separates this section from the next.
    QLabel* spacer = F::getLabel(parentComp, Style::NONE);
    GridData spacerData(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING);
    spacerData.heightHint = 5;
    spacerData.horizontalSpan = 2;
    place(spacer, spacerData);
}

void SystemInformationPage2::createSysInfoImageTitleSeparator(QWidget* parentComp, const SysInfoSection& sectionInfo,
                                                              const std::vector<SysInfoDeviceContainer>&) {
    NullChecker::check("parentComp", parentComp);
    QColor background = F::getBackground(parentComp);
    QWidget* heading = F::getComposite(parentComp, Style::NONE, &background);
    GridData headingData(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING);
    headingData.horizontalSpan = 2;
    place(heading, headingData);
    // The heading has its own two-column grid: the image, then the title, with the rule below
    // spanning both.
    GridLayout* grid = GridLayout::install(heading, 2, false);
    grid->setSpacings(0, 0);

    QLabel* image = F::getImageLabel(heading, &ImageManager::getImage(sectionInfo.getImageName(), true));
    setLayoutData(image, GridData(GridData::HORIZONTAL_ALIGN_FILL | GridData::VERTICAL_ALIGN_BEGINNING));

    // On the page's own background: a grey band behind the title read as a smudge.
    GradientLabel* title =
        F::getCLabel(heading, Style::NONE, qs(sectionInfo.getTitle()), &F::FontType::SYSINFO_HEADER_BOLD, {}, {}, false);
    F::setForegroundColor(title, F::ColorType::VNT_COLOR.getColor());
    GridData titleData(GridData::VERTICAL_ALIGN_CENTER | GridData::HORIZONTAL_ALIGN_BEGINNING);
    titleData.horizontalIndent = 5;
    setLayoutData(title, titleData);

    // The rule fades into this background, the same colour the heading composite was given.
    GradientLabel* rule = sysinfopage::createRule(heading, background);
    GridData ruleData(GridData::FILL_HORIZONTAL);
    ruleData.heightHint = Page::SEPARATOR_HEIGHT;
    ruleData.horizontalSpan = 2;
    setLayoutData(rule, ruleData);
}

void SystemInformationPage2::createSysinfoKeyValueLine(QWidget* parentComp,
                                                       const std::vector<SysInfoDeviceContainer>& containers) {
    NullChecker::check("parentComp", parentComp);
    const QColor background = F::getBackground(parentComp);
    const QColor& evenRow = F::ColorType::EVEN_ROW.getColor();
    // The first row is shaded, a sub-header restarts the shading, and each property flips it. For
    // example, a container with three properties and no sub-header gives shaded, plain, shaded; a
    // next container with a sub-header starts shaded again.
    bool even = true;
    for (const SysInfoDeviceContainer& container : containers) {
        if (isSubHeaderCreated(parentComp, container)) even = true;
        for (const auto& property : container.getFilteredProperties()) {
            // The name cell is shaded evenly. The value cell below fades from the row colour to
            // the background, so a shaded row fades out across its value.
            GradientLabel* name = F::getCLabel(parentComp, Style::LEFT, sysinfopage::propertyName(container.getDevice().get(), *property) + ":",
                                               &F::FontType::TABLE_BOLD,
                                               even ? std::vector<QColor>{evenRow, evenRow}
                                                    : std::vector<QColor>{background, background},
                                               {100}, false);
            // Every name fills the column, 10 pixels wider than the widest: a row's shading runs on
            // unbroken into its value.
            GridData nameData(GridData::HORIZONTAL_ALIGN_FILL | GridData::VERTICAL_ALIGN_BEGINNING);
            nameData.horizontalIndent = 25;
            name->setContentsMargins(0, 0, 10, 0);
            place(name, nameData);
            // For the two cache keys, this replaces the text just set, dropping propertyName's
            // form and its ":".
            updatePropertyLabel(name, property);

            GradientLabel* value = F::getCLabel(parentComp, Style::LEFT, sysinfopage::valueText(container.getDevice().get(), *property), &F::FontType::TABLE_BOLD,
                                                even ? std::vector<QColor>{evenRow, background}
                                                     : std::vector<QColor>{background, background},
                                                {100}, false);
            F::setForegroundColor(value, F::ColorType::LINK.getColor());
            place(value, GridData(GridData::FILL_HORIZONTAL | GridData::VERTICAL_ALIGN_BEGINNING));
            even = !even;
        }
    }
}

bool SystemInformationPage2::isSubHeaderCreated(QWidget* parentComp, const SysInfoDeviceContainer& container) {
    NullChecker::check("parentComp", parentComp);
    const auto& device = container.getDevice();
    // Without a sub-header, false is returned and the caller keeps the current shading.
    if (!isValidSubHeader(device)) return false;
    QColor background = F::getBackground(parentComp);
    QWidget* header = F::getComposite(parentComp, Style::NONE, &background);
    GridData headerData(GridData::FILL_HORIZONTAL);
    headerData.horizontalIndent = 5;
    headerData.horizontalSpan = 2;
    place(header, headerData);
    GridLayout::install(header, 2, false);

    QLabel* image = F::getImageLabel(header, &ImageManager::getImage("na-small.gif", true));
    setLayoutData(image, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
    QLabel* name = F::getLabel(header, Style::WRAP, qs(getDeviceDisplayName(device)), &F::FontType::DEFAULT_BOLD,
                               &F::ColorType::VNT_COLOR, "");
    // Engine texts are never markup. A wrapping label would otherwise wrap short names too.
    name->setTextFormat(Qt::PlainText);
    // Names narrower than 600 pixels keep their full width and so never wrap; wider ones may wrap.
    // For example, a 250-pixel name gets a minimum of 250, and a 900-pixel one a minimum of 600.
    name->setMinimumWidth(std::min(F::getLabelTextSize(name).width(), 600));
    setLayoutData(name, GridData(GridData::HORIZONTAL_ALIGN_FILL));

    GradientLabel* rule = sysinfopage::createRule(header, background);
    GridData ruleData(GridData::HORIZONTAL_ALIGN_FILL);
    ruleData.heightHint = Page::SEPARATOR_HEIGHT;
    ruleData.horizontalSpan = 2;
    // The rule is the name's full text width plus 40, without the 600 cap. For example, a
    // 250-pixel name gets a 290-pixel rule.
    ruleData.widthHint = F::getLabelTextSize(name).width() + 40;
    setLayoutData(rule, ruleData);
    return true;
}

// The System device never gets a sub-header. The six listed types always do, and any other device
// gets one only when firstTest() returns something.
bool SystemInformationPage2::isValidSubHeader(const std::shared_ptr<omrelbind::Device>& device) {
    NullChecker::check("device", device);
    auto type = device->deviceType();
    if (type->operatorEquals(DeviceCapability::System())) return false;
    for (const auto& always : {DeviceCapability::MemoryChip(), DeviceCapability::DrivePartition(),
                               DeviceCapability::Firmware(), DeviceCapability::Chassis(), DeviceCapability::SystemBoard(),
                               DeviceCapability::USBController()})
        if (type->operatorEquals(always)) return true;
    return device->firstTest() != nullptr;
}

std::string SystemInformationPage2::getDeviceDisplayName(const std::shared_ptr<omrelbind::Device>& device) {
    NullChecker::check("device", device);
    auto type = device->deviceType();
    // Partitions and memory modules get their localized title as a prefix, as in "title: name".
    // Every other device shows its bare engine name.
    if (type->operatorEquals(DeviceCapability::DrivePartition()))
        return Msg::getString("SystemInformation.drivePartitionTitle") + ": " + device->name();
    if (type->operatorEquals(DeviceCapability::MemoryChip()))
        return Msg::getString("SystemInformation.memoryModuleTitle") + ": " + device->name();
    return device->name();
}

void SystemInformationPage2::updatePropertyLabel(GradientLabel* label,
                                                 const std::shared_ptr<omrelbind::DeviceProperty>& property) {
    NullChecker::check("label", label);
    NullChecker::check("property", property);
    const std::string key = property->key();
    // Keys are matched ignoring case. Any other key leaves the label as the caller set it.
    if (StringUtil::equalsIgnoreCase(key, "L2CacheSize"))
        label->setText("L2 Cache: ");
    else if (StringUtil::equalsIgnoreCase(key, "L1DataCacheSize"))
        label->setText("L1 Data Cache: ");
}

}  // namespace vntrinc
