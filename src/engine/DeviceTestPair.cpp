/*
 * Holds a device and a test, both non-null. The checks run in argument order, so when both are
 * missing the error names "hardwareDevice".
 */
#include "DeviceTestPair.h"

#include "runtime/NullChecker.h"

namespace vntrinc {

DeviceTestPair::DeviceTestPair(const std::shared_ptr<omrelbind::Device>& hardwareDevice,
                               const std::shared_ptr<omrelbind::Test>& hardwareTest)
    : hDevice(hardwareDevice), hTest(hardwareTest) {
    NullChecker::check("hardwareDevice", hardwareDevice);
    NullChecker::check("hardwareTest", hardwareTest);
}

}  // namespace vntrinc
