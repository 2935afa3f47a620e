/*
 * Proxies one engine event of a test run. The handle constructor is the single place that
 * registers the handle with the ApiWrapper base and stores cPtr. Both creating constructors
 * delegate to it with an engine-made handle they own. Getters forward cPtr to engine entries.
 * Optional texts pass through unchanged, the type comes back owned, and the device comes back as a
 * non-owning proxy or null.
 */
#include "TestRunEvent.h"

#include "ProxyResults.h"

#include "Device.h"
#include "EventType.h"

namespace vntrinc::omrelbind {

using namespace bindings;

TestRunEvent::TestRunEvent(uint64_t handle, bool owns) {
    // The base receives the handle from the engine's conversion entry plus the ownership flag;
    // cPtr keeps the event handle used by every TestRunEvent entry.
    setBase(invoke(VNTR_OMREL_ENTRY("TestRunEventToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

TestRunEvent::TestRunEvent() : TestRunEvent(invoke(VNTR_OMREL_ENTRY("new_TestRunEvent_0")).handle(), true) {}
// A null imp is sent as handle 0, since getCPtr maps an empty pointer to 0.
TestRunEvent::TestRunEvent(const std::shared_ptr<Handle_vnt__TestRunEventImp>& imp)
    : TestRunEvent(invoke(VNTR_OMREL_ENTRY("new_TestRunEvent_1"), {H(Handle_vnt__TestRunEventImp::getCPtr(imp))}).handle(), true) {}

TestRunEvent::~TestRunEvent() { TestRunEvent::release(); }

// Frees the event handle first, then lets the base release its own.
void TestRunEvent::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_TestRunEvent"));
    ApiWrapper::release();
}

std::shared_ptr<EventType> TestRunEvent::type() const {
    return std::make_shared<EventType>(invoke(VNTR_OMREL_ENTRY("TestRunEvent_type"), {H(cPtr)}).handle(), true);
}

std::optional<std::string> TestRunEvent::message() const {
    // Returns the reply's text member as is rather than str(), so an absent text stays an empty
    // optional instead of becoming a string.
    return invoke(VNTR_OMREL_ENTRY("TestRunEvent_message"), {H(cPtr)}).text;
}
std::optional<std::string> TestRunEvent::key() const { return invoke(VNTR_OMREL_ENTRY("TestRunEvent_key"), {H(cPtr)}).text; }
std::optional<std::string> TestRunEvent::tip() const { return invoke(VNTR_OMREL_ENTRY("TestRunEvent_tip"), {H(cPtr)}).text; }
std::optional<std::string> TestRunEvent::sourceFile() const {
    return invoke(VNTR_OMREL_ENTRY("TestRunEvent_sourceFile"), {H(cPtr)}).text;
}
int64_t TestRunEvent::sourceLine() const { return invoke(VNTR_OMREL_ENTRY("TestRunEvent_sourceLine"), {H(cPtr)}).integer(); }
std::optional<std::string> TestRunEvent::customerEventCode() const {
    return invoke(VNTR_OMREL_ENTRY("TestRunEvent_customerEventCode"), {H(cPtr)}).text;
}
int64_t TestRunEvent::eventCode() const { return invoke(VNTR_OMREL_ENTRY("TestRunEvent_eventCode"), {H(cPtr)}).integer(); }

std::shared_ptr<Device> TestRunEvent::device() const {
    uint64_t h = invoke(VNTR_OMREL_ENTRY("TestRunEvent_device"), {H(cPtr)}).handle();
    return h ? std::make_shared<Device>(h, false) : nullptr;
}

std::shared_ptr<Handle_vnt__TestRunEventImp> TestRunEvent::getImp() const {
    return pointerResult<Handle_vnt__TestRunEventImp>(invoke(VNTR_OMREL_ENTRY("TestRunEvent_getImp"), {H(cPtr)}).handle());
}
std::string TestRunEvent::toString(int64_t detail, bool flag) const {
    return invoke(VNTR_OMREL_ENTRY("TestRunEvent_toString"), {H(cPtr), I(detail), B(flag)}).str();
}

}  // namespace vntrinc::omrelbind
