/*
 * Helpers shared by the sectioned system-information pages, plus the base page that uses them.
 * createComposite lays out the parent, adds the title, then calls the subclass's
 * createSystemInfoPage, which is expected to build its content in createBody's body. Property
 * values that count bytes are turned from raw decimal integers into locale-formatted binary units,
 * and their names lose a trailing parenthesised suffix. Devices sort by engine name, and each
 * table's height is fixed so that it shows every row. A resize filter on the body re-runs layout
 * so that wrapping text takes the new width.
 */
#include "SysInfoPageSupport.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Device.h"
#include "DeviceCapability.h"
#include "DeviceProperty.h"
#include "Value.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"
#include "widgets/GradientLabel.h"
#include "widgets/GridLayout.h"
#include "widgets/ImageManager.h"
#include "widgets/Style.h"
#include "widgets/WidgetFactory.h"

namespace vntrinc::sysinfopage {

using F = WidgetFactory;

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }
QString qs(const std::string& text) { return QString::fromStdString(text); }
// A group box title reads "&" as a mnemonic marker, so "A&B" becomes "A&&B" to show the ampersand
// itself.
QString groupTitle(const std::string& text) { return qs(text).replace("&", "&&"); }

GradientLabel* createRule(QWidget* parent, const QColor& background) {
    return F::getCLabel(parent, Style::NONE, "", nullptr,
                        {F::ColorType::HEADING.getColor(), F::ColorType::DEFAULT_TEXT.getColor(), background}, {60, 100},
                        false);
}

QWidget* createNoInformationView(QWidget* body) {
    QColor background = F::getBackground(body);
    QWidget* view = F::getComposite(body, Style::NONE, &background);
    GridLayout::install(view, 2, false);
    GridData viewData(GridData::FILL_HORIZONTAL);
    viewData.horizontalIndent = 20;
    setLayoutData(view, viewData);
    // The two-column view puts the error image first and the wrapped warning beside it.
    F::getImageLabel(view, &ImageManager::getImage("error-1.jpg", true));
    QLabel* message = F::getLabel(view, Style::WRAP, text("SystemInformationPage.noInfoAvailable"),
                                  &F::FontType::DEFAULT_BOLD, &F::ColorType::CONFIRMATION_WARNING);
    setLayoutData(message, GridData(GridData::FILL_HORIZONTAL));
    return view;
}

QString binarySize(uint64_t bytes, const std::string& language) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    const QLocale locale(qs(language));
    if (bytes < 1024) return locale.toString(static_cast<qulonglong>(bytes)) + " B";
    size_t unit = 0;
    double value = static_cast<double>(bytes);
    // EiB is the last unit; a uint64_t never reaches 1024 of it, so the cap is never what stops
    // the loop.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    // 1023.96 GiB rounds to 1024.0: the next unit says it better.
    if (std::round(value * 10) >= 10240 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    // Zero decimals only when bytes is an exact multiple of the unit, e.g. 3 << 30 prints "3 GiB";
    // otherwise one decimal is shown.
    const bool whole = bytes % (uint64_t(1) << (10 * unit)) == 0;
    return locale.toString(value, 'f', whole ? 0 : 1) + " " + units[unit];
}

bool isByteCount(const omrelbind::Device* device, const std::string& key) {
    // These keys count bytes for every device, ignoring case.
    for (const char* k : {"TotalSize", "UsableSize", "Capacity", "VideoMemory"})
        if (StringUtil::equalsIgnoreCase(key, k)) return true;
    // "Size" is a partition's bytes; a memory module gives megabytes, a monitor inches.
    return StringUtil::equalsIgnoreCase(key, "Size") && device != nullptr &&
           device->deviceType()->operatorEquals(omrelbind::DeviceCapability::DrivePartition());
}

QString valueText(const omrelbind::Device* device, const omrelbind::DeviceProperty& property) {
    auto value = property.value();
    const std::string text = value ? value->toString() : std::string();
    // Empty values and keys that do not count bytes pass through unchanged.
    if (text.empty() || !isByteCount(device, property.key())) return qs(text);
    uint64_t bytes = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    // The whole text must be one unsigned decimal: "12 GB", "-5", or a value too big for uint64_t
    // stays as written. For example, "1073741824" becomes "1 GiB".
    if (error != std::errc() || end != text.data() + text.size()) return qs(text);
    return binarySize(bytes, Msg::getLanguage());
}

