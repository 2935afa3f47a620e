#pragma once
// An ordinary tested engine device of the enumeration.

#include "IDevice.h"

namespace vntrinc {

class Machine;

class SorvexDevice : public IDevice {
public:
    // NullPointerException naming "device" for none.
    explicit SorvexDevice(const std::shared_ptr<omrelbind::Device>& device);

    // The device's tests in engine order, after the machine's enumeration check.
    std::vector<std::shared_ptr<omrelbind::Test>> getTests() const override;
    std::shared_ptr<omrelbind::Device> getNativeDevice() const override { return device; }
    std::string getDisplayCaption() const override;
    // A new owned value on each call.
    std::shared_ptr<omrelbind::DeviceCapability> getDeviceType() const override;

private:
    Machine& machine;
    std::shared_ptr<omrelbind::Device> device;
};

}  // namespace vntrinc
