/*
 * Builds the version information page: a header, an optional product-version line read from the
 * Windows registry, and a two-column table of the machine's modules by GUID and version.
 * createComposite lays these out in order in a one-column grid, with an empty composite at the end
 * taking the spare height. getTable fetches the modules from the diagnostic agent, sorts them and
 * passes them to createTable, or shows a no-modules message when there are none. getInstance
 * builds the page once and returns the same object every time.
 */
#include "VersionInformationPage.h"
#include "PageHost.h"

#include <QLabel>

#include <algorithm>
#include <vector>
#include <cctype>
#include <mutex>

#include "engine/bindings/DeviceCapability.h"
#include "engine/bindings/Module.h"
#include "engine/bindings/Version.h"
#include "engine/DiagnosticAgent.h"
#include "engine/Machine.h"
#include "engine/SorvexTypeMaps.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/Settings.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"
#include "runtime/WindowsRegistry.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/ImageManager.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.VersionInformationPage")

using F = WidgetFactory;
using Customer = VMArgumentsManager::Customer;

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// KVO_RSS shows no product-version line. The Linux edition shows it: its installation seeds the
// registry store with the installed version, which the page's description promises.
bool showsProductVersion() {
    // When the customer setting is absent the line is shown; otherwise it is hidden only for a
    // case-insensitive match with KVO_RSS's name.
    const std::optional<std::string> customer = Settings::get("vntrinc.customer");
    if (!customer) return true;
    return !StringUtil::equalsIgnoreCase(*customer, Customer::KVO_RSS.getName());
}

