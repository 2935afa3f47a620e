/*
 * Implements the test-match proxy. A default-constructed match is a new engine object the proxy
 * owns. Every field is read and written as text through two private helpers that invoke a
 * caller-chosen entry with the held handle. Parameters are appended and walked through the engine,
 * and getTests asks the engine for the tests the match stands for.
 */
#include "TestMatch.h"

#include "ProxyResults.h"
#include "TestMatchParameter.h"

namespace vntrinc::omrelbind {

using namespace bindings;

TestMatch::TestMatch() : PlainProxy(invoke(VNTR_OMREL_ENTRY("new_TestMatch_0")).handle(), true) {}
TestMatch::~TestMatch() { release(); }
void TestMatch::release() { releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_TestMatch")); }

// One reader serves every text field; the entry passed in decides which field is read.
std::string TestMatch::text(Entry& entry) const { return invoke(entry, {H(cPtr)}).str(); }
// The setter passes the handle followed by the new text. The engine takes the text as given, even
// for time and flag fields.
void TestMatch::setText(Entry& entry, const std::string& v) { invoke(entry, {H(cPtr), S(v)}); }

std::string TestMatch::key() const { return text(VNTR_OMREL_ENTRY("TestMatch_key")); }
void TestMatch::setKey(const std::string& v) { setText(VNTR_OMREL_ENTRY("TestMatch_setKey"), v); }
std::string TestMatch::module() const { return text(VNTR_OMREL_ENTRY("TestMatch_module")); }
void TestMatch::setModule(const std::string& v) { setText(VNTR_OMREL_ENTRY("TestMatch_setModule"), v); }
std::string TestMatch::capabilities() const { return text(VNTR_OMREL_ENTRY("TestMatch_capabilities")); }
void TestMatch::setCapabilities(const std::string& v) { setText(VNTR_OMREL_ENTRY("TestMatch_setCapabilities"), v); }
std::string TestMatch::isDestructive() const { return text(VNTR_OMREL_ENTRY("TestMatch_isDestructive")); }
void TestMatch::setIsDestructive(const std::string& v) { setText(VNTR_OMREL_ENTRY("TestMatch_setIsDestructive"), v); }
std::string TestMatch::isInteractive() const { return text(VNTR_OMREL_ENTRY("TestMatch_isInteractive")); }
void TestMatch::setIsInteractive(const std::string& v) { setText(VNTR_OMREL_ENTRY("TestMatch_setIsInteractive"), v); }
std::string TestMatch::isRisky() const { return text(VNTR_OMREL_ENTRY("TestMatch_isRisky")); }
void TestMatch::setIsRisky(const std::string& v) { setText(VNTR_OMREL_ENTRY("TestMatch_setIsRisky"), v); }
std::string TestMatch::minTimePerTest() const { return text(VNTR_OMREL_ENTRY("TestMatch_minTimePerTest")); }
void TestMatch::setMinTimePerTest(const std::string& v) { setText(VNTR_OMREL_ENTRY("TestMatch_setMinTimePerTest"), v); }
std::string TestMatch::maxTimePerTest() const { return text(VNTR_OMREL_ENTRY("TestMatch_maxTimePerTest")); }
void TestMatch::setMaxTimePerTest(const std::string& v) { setText(VNTR_OMREL_ENTRY("TestMatch_setMaxTimePerTest"), v); }
// This is the only getter that returns a bool, yet its setter still takes text. For example, after
// setIsRequired("true") this returns true.
bool TestMatch::isRequired() const { return invoke(VNTR_OMREL_ENTRY("TestMatch_isRequired"), {H(cPtr)}).boolean(); }
void TestMatch::setIsRequired(const std::string& v) { setText(VNTR_OMREL_ENTRY("TestMatch_setIsRequired"), v); }

// A null parameter reaches the engine as handle 0 through getCPtr.
void TestMatch::addTestMatchParameter(const std::shared_ptr<TestMatchParameter>& p) {
    invoke(VNTR_OMREL_ENTRY("TestMatch_addTestMatchParameter"), {H(cPtr), H(TestMatchParameter::getCPtr(p))});
}
// This starts the engine-side walk over the parameters. nextTestMatchParameter continues it, and
// both return non-owning proxies.
std::shared_ptr<TestMatchParameter> TestMatch::firstTestMatchParameter() {
    return pointerResult<TestMatchParameter>(invoke(VNTR_OMREL_ENTRY("TestMatch_firstTestMatchParameter"), {H(cPtr)}).handle());
}
std::shared_ptr<TestMatchParameter> TestMatch::nextTestMatchParameter() {
    return pointerResult<TestMatchParameter>(invoke(VNTR_OMREL_ENTRY("TestMatch_nextTestMatchParameter"), {H(cPtr)}).handle());
}
// This result is wrapped directly with owns false rather than through pointerResult. The returned
// pointer is therefore always non-null, even when the engine gives handle 0, and the table is
// never deleted by the proxy.
std::shared_ptr<Handle_vnt__OrderedHashTableTvnt__String_omrel5__TestAndParameters_t> TestMatch::getTests() const {
    return std::make_shared<Handle_vnt__OrderedHashTableTvnt__String_omrel5__TestAndParameters_t>(
        invoke(VNTR_OMREL_ENTRY("TestMatch_getTests"), {H(cPtr)}).handle(), false);
}
std::string TestMatch::toString() const { return invoke(VNTR_OMREL_ENTRY("TestMatch_toString"), {H(cPtr)}).str(); }

}  // namespace vntrinc::omrelbind
