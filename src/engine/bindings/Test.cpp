/*
 * Forwards each Test query to the engine by invoking a named entry point with the test's handle
 * and converting the returned value. The constructor first asks the engine for the ApiWrapper base
 * of that handle and gives it to setBase with the ownership flag. It then keeps the test handle
 * itself in cPtr for all later calls. Release frees the test, then the base.
 */
#include "Test.h"

#include "Device.h"
#include "DeviceCapability.h"
#include "Module.h"
#include "ProxyResults.h"

namespace vntrinc::omrelbind {

using namespace bindings;

// cPtr must hold the test handle, not the base handle, because every query passes it as the first
// argument.
Test::Test(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("TestToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

Test::~Test() { Test::release(); }

// releaseOnce calls delete_Test only for an owned test. The base wrapper from the constructor is
// then released as well.
void Test::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_Test"));
    ApiWrapper::release();
}

std::string Test::guid() const { return invoke(VNTR_OMREL_ENTRY("Test_guid"), {H(cPtr)}).str(); }
std::string Test::localizedName() const { return invoke(VNTR_OMREL_ENTRY("Test_localizedName"), {H(cPtr)}).str(); }
std::string Test::localizedDescription() const {
    return invoke(VNTR_OMREL_ENTRY("Test_localizedDescription"), {H(cPtr)}).str();
}
std::string Test::keyInModule() const { return invoke(VNTR_OMREL_ENTRY("Test_keyInModule"), {H(cPtr)}).str(); }

// The module comes back through pointerResult, while the capability set at the next method comes
// through ownedResult, so only the capability proxy frees its engine object.
std::shared_ptr<Module> Test::module() const {
    return pointerResult<Module>(invoke(VNTR_OMREL_ENTRY("Test_module"), {H(cPtr)}).handle());
}
std::shared_ptr<DeviceCapability> Test::deviceCapabilitiesSupported() const {
    return ownedResult<DeviceCapability>(invoke(VNTR_OMREL_ENTRY("Test_deviceCapabilitiesSupported"), {H(cPtr)}).handle());
}

bool Test::isInteractive() const { return invoke(VNTR_OMREL_ENTRY("Test_isInteractive"), {H(cPtr)}).boolean(); }
bool Test::isDestructive() const { return invoke(VNTR_OMREL_ENTRY("Test_isDestructive"), {H(cPtr)}).boolean(); }
bool Test::isRisky() const { return invoke(VNTR_OMREL_ENTRY("Test_isRisky"), {H(cPtr)}).boolean(); }
bool Test::supportsParallelTesting() const {
    return invoke(VNTR_OMREL_ENTRY("Test_supportsParallelTesting"), {H(cPtr)}).boolean();
}

// Devices are walked with firstDevice and then nextDevice. Both methods are const here, so the
// walk position lives in the engine.
std::shared_ptr<Device> Test::firstDevice() const {
    return pointerResult<Device>(invoke(VNTR_OMREL_ENTRY("Test_firstDevice"), {H(cPtr)}).handle());
}
std::shared_ptr<Device> Test::nextDevice() const {
    return pointerResult<Device>(invoke(VNTR_OMREL_ENTRY("Test_nextDevice"), {H(cPtr)}).handle());
}

// The number goes to the engine as an integer and the flag as a boolean, in that order after the
// handle.
std::string Test::toString(int64_t number, bool flag) const {
    return invoke(VNTR_OMREL_ENTRY("Test_toString"), {H(cPtr), I(number), B(flag)}).str();
}

}  // namespace vntrinc::omrelbind
