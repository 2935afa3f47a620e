#pragma once
// The system information page of the kvo_rss edition: one framed group per hardware device,
// titled with its name and description, holding a key/value table of its system-information
// properties.

#include <memory>
#include <string>

#include "SysInfoPageSupport.h"
#include "engine/IDevice.h"

namespace vntrinc::kvorss {

class SystemInformationPage : public SectionedSystemInformationPage {
public:
    static constexpr int COL_KEY = 0;
    static constexpr int COL_VALUE = 1;

    static std::shared_ptr<SystemInformationPage> getInstance();


    // Stable, by engine device name (case-sensitive); a device without a name sorts as "".
    class DeviceNameComparator {
    public:
        bool operator()(const std::shared_ptr<IDevice>& first, const std::shared_ptr<IDevice>& second) const;
    };

    static IDeviceArray sortHardwareDevices(const IDeviceArray& deviceList);
    static std::string getGroupName(const std::shared_ptr<IDevice>& device);

private:
    SystemInformationPage() : SectionedSystemInformationPage(false) {}
    // Raises the machine's failure when it is not enumerated.
    void createSystemInfoPage(QWidget* parent) override;
    static bool isEmpty(const std::string& text) { return text.empty(); }
};

}  // namespace vntrinc::kvorss
