#pragma once
// The tests of one test module of a sound or video card, offered as a device of their own under
// a caption of their own. Nothing changes after construction.

#include <optional>

#include "IDevice.h"

namespace vntrinc {

class SorvexVirtualDevice : public IDevice {
public:
    // Checks device, tests, deviceType and caption in that order (NullPointerException naming
    // the first missing one) and logs the new device.
    SorvexVirtualDevice(const std::shared_ptr<omrelbind::Device>& device,
                        const std::shared_ptr<omrelbind::DeviceCapability>& deviceType,
                        const std::optional<std::string>& caption,
                        const std::optional<std::vector<std::shared_ptr<omrelbind::Test>>>& tests);

    // The tests given at construction; no enumeration check.
    std::vector<std::shared_ptr<omrelbind::Test>> getTests() const override { return deviceTestArray; }
    // The card.
    std::shared_ptr<omrelbind::Device> getNativeDevice() const override { return device; }
    std::string getDisplayCaption() const override { return deviceCaption; }
    std::shared_ptr<omrelbind::DeviceCapability> getDeviceType() const override { return deviceType; }

private:
    std::shared_ptr<omrelbind::Device> device;
    std::shared_ptr<omrelbind::DeviceCapability> deviceType;
    std::vector<std::shared_ptr<omrelbind::Test>> deviceTestArray;
    std::string deviceCaption;
};

}  // namespace vntrinc
