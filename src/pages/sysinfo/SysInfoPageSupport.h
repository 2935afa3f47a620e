#pragma once
// What the three system-information pages build alike: bundle texts, the gradient rule under
// headings, the no-information view, the device order by engine name and a table that shows all
// its rows; and the base of the two sectioned pages.

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/IDevice.h"
#include "widgets/Page.h"

class QColor;
class QTableWidget;
class QWidget;

namespace vntrinc {

class GradientLabel;

namespace omrelbind {
class Device;
class DeviceProperty;
}  // namespace omrelbind

namespace sysinfopage {

QString text(const char* key);
QString qs(const std::string& text);
// A group title shows "&" as itself, not as a keyboard mnemonic.
QString groupTitle(const std::string& text);

// The 2-pixel rule: HEADING through DEFAULT_TEXT (60 %) to background (100 %).
GradientLabel* createRule(QWidget* parent, const QColor& background);

// "error-1.jpg" beside the warning-coloured "SystemInformationPage.noInfoAvailable", indented 20.
QWidget* createNoInformationView(QWidget* body);

// The engine device's name; an absent name (or none at all) is the empty text, so it sorts first.
std::string engineName(const std::shared_ptr<IDevice>& device);

// Stable, by engine device name, character code by character code (case-sensitive).
IDeviceArray sortByEngineName(IDeviceArray devices);

// A count of bytes in binary units with one decimal place, none when whole, in that language's
// way of writing numbers: "23.5 GiB" ("23,5 GiB" in German), "256 GiB", "512 B".
QString binarySize(uint64_t bytes, const std::string& language);

// Whether the property of that device is a count of bytes: the sizes both machine sources report
// in bytes (the memory total, a drive's capacity, a partition's size, video memory).
bool isByteCount(const omrelbind::Device* device, const std::string& key);

// A property's value as these pages show it: byte counts in binary units (the exact count stays
// in the profile and the device information), everything else as the engine gives it.
QString valueText(const omrelbind::Device* device, const omrelbind::DeviceProperty& property);

// A property's name as these pages show it: a byte count's name without the unit note that the
// sources append for the exact count ("Total Size (bytes)" is "Total Size").
QString propertyName(const omrelbind::Device* device, const omrelbind::DeviceProperty& property);

// The table's height is that of its header and rows, so the page scrolls instead of the table.
void fitTableHeight(QTableWidget* table);

}  // namespace sysinfopage

// The base of the two pages that list the machine in sections (SystemInformationPage2 and the
// kvo_rss edition's page): their title and description, and the body under the title band, whose
// wrapping texts follow the page's width.
class SectionedSystemInformationPage : public AbstractPage {
public:
    QString getPageTitle() override;
    QString getPageDescription() override;
    // The title band, then the page's body (createSystemInfoPage). Raises what the body's build
    // raises. NullPointerException naming "parent".
    void createComposite(QWidget* parent) override;

    // Re-wraps the body's texts to the width of the page's parent on every resize.
    class DescriptionResizeListener : public QObject {
    public:
        DescriptionResizeListener(SectionedSystemInformationPage& page, QWidget* body);
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        SectionedSystemInformationPage& page;
        QWidget* body;
    };

protected:
    // inset: the page keeps margins of 5 and 5 pixels between its title band and body.
    explicit SectionedSystemInformationPage(bool inset) : inset(inset) {}
    virtual void createSystemInfoPage(QWidget* parent) = 0;
    // The body under the title band: one column, margins 5, spacings 5 and 20, the page's width.
    // NullPointerException naming "parent".
    static QWidget* createBody(QWidget* parent);

    // The area the page's last build filled.
    QWidget* pageParent = nullptr;

private:
    bool inset;
};

}  // namespace vntrinc
