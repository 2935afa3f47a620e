/*
 * Implements two owning proxies over engine pairings. Each constructor creates the engine object
 * through a new_ entry and marks the proxy as its owner. Each getter invokes an entry with the
 * held handle, and release deletes the object through the matching delete_ entry once. Tests,
 * devices and parameter lists come back through pointerResult. The list goes in by its own handle,
 * so the pairing refers to the caller's engine array rather than a copy.
 */
#include "TestAndParameters.h"

#include "Device.h"
#include "ProxyResults.h"
#include "Test.h"
#include "TestMatchParameter.h"

namespace vntrinc::omrelbind {

using namespace bindings;
using ParameterArray = Handle_vnt__ArrayTomrel5__TestMatchParameter_t;

TestAndParameters::TestAndParameters()
    : PlainProxy(invoke(VNTR_OMREL_ENTRY("new_TestAndParameters_0")).handle(), true) {}
// Both handles come from getCPtr, which maps a null shared_ptr to 0. Passing no test or no list
// therefore hands the engine a zero handle.
TestAndParameters::TestAndParameters(const std::shared_ptr<Test>& test, const std::shared_ptr<ParameterArray>& parameters)
    : PlainProxy(
          invoke(VNTR_OMREL_ENTRY("new_TestAndParameters_1"), {H(Test::getCPtr(test)), H(ParameterArray::getCPtr(parameters))})
              .handle(),
          true) {}
TestAndParameters::~TestAndParameters() { release(); }
// The destructor calls this too, and releaseOnce guards against deleting the pairing a second
// time.
void TestAndParameters::release() { releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_TestAndParameters")); }

std::shared_ptr<Test> TestAndParameters::test() const {
    return pointerResult<Test>(invoke(VNTR_OMREL_ENTRY("TestAndParameters_test"), {H(cPtr)}).handle());
}
std::shared_ptr<ParameterArray> TestAndParameters::parameters() const {
    return pointerResult<ParameterArray>(invoke(VNTR_OMREL_ENTRY("TestAndParameters_parameters"), {H(cPtr)}).handle());
}
// The parameter goes into the list this pairing holds. Because a list handed between pairings is
// shared, every pairing given the same array sees it.
void TestAndParameters::addParameter(const std::shared_ptr<TestMatchParameter>& parameter) {
    invoke(VNTR_OMREL_ENTRY("TestAndParameters_addParameter"), {H(cPtr), H(TestMatchParameter::getCPtr(parameter))});
}

// The C++ signature and the engine entry both take the device first and then the test. The times
// are passed as plain integers in seconds.
TestDeviceAndParameters::TestDeviceAndParameters(const std::shared_ptr<Device>& device, const std::shared_ptr<Test>& test,
                                                 const std::shared_ptr<ParameterArray>& parameters, int64_t minTime,
                                                 int64_t maxTime)
    : PlainProxy(invoke(VNTR_OMREL_ENTRY("new_TestDeviceAndParameters_0"),
                        {H(Device::getCPtr(device)), H(Test::getCPtr(test)), H(ParameterArray::getCPtr(parameters)),
                         I(minTime), I(maxTime)})
                     .handle(),
                 true) {}
TestDeviceAndParameters::~TestDeviceAndParameters() { release(); }
void TestDeviceAndParameters::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_TestDeviceAndParameters"));
}

std::shared_ptr<Device> TestDeviceAndParameters::device() const {
    return pointerResult<Device>(invoke(VNTR_OMREL_ENTRY("TestDeviceAndParameters_device"), {H(cPtr)}).handle());
}
std::shared_ptr<Test> TestDeviceAndParameters::test() const {
    return pointerResult<Test>(invoke(VNTR_OMREL_ENTRY("TestDeviceAndParameters_test"), {H(cPtr)}).handle());
}
std::shared_ptr<ParameterArray> TestDeviceAndParameters::parameters() const {
    return pointerResult<ParameterArray>(invoke(VNTR_OMREL_ENTRY("TestDeviceAndParameters_parameters"), {H(cPtr)}).handle());
}
// The times read back are the integers given at construction.
int64_t TestDeviceAndParameters::minTime() const {
    return invoke(VNTR_OMREL_ENTRY("TestDeviceAndParameters_minTime"), {H(cPtr)}).integer();
}
int64_t TestDeviceAndParameters::maxTime() const {
    return invoke(VNTR_OMREL_ENTRY("TestDeviceAndParameters_maxTime"), {H(cPtr)}).integer();
}

}  // namespace vntrinc::omrelbind
