// TEMPORARY, until the device-side proxies land: the constructors and releases of Device and
// Test that the script proxies link against. Removed when the real ones are merged.

#include "Device.h"
#include "Test.h"

namespace vntrinc::omrelbind {

using namespace bindings;

Device::Device(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("DeviceToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}
Device::~Device() { Device::release(); }
void Device::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_Device"));
    ApiWrapper::release();
}

Test::Test(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("TestToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}
Test::~Test() { Test::release(); }
void Test::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_Test"));
    ApiWrapper::release();
}

}  // namespace vntrinc::omrelbind
