/*
 * Wraps a native engine device and hands out its name, type and tests. The test list is read only
 * after the machine has checked this device against its enumeration.
 */
#include "SorvexDevice.h"

#include "Device.h"
#include "DeviceCapability.h"
#include "Machine.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

SorvexDevice::SorvexDevice(const std::shared_ptr<omrelbind::Device>& nativeDevice)
    : machine(Machine::getInstance()), device(nativeDevice) {
    // Runs after the members are initialized. An empty pointer is copied into device first, then
    // rejected here.
    NullChecker::check("device", nativeDevice);
}

std::vector<std::shared_ptr<omrelbind::Test>> SorvexDevice::getTests() const {
    machine.checkEnumeratedDevice(device);
    return Machine::testsOf(device);
}

std::string SorvexDevice::getDisplayCaption() const { return device->name(); }

std::shared_ptr<omrelbind::DeviceCapability> SorvexDevice::getDeviceType() const { return device->deviceType(); }

}  // namespace vntrinc
