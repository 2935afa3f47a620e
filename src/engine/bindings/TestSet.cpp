/*
 * Proxies an engine test set built on PlainProxy, which carries cPtr and the ownership flag.
 * Instances add and walk test matches, test-match parameters, device matches and runs by
 * forwarding cPtr to engine entries. Each first/next pair walks a position kept in the engine,
 * since the proxy stores nothing else. Two static entries build sets from engine collections with
 * no receiver: createTestSet returns one owned set, and createTestSetsFromPairs fills an array the
 * caller passes.
 */
#include "TestSet.h"

#include "DeviceMatch.h"
#include "ProxyResults.h"
#include "TestMatch.h"
#include "TestMatchParameter.h"
#include "TestRun.h"

namespace vntrinc::omrelbind {

using namespace bindings;

// All five values go to the engine as text without parsing, so checking the counts happens
// engine-side; the new set is owned by this proxy.
TestSet::TestSet(const std::string& description, const std::string& parallel, const std::string& passes,
                 const std::string& minTimePerTest, const std::string& maxTimePerTest)
    : PlainProxy(invoke(VNTR_OMREL_ENTRY("new_TestSet_0"),
                        {S(description), S(parallel), S(passes), S(minTimePerTest), S(maxTimePerTest)})
                     .handle(),
                 true) {}

// releaseOnce receives the handle, the ownership flag and the delete entry; no base release
// follows, unlike the ApiWrapper-based proxies.
TestSet::~TestSet() { release(); }
void TestSet::release() { releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_TestSet")); }

std::string TestSet::description() const { return invoke(VNTR_OMREL_ENTRY("TestSet_description"), {H(cPtr)}).str(); }
bool TestSet::isParallel() const { return invoke(VNTR_OMREL_ENTRY("TestSet_isParallel"), {H(cPtr)}).boolean(); }
int64_t TestSet::passes() const { return invoke(VNTR_OMREL_ENTRY("TestSet_passes"), {H(cPtr)}).integer(); }
int64_t TestSet::minTimePerTest() const { return invoke(VNTR_OMREL_ENTRY("TestSet_minTimePerTest"), {H(cPtr)}).integer(); }
int64_t TestSet::maxTimePerTest() const { return invoke(VNTR_OMREL_ENTRY("TestSet_maxTimePerTest"), {H(cPtr)}).integer(); }

// The match's handle is passed via getCPtr, so an empty pointer reaches the engine as 0.
void TestSet::addTestMatch(const std::shared_ptr<TestMatch>& match) {
    invoke(VNTR_OMREL_ENTRY("TestSet_addTestMatch"), {H(cPtr), H(TestMatch::getCPtr(match))});
}
void TestSet::addTestMatchParameter(const std::shared_ptr<TestMatchParameter>& p) {
    invoke(VNTR_OMREL_ENTRY("TestSet_addTestMatchParameter"), {H(cPtr), H(TestMatchParameter::getCPtr(p))});
}
// Call this before nextTestMatch, which continues from the engine-held position; the other
// first/next pairs below follow the same order.
std::shared_ptr<TestMatch> TestSet::firstTestMatch() {
    return pointerResult<TestMatch>(invoke(VNTR_OMREL_ENTRY("TestSet_firstTestMatch"), {H(cPtr)}).handle());
}
std::shared_ptr<TestMatch> TestSet::nextTestMatch() {
    return pointerResult<TestMatch>(invoke(VNTR_OMREL_ENTRY("TestSet_nextTestMatch"), {H(cPtr)}).handle());
}
std::shared_ptr<TestMatchParameter> TestSet::firstTestMatchParameter() {
    return pointerResult<TestMatchParameter>(invoke(VNTR_OMREL_ENTRY("TestSet_firstTestMatchParameter"), {H(cPtr)}).handle());
}
std::shared_ptr<TestMatchParameter> TestSet::nextTestMatchParameter() {
    return pointerResult<TestMatchParameter>(invoke(VNTR_OMREL_ENTRY("TestSet_nextTestMatchParameter"), {H(cPtr)}).handle());
}
std::shared_ptr<TestRun> TestSet::firstTestRun() {
    return pointerResult<TestRun>(invoke(VNTR_OMREL_ENTRY("TestSet_firstTestRun"), {H(cPtr)}).handle());
}
std::shared_ptr<TestRun> TestSet::nextTestRun() {
    return pointerResult<TestRun>(invoke(VNTR_OMREL_ENTRY("TestSet_nextTestRun"), {H(cPtr)}).handle());
}
void TestSet::addDeviceMatch(const std::shared_ptr<DeviceMatch>& match) {
    invoke(VNTR_OMREL_ENTRY("TestSet_addDeviceMatch"), {H(cPtr), H(DeviceMatch::getCPtr(match))});
}
std::shared_ptr<DeviceMatch> TestSet::firstDeviceMatch() {
    return pointerResult<DeviceMatch>(invoke(VNTR_OMREL_ENTRY("TestSet_firstDeviceMatch"), {H(cPtr)}).handle());
}
std::shared_ptr<DeviceMatch> TestSet::nextDeviceMatch() {
    return pointerResult<DeviceMatch>(invoke(VNTR_OMREL_ENTRY("TestSet_nextDeviceMatch"), {H(cPtr)}).handle());
}
// The returned proxy does not own the array, so releasing it leaves the engine's array in place;
// an empty names pointer is sent as 0.
std::shared_ptr<Handle_vnt__ArrayTomrel5__TestDeviceAndParameters_t> TestSet::getTestDevicePairs(
    const std::shared_ptr<Handle_vnt__ArrayTvnt__String_t>& names) {
    return std::make_shared<Handle_vnt__ArrayTomrel5__TestDeviceAndParameters_t>(
        invoke(VNTR_OMREL_ENTRY("TestSet_getTestDevicePairs"), {H(cPtr), H(Handle_vnt__ArrayTvnt__String_t::getCPtr(names))})
            .handle(),
        false);
}
// This is static, so no receiver handle is sent; the reply goes through ownedResult, unlike the
// pointerResult used by the instance walks.
std::shared_ptr<TestSet> TestSet::createTestSet(
    const std::shared_ptr<Handle_vnt__OrderedHashTableTvnt__String_omrel5__Device_const_p_t>& devices,
    const std::shared_ptr<Handle_vnt__OrderedHashTableTvnt__String_omrel5__TestAndParameters_t>& tests) {
    return ownedResult<TestSet>(
        invoke(VNTR_OMREL_ENTRY("TestSet_createTestSet"),
               {H(Handle_vnt__OrderedHashTableTvnt__String_omrel5__Device_const_p_t::getCPtr(devices)),
                H(Handle_vnt__OrderedHashTableTvnt__String_omrel5__TestAndParameters_t::getCPtr(tests))})
            .handle());
}
// Returns nothing: the new sets appear only in the sets array the caller passes, so the caller
// reads them from that array afterwards.
void TestSet::createTestSetsFromPairs(const std::shared_ptr<Handle_vnt__ArrayTomrel5__TestDeviceAndParameters_t>& pairs,
                                      const std::shared_ptr<Handle_vnt__ArrayTomrel5__TestSet_t>& sets) {
    invoke(VNTR_OMREL_ENTRY("TestSet_createTestSetsFromPairs"),
           {H(Handle_vnt__ArrayTomrel5__TestDeviceAndParameters_t::getCPtr(pairs)), H(Handle_vnt__ArrayTomrel5__TestSet_t::getCPtr(sets))});
}
std::string TestSet::toString() const { return invoke(VNTR_OMREL_ENTRY("TestSet_toString"), {H(cPtr)}).str(); }

}  // namespace vntrinc::omrelbind