// The formatted byte count gives its own unit, so a trailing " (...)" is dropped from the name:
// "Total Size (bytes)" becomes "Total Size". The check open > 0 leaves a name that starts with "
// (" as it is.
QString propertyName(const omrelbind::Device* device, const omrelbind::DeviceProperty& property) {
    std::string name = property.localizedName();
    if (isByteCount(device, property.key()) && name.ends_with(')')) {
        const auto open = name.rfind(" (");
        if (open != std::string::npos && open > 0) name.erase(open);
    }
    return qs(name);
}

std::string engineName(const std::shared_ptr<IDevice>& device) {
    if (!device) return {};
    auto native = device->getNativeDevice();
    return native ? native->name() : std::string();
}

// stable_sort keeps devices with equal names, including all unnamed ones, in their input order.
IDeviceArray sortByEngineName(IDeviceArray devices) {
    // Names read once: each read is an engine call.
    std::vector<std::pair<std::string, std::shared_ptr<IDevice>>> keyed;
    keyed.reserve(devices.size());
    for (auto& d : devices) keyed.emplace_back(engineName(d), std::move(d));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    IDeviceArray sorted;
    sorted.reserve(keyed.size());
    for (auto& k : keyed) sorted.push_back(std::move(k.second));
    return sorted;
}

// Turns off the inner scroll bar and fixes the height to both frame edges, plus the header if
// shown, plus every row. Rows added afterwards would not be counted.
void fitTableHeight(QTableWidget* table) {
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->resizeRowsToContents();
    int height = 2 * table->frameWidth();
    if (!table->horizontalHeader()->isHidden()) height += table->horizontalHeader()->sizeHint().height();
    for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
    table->setFixedHeight(height);
}

}  // namespace vntrinc::sysinfopage

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.SystemInformationPage2")
}

QString SectionedSystemInformationPage::getPageTitle() { return sysinfopage::text("systemInformation"); }
QString SectionedSystemInformationPage::getPageDescription() { return sysinfopage::text("systemInformationDescription"); }

// pageParent is set before the body is built, because the resize listener reads it.
void SectionedSystemInformationPage::createComposite(QWidget* parent) {
    NullChecker::check("parent", parent);
    pageParent = parent;
    GridLayout* grid = GridLayout::install(parent, 1, false);
    // Only an inset page gets the 5-pixel margins and the 5-pixel vertical spacing.
    if (inset) {
        grid->setMargins(5, 5);
        grid->setSpacings(0, 5);
    }
    setLayoutData(parent, GridData(GridData::FILL_HORIZONTAL));
    // The title goes in before the subclass content, so it sits in the grid's first row.
    createTitleComposite(parent);
    createSystemInfoPage(parent);
    parent->updateGeometry();
}

QWidget* SectionedSystemInformationPage::createBody(QWidget* parent) {
    using F = WidgetFactory;
    NullChecker::check("parent", parent);
    QColor background = F::getBackground(parent);
    QWidget* body = F::getComposite(parent, Style::NONE, &background);
    GridLayout* grid = GridLayout::install(body, 1, false);
    grid->setMargins(5, 5);
    grid->setSpacings(5, 20);
    setLayoutData(body, GridData(GridData::FILL_HORIZONTAL));
    return body;
}

SectionedSystemInformationPage::DescriptionResizeListener::DescriptionResizeListener(SectionedSystemInformationPage& p,
                                                                                     QWidget* b)
    : QObject(b), page(p), body(b) {}

// Returns false so that the body still gets every event. Exceptions are logged rather than passed
// on through Qt's event dispatch.
bool SectionedSystemInformationPage::DescriptionResizeListener::eventFilter(QObject* watched, QEvent* event) {
    try {
        if (watched == body && event->type() == QEvent::Resize && page.pageParent != nullptr) {
            // Wrapping labels take the new width at the next layout pass.
            body->updateGeometry();
            page.pageParent->updateGeometry();
        }
    } catch (const std::exception& e) {
        LOG().error(std::string("Resizing the system information failed: ") + e.what());
    }
    return false;
}

}  // namespace vntrinc
