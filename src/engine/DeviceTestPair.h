#pragma once
// One (device, test) choice from which a script is built; the agent makes them after checking
// that the test belongs to the enumerated device.

#include <memory>

namespace vntrinc {

namespace omrelbind {
class Device;
class Test;
}  // namespace omrelbind

class DeviceTestPair {
public:
    // NullPointerException naming "hardwareDevice" or "hardwareTest".
    DeviceTestPair(const std::shared_ptr<omrelbind::Device>& hardwareDevice,
                   const std::shared_ptr<omrelbind::Test>& hardwareTest);
    const std::shared_ptr<omrelbind::Device>& getDevice() const { return hDevice; }
    const std::shared_ptr<omrelbind::Test>& getTest() const { return hTest; }

private:
    std::shared_ptr<omrelbind::Device> hDevice;
    std::shared_ptr<omrelbind::Test> hTest;
};

}  // namespace vntrinc
