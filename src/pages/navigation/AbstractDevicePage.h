#pragma once
// A page of one device category: a header, a grid of the category's tested devices (each with an
// image link and a run-test link that open the confirmation page on one shared device scenario, and
// a device-information link where the setting asks for it), and a grid of the category's external
// tools from the tools file.

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/IDevice.h"
#include "widgets/GridLayout.h"
#include "widgets/Page.h"

class QFontMetrics;
class QWidget;

namespace vntrinc {

class HardwareDeviceGroupEnum;
class PageType;
class ToolFileReader;

namespace omrelbind {
class Device;
}

class AbstractDevicePage : public AbstractPage {
public:
    static constexpr int maxDeviceWidth = 120;
    static constexpr int maxRowColumns = 4;

    ~AbstractDevicePage() override;
    QString getPageTitle() override;
    QString getPageDescription() override;
    void createComposite(QWidget* parent) override;

    // NullPointerException naming "pageType", "tools" or "hardwareDevices" until a build set them.
    const PageType& getPageType() const;
    const ToolFileReader& getPageTools() const;
    const IDeviceArray& getEnumeratedHardwareDevices() const;
    const HardwareDeviceGroupEnum& getDeviceGroup() const { return *deviceGroup; }

    // Breaking texts for the narrow cells: long words are cut with spaces.
    static std::string updateString(const std::optional<std::string>& str, int width);
    static std::string wrapDescription(const std::optional<std::string>& description, int width);
    // The characters of a cut piece may still be wider than the cell in the font it is drawn in:
    // each run of the text that a wrapping label cannot break and that is wider than the pixels is
    // cut again with spaces where it reaches them, so the label never clips a character.
    static QString fitPixels(const QString& text, const QFontMetrics& metrics, int pixels);
    // The image link's tool tip: description, else name, else "notApplicable".
    static std::string getDeviceDescription(const std::shared_ptr<omrelbind::Device>& device);
    // The tested devices of the list in image-name order (stable), the others logged and dropped.
    static IDeviceArray removeDevicesWithNoTests(const IDeviceArray* deviceList);
    // Empty cells after n entries: 4 - n below four, else n mod 4 (blank space only; see
    // docs/device-pages.md).
    static int fillerCount(int n);

protected:
    AbstractDevicePage(const PageType* pageType, const HardwareDeviceGroupEnum* group);
    void reload(const PageType* pageType, const HardwareDeviceGroupEnum* group);
    void createTitleComposite(QWidget* parent) override;

private:
    void createDeviceComposite(QWidget* parent);
    void createGroupToolsPanel(QWidget* parent);
    // The cell and its place in the grid.
    std::pair<QWidget*, GridData> createDeviceCell(QWidget* grid, const std::shared_ptr<IDevice>& device, int index);

    const PageType* pageType = nullptr;
    const HardwareDeviceGroupEnum* deviceGroup = nullptr;
    IDeviceArray hardwareDevices;
    bool devicesBuilt = false;
    std::unique_ptr<ToolFileReader> tools;
    QWidget* pageParent = nullptr;
};

// The one device page, re-targeted to the requested category by the page factory.
class DevicePage : public AbstractDevicePage {
public:
    static std::shared_ptr<DevicePage> getInstance(const PageType& pageType, const HardwareDeviceGroupEnum& group);

private:
    DevicePage(const PageType* pageType, const HardwareDeviceGroupEnum* group) : AbstractDevicePage(pageType, group) {}
};

}  // namespace vntrinc