std::string lowerCase(std::string s) {
    // Lowers byte by byte. The cast to unsigned char keeps bytes above 127 from reaching
    // std::tolower as negative values.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Unlike DevicePage, this page takes no arguments and is never re-targeted; the first call
// constructs it and later calls return it unchanged.
std::shared_ptr<VersionInformationPage> VersionInformationPage::getInstance() {
    static std::mutex classLock;
    static std::shared_ptr<VersionInformationPage> instance;
    std::lock_guard lock(classLock);
    if (!instance) instance.reset(new VersionInformationPage());
    return instance;
}

// The column titles are looked up in the bundles once, when the single page is constructed.
VersionInformationPage::VersionInformationPage()
    : COLUMN_TITLES{text("VersionInformationPage.moduleName"), text("VersionInformationPage.versionNumber")} {}

QString VersionInformationPage::getPageTitle() { return text("VersionInformationPage.title"); }
QString VersionInformationPage::getPageDescription() { return text("VersionInformationPage.description"); }

void VersionInformationPage::createComposite(QWidget* parent) {
    NullChecker::check("parent", parent);
    GridLayout* grid = GridLayout::install(parent, 1, false);
    setLayoutData(parent, GridData(GridData::FILL_HORIZONTAL));
    createTitleComposite(parent);
    F::getLabel(parent, 0);
    // The version box is built only when showsProductVersion allows it; the module table follows
    // either way.
    if (showsProductVersion()) createVersionComposite(parent);
    getTable(parent);
    // The page view is taller than the page: the spare height goes below it, not between its rows.
    QWidget* rest = F::getComposite(parent, 0, &F::ColorType::PRIMARY.getColor());
    setLayoutData(rest, GridData(GridData::FILL_BOTH));
    grid->activate();
}

void VersionInformationPage::createVersionComposite(QWidget* parent) {
    const QColor background = F::getBackground(parent);
    QWidget* box = F::getComposite(parent, 0, &background);
    // The box has three columns: the sphere image, the caption and the version value.
    GridLayout::install(box, 3, false);
    box->setContentsMargins(5, 0, 0, 0);  // the indent
    setLayoutData(box, GridData(GridData::HORIZONTAL_ALIGN_FILL));

    QLabel* sphere = F::getImageLabel(box, &ImageManager::getImage("sphere.jpg", false));
    setLayoutData(sphere, GridData(GridData::HORIZONTAL_ALIGN_END));
    QLabel* label = F::getLabel(box, Style::WRAP, text("productVersion") + ": ", &F::FontType::DEFAULT_BOLD,
                                &F::ColorType::DEFAULT_TEXT);
    setLayoutData(label, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
    QLabel* version =
        F::getLabel(box, Style::WRAP, getVersionFromRegistry(), &F::FontType::DEFAULT_BOLD, &F::ColorType::VNT_COLOR);
    version->setObjectName("productVersion");
    setLayoutData(version, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
}

// Both the existence check and the read must succeed; otherwise the failure is logged and the
// bundle's not-applicable text is shown instead.
QString VersionInformationPage::getVersionFromRegistry() {
    const std::string path = SorvexTypeMaps::getProgRootPath();
    const std::string name = SorvexTypeMaps::getProgVersionKey();
    if (WindowsRegistry::stringValueExists(path, name)) {
        if (auto value = WindowsRegistry::getStringValue(path, name)) return qs(*value);
    }
    LOG().error("Unable to get version from windows registry.");
    return text("notApplicable");
}

void VersionInformationPage::getTable(QWidget* parent) {
    const QColor background = F::getBackground(parent);
    QWidget* section = F::getComposite(parent, 0, &background);
    GridLayout::install(section, 1, false);
    section->setContentsMargins(5, 0, 0, 0);
    setLayoutData(section, GridData(GridData::FILL_HORIZONTAL));

    QLabel* title = F::getLabel(section, Style::WRAP, getPageTitle(), &F::FontType::WELCOME, &F::ColorType::DEFAULT_TEXT);
    setLayoutData(title, GridData(GridData::FILL_HORIZONTAL));
    GradientLabel* rule = F::getCLabel(section, 0, "", nullptr,
                                       {F::ColorType::HEADING.getColor(), F::ColorType::DEFAULT_TEXT.getColor(), background},
                                       {60, 100}, false);
    GridData ruleData(GridData::FILL_HORIZONTAL);
    ruleData.heightHint = 2;
    setLayoutData(rule, ruleData);
    F::getLabel(section, 0);

    Machine::ModuleArray modules = PageHost::get().getDiagnosticAgent().getMachine().getModules();
    if (!modules.empty()) {
        // The comparator puts GUIDs in descending case-insensitive order. createTable walks the
        // list from the end, so the rows appear ascending.
        std::stable_sort(modules.begin(), modules.end(), ModuleGuidComparator());
        createTable(section, modules);
        // Returning here skips the no-modules message below.
        return;
    }
    // With no modules, an error image and a message sit side by side in a two-column composite in
    // place of the table.
    QWidget* none = F::getComposite(section, 0, &background);
    GridLayout::install(none, 2, false);
    QLabel* error = F::getImageLabel(none, &ImageManager::getImage("error-1.jpg", false));
    setLayoutData(error, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING));
    QLabel* message =
        F::getLabel(none, Style::WRAP, text("noModules"), &F::FontType::DEFAULT_BOLD, &F::ColorType::CANCEL_BUTTON);
    message->setObjectName("noModules");
    setLayoutData(message, GridData(GridData::FILL_HORIZONTAL));
}

bool VersionInformationPage::ModuleGuidComparator::operator()(const std::shared_ptr<omrelbind::Module>& first,
                                                              const std::shared_ptr<omrelbind::Module>& second) const {
    // For example, the GUIDs "b" and "A" sort as "b", "A", and createTable then shows "A" above
    // "b".
    return lowerCase(first->guid()) > lowerCase(second->guid());
}

void VersionInformationPage::createTable(QWidget* parent,
                                         const std::vector<std::shared_ptr<omrelbind::Module>>& moduleList) {
    NullChecker::check("parent", parent);
    const QColor background = F::getBackground(parent);
    QWidget* table = F::getComposite(parent, 0, &background);
    table->setObjectName("moduleTable");
    GridLayout* grid = GridLayout::install(table, 2, false);
    grid->setSpacings(0, 2);
    table->setContentsMargins(10, 0, 0, 0);
    setLayoutData(table, GridData(GridData::FILL_HORIZONTAL));

    for (const QString& heading : COLUMN_TITLES) {
        QLabel* label =
            F::getLabel(table, Style::WRAP, heading, &F::FontType::SYSINFO_HEADER_BOLD, &F::ColorType::DEFAULT_TEXT);
        setLayoutData(label, GridData(GridData::HORIZONTAL_ALIGN_BEGINNING | GridData::VERTICAL_ALIGN_CENTER));
    }
    std::vector<GradientLabel*> guids;
    // Counts down from the last index without going below zero. Row colours follow each module's
    // sorted index, so three modules show as even, odd, even.
    for (size_t i = moduleList.size(); i-- > 0;) {
        const auto& module = moduleList[i];
        const QColor row = (i % 2 == 1 ? F::ColorType::ODD_ROW : F::ColorType::EVEN_ROW).getColor();
        GradientLabel* guid = F::getCLabel(
            table, Style::LEFT, qs(module->guid()), &F::FontType::TABLE_BOLD, {row}, {100}, false,
            text("VersionInformationPage.supportedCapabilities") + ": " + qs(module->supportedCapabilities()->toString()));
        guid->setPlainBackground(row);
        F::setForegroundColor(guid, F::ColorType::LINK.getColor());
        GridData guidData(GridData::HORIZONTAL_ALIGN_FILL);
        // This first width hint is provisional; the loop below replaces it once the widest GUID is
        // known.
        guidData.widthHint = guid->sizeHint().width() + 40;
        setLayoutData(guid, guidData);
        guids.push_back(guid);
        GradientLabel* version = F::getCLabel(table, Style::LEFT, qs(module->version()->toString()),
                                              &F::FontType::TABLE_BOLD, {row, background}, {100}, false, "");
        F::setForegroundColor(version, F::ColorType::VNT_COLOR.getColor());
        setLayoutData(version, GridData(GridData::FILL_HORIZONTAL));
    }
    // The GUID cells as wide as the widest of them: each row's shading runs on unbroken into its
    // version instead of stopping where its own GUID ends.
    int widest = 0;
    // Each cell's width is its own preferred width plus 40 pixels; for example, GUIDs of 200 and
    // 260 pixels both get 300.
    for (GradientLabel* guid : guids) widest = std::max(widest, guid->sizeHint().width() + 40);
    for (GradientLabel* guid : guids) {
        GridData guidData(GridData::HORIZONTAL_ALIGN_FILL);
        guidData.widthHint = widest;
        setLayoutData(guid, guidData);
    }
    // Adds a 20-pixel gap below the table inside the section.
    QLabel* spacer = F::getLabel(parent, 0);
    GridData spacerData;
    spacerData.heightHint = 20;
    spacerData.horizontalSpan = 2;
    setLayoutData(spacer, spacerData);
}

}  // namespace vntrinc
