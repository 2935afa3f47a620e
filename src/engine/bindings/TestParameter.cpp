#include "TestParameter.h"

#include "DataType.h"
#include "ParameterSource.h"
#include "ProxyResults.h"
#include "Value.h"

namespace vntrinc::omrelbind {

using namespace bindings;

// The default constructor arrives here with handle 0 and owns false, so the engine is asked for
// the base of handle 0 as well.
TestParameter::TestParameter(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("TestParameterToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

// This delegates to the handle constructor with owns true, so releasing this view deletes the new
// engine parameter.
TestParameter::TestParameter(const std::shared_ptr<Handle_vnt__ParameterImp>& imp)
    : TestParameter(invoke(VNTR_OMREL_ENTRY("new_TestParameter_0"), {H(Handle_vnt__ParameterImp::getCPtr(imp))}).handle(), true) {}

TestParameter::~TestParameter() { TestParameter::release(); }

// The parameter is deleted first, when owned, and the base wrapper from the constructor is
// released afterwards.
void TestParameter::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_TestParameter"));
    ApiWrapper::release();
}

std::string TestParameter::key() const { return invoke(VNTR_OMREL_ENTRY("TestParameter_key"), {H(cPtr)}).str(); }
std::string TestParameter::localizedName() const {
    return invoke(VNTR_OMREL_ENTRY("TestParameter_localizedName"), {H(cPtr)}).str();
}
std::string TestParameter::localizedDescription() const {
    return invoke(VNTR_OMREL_ENTRY("TestParameter_localizedDescription"), {H(cPtr)}).str();
}
// The data type, value and source come back through ownedResult, so each proxy frees its own
// engine object.
std::shared_ptr<DataType> TestParameter::type() const {
    return ownedResult<DataType>(invoke(VNTR_OMREL_ENTRY("TestParameter_type"), {H(cPtr)}).handle());
}
std::shared_ptr<Value> TestParameter::value() const {
    return ownedResult<Value>(invoke(VNTR_OMREL_ENTRY("TestParameter_value"), {H(cPtr)}).handle());
}
std::shared_ptr<ParameterSource> TestParameter::valueSource() const {
    return ownedResult<ParameterSource>(invoke(VNTR_OMREL_ENTRY("TestParameter_valueSource"), {H(cPtr)}).handle());
}
// The value goes in by its handle, and the flag goes in as a boolean. The engine's boolean reply
// tells whether the run took the text.
bool TestParameter::setValue(const std::shared_ptr<Value>& value, bool flag) {
    return invoke(VNTR_OMREL_ENTRY("TestParameter_setValue"), {H(cPtr), H(Value::getCPtr(value)), B(flag)}).boolean();
}
// The implementation object comes back through pointerResult. It can be passed to the explicit
// constructor to make another view on the same parameter.
std::shared_ptr<Handle_vnt__ParameterImp> TestParameter::getImp() const {
    return pointerResult<Handle_vnt__ParameterImp>(invoke(VNTR_OMREL_ENTRY("TestParameter_getImp"), {H(cPtr)}).handle());
}
// The detail level and the flag are passed through to the engine after the handle.
std::string TestParameter::toString(int64_t detail, bool flag) const {
    return invoke(VNTR_OMREL_ENTRY("TestParameter_toString"), {H(cPtr), I(detail), B(flag)}).str();
}

}  // namespace vntrinc::omrelbind
