/*
 * Implements the key-value parameter proxy. The two-string constructor creates an owned engine
 * parameter, the getters read key, value and text form through the held handle, and release
 * deletes the parameter once when owned.
 */
#include "TestMatchParameter.h"

namespace vntrinc::omrelbind {

using namespace bindings;

TestMatchParameter::TestMatchParameter(const std::string& key, const std::string& value)
    : PlainProxy(invoke(VNTR_OMREL_ENTRY("new_TestMatchParameter_0"), {S(key), S(value)}).handle(), true) {}

TestMatchParameter::~TestMatchParameter() { release(); }

void TestMatchParameter::release() { releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_TestMatchParameter")); }

std::string TestMatchParameter::key() const { return invoke(VNTR_OMREL_ENTRY("TestMatchParameter_key"), {H(cPtr)}).str(); }
std::string TestMatchParameter::value() const {
    return invoke(VNTR_OMREL_ENTRY("TestMatchParameter_value"), {H(cPtr)}).str();
}
std::string TestMatchParameter::toString() const {
    return invoke(VNTR_OMREL_ENTRY("TestMatchParameter_toString"), {H(cPtr)}).str();
}

}  // namespace vntrinc::omrelbind
