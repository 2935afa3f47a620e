#pragma once
// The filterable form of the system information page: the user chooses devices from a list and
// property types and tiers from check boxes; the button shows, for each chosen device, a table of
// its properties in any checked category. No page type leads to it.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "engine/IDevice.h"
#include "widgets/Page.h"

class QAbstractButton;
class QListWidget;
class QScrollArea;
class QSplitter;
class QTabWidget;

namespace vntrinc {

namespace omrelbind {
class Device;
class DeviceProperty;
class PropertyCategory;
}  // namespace omrelbind

namespace vantrel {

class SystemInformationPage : public AbstractPage {
public:
    using CategoryList = std::vector<std::shared_ptr<omrelbind::PropertyCategory>>;
    using PropertyArray = std::vector<std::shared_ptr<omrelbind::DeviceProperty>>;

    static std::shared_ptr<SystemInformationPage> getInstance();

    QString getPageTitle() override;
    QString getPageDescription() override;
    // Raises the machine's failure at the device list when it is not enumerated.
    void createComposite(QWidget* parent) override;

    // Rebuilds the right side from the chosen devices and the checked categories.
    void generateFilteredDisplay();
    // The device's properties of the checked types, then tiers; one per key ignoring case, the
    // first collected.
    PropertyArray getDeviceProperties(const std::shared_ptr<omrelbind::Device>& device);

    // A box text and its category.
    struct CategoryBox {
        const char* text;
        std::shared_ptr<omrelbind::PropertyCategory> (*category)();
    };

    // One listener for all boxes of a group: a checked box appends its category to the list, an
    // unchecked one removes the first category of the same engine text.
    class PropertyCategoryListener {
    public:
        PropertyCategoryListener(CategoryList& list, const std::vector<CategoryBox>& table) : list(list), table(table) {}
        void widgetSelected(const QString& boxText, bool checked);

    private:
        CategoryList& list;
        const std::vector<CategoryBox>& table;
    };
    using PropertyTypeListener = PropertyCategoryListener;
    using PropertyTierListener = PropertyCategoryListener;

    static const std::vector<CategoryBox>& propertyTypeBoxes();
    static const std::vector<CategoryBox>& propertyTierBoxes();

    // For the tests: the state the listeners keep.
    const CategoryList& getPropertyTypeSelectedList() const { return propertyTypeSelectedList; }
    const CategoryList& getPropertyTierList() const { return propertyTierList; }
    const std::vector<std::shared_ptr<omrelbind::Device>>& getDisplayHardwareDeviceList() const {
        return displayHardwareDeviceList;
    }
    QWidget* getRightFilteredDisplayComposite() const { return rightFilteredDisplayComposite; }

private:
    SystemInformationPage() = default;
    void createSysInfoTabFolders(QWidget* parent);
    QWidget* createDeviceCategoryControl(QTabWidget* folder);
    void createLeftSash(QSplitter* sf);
    void createPropertyTypeOptions(QWidget* parent);
    void createPropertyTiersOptions(QWidget* parent);
    void createOptionGroup(QWidget* parent, const char* titleKey, const std::vector<CategoryBox>& boxes,
                           CategoryList& list, std::shared_ptr<PropertyCategoryListener>& listener);
    void createRightSash(QSplitter* sf);
    // The device list's selection, entry by entry, as the devices at those positions.
    void listSelectionChanged(QListWidget* list);

    QSplitter* displaySash = nullptr;
    CategoryList propertyTypeSelectedList;
    CategoryList propertyTierList;
    std::vector<std::shared_ptr<omrelbind::Device>> displayHardwareDeviceList;
    IDeviceArray hardwareDeviceList;
    QTabWidget* sysinfoFolder = nullptr;
    QWidget* rightFilteredDisplayComposite = nullptr;
    QScrollArea* rightScolledComposite = nullptr;
    std::shared_ptr<PropertyCategoryListener> typeListener;
    std::shared_ptr<PropertyCategoryListener> tierListener;
};

}  // namespace vantrel
}  // namespace vntrinc
