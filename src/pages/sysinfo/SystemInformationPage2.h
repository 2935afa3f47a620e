#pragma once
// The system information report: one section per section of Configuration/sysinfo.xml, each with
// its image, title and rule, and rows of the selected properties of the devices it selects, from
// the engine's device tree at the moment the page is built.

#include <memory>
#include <utility>
#include <vector>

#include "SysInfoPageSupport.h"
#include "scripts/SysInfoTypes.h"
#include "widgets/GridLayout.h"

class QLabel;

namespace vntrinc {

class GradientLabel;
class SysInfoParser;

namespace omrelbind {
class Device;
class DeviceProperty;
}  // namespace omrelbind

class SystemInformationPage2 : public SectionedSystemInformationPage {
public:
    // The page, made at the first call. A missing or unreadable sysinfo.xml is logged and leaves
    // the page without a parser.
    static std::shared_ptr<SystemInformationPage2> getInstance();


    // The sub-header rule: the device's display name needs one, except the System device.
    static bool isValidSubHeader(const std::shared_ptr<omrelbind::Device>& device);
    static std::string getDeviceDisplayName(const std::shared_ptr<omrelbind::Device>& device);

private:
    SystemInformationPage2();
    // Raises what the machine or the parser raise: not enumerated, no parser, no System device.
    void createSystemInfoPage(QWidget* parent) override;
    void createNoInformationGUI(QWidget* parentComposite);
    void createSystemInformationGUI(QWidget* parentComposite, const SysInfoParser* parser);
    void createCurrentSysInfoSection(QWidget* parentComp, const SysInfoSection& section, const SysInfoParser* parser);
    void createSysInfoImageTitleSeparator(QWidget* parentComp, const SysInfoSection& sectionInfo,
                                          const std::vector<SysInfoDeviceContainer>& containers);
    void createSysinfoKeyValueLine(QWidget* parentComp, const std::vector<SysInfoDeviceContainer>& containers);
    bool isSubHeaderCreated(QWidget* parentComp, const SysInfoDeviceContainer& container);
    static void updatePropertyLabel(GradientLabel* label, const std::shared_ptr<omrelbind::DeviceProperty>& property);

    // The cells of the sections area, placed in its grid at once when the area is complete.
    void place(QWidget* child, const GridData& data);
    void finishSections(QWidget* area);

    const SysInfoParser* sysInfoParser = nullptr;
    QWidget* sectionsArea = nullptr;
    std::vector<std::pair<QWidget*, GridData>> sectionCells;
};

}  // namespace vntrinc
