#pragma once
// What is installed: the product version from the registry and the engine's test modules with
// their versions (hovering a module names the device capabilities it supports).

#include <memory>
#include <vector>

#include "widgets/Page.h"

namespace vntrinc {

namespace omrelbind {
class Module;
}

class VersionInformationPage : public AbstractPage {
public:
    static std::shared_ptr<VersionInformationPage> getInstance();
    QString getPageTitle() override;
    QString getPageDescription() override;
    void createComposite(QWidget* parent) override;

    // The version the registry holds, else the text of "notApplicable" (and an error line).
    static QString getVersionFromRegistry();
    // Descending by guid ignoring case; the table is built from the last to the first.
    struct ModuleGuidComparator {
        bool operator()(const std::shared_ptr<omrelbind::Module>& first,
                        const std::shared_ptr<omrelbind::Module>& second) const;
    };

private:
    VersionInformationPage();
    void createVersionComposite(QWidget* parent);
    void getTable(QWidget* parent);
    void createTable(QWidget* parent, const std::vector<std::shared_ptr<omrelbind::Module>>& moduleList);

    const std::vector<QString> COLUMN_TITLES;
};

}  // namespace vntrinc
