/*
 * Wraps an engine-side event type as a proxy object. Every method forwards to a named engine entry
 * through invoke, passing the proxy's handle cPtr and reading back a handle, integer, string or
 * boolean. Each constructor either takes a handle it is given or has the engine create a new value
 * (which the proxy then owns), and routes it through wrap. The named constants come from a
 * definition list, one static factory per entry.
 */
#include "EventType.h"

namespace vntrinc::omrelbind {

using namespace bindings;

// Adopts a given handle; owns is passed on to setBase together with the base handle.
EventType::EventType(uint64_t handle, bool owns) { wrap(handle, owns); }
EventType::EventType() { wrap(invoke(VNTR_OMREL_ENTRY("new_EventType_0")).handle(), true); }
EventType::EventType(const EventType& other) : ApiWrapper() {
    wrap(invoke(VNTR_OMREL_ENTRY("new_EventType_1"), {H(other.cPtr)}).handle(), true);
}
EventType::EventType(const std::shared_ptr<Handle_vnt__EventTypeImp>& imp) {
    wrap(invoke(VNTR_OMREL_ENTRY("new_EventType_2"), {H(Handle_vnt__EventTypeImp::getCPtr(imp))}).handle(), true);
}

// The base wrapper gets a separate handle that the engine converts from this one, so the engine
// object is kept both as an EventType and as its base; cPtr is set afterwards.
void EventType::wrap(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("EventTypeToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

// The call is qualified, so this class's release runs; during destruction a derived override would
// not be reached anyway.
EventType::~EventType() { EventType::release(); }

// Frees the EventType handle first, then the base part set up in wrap.
void EventType::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_EventType"));
    ApiWrapper::release();
}

int64_t EventType::value() const { return invoke(VNTR_OMREL_ENTRY("EventType_value"), {H(cPtr)}).integer(); }

std::string EventType::toString() const { return invoke(VNTR_OMREL_ENTRY("EventType_toString"), {H(cPtr)}).str(); }

bool EventType::operatorEquals(const std::shared_ptr<EventType>& other) const {
    return invoke(VNTR_OMREL_ENTRY("EventType_operatorEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}
bool EventType::operatorNotEquals(const std::shared_ptr<EventType>& other) const {
    return invoke(VNTR_OMREL_ENTRY("EventType_operatorNotEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}
std::shared_ptr<EventType> EventType::operatorAssign(const std::shared_ptr<EventType>& other) {
    // The result does not own its handle, so dropping it never deletes the receiver's engine
    // value.
    return std::make_shared<EventType>(invoke(VNTR_OMREL_ENTRY("EventType_operatorAssign"), {H(cPtr), H(getCPtr(other))}).handle(), false);
}
std::shared_ptr<Handle_vnt__EventTypeImp> EventType::getImp() const {
    uint64_t h = invoke(VNTR_OMREL_ENTRY("EventType_getImp"), {H(cPtr)}).handle();
    // A zero handle from the engine gives nullptr rather than a proxy of handle 0.
    return h ? std::make_shared<Handle_vnt__EventTypeImp>(h, false) : nullptr;
}

// Each list entry expands to a factory calling "EventType_" plus the name. The number argument is
// unused here, and the results are not owned.
#define VNTR_EVENT_TYPE(name, number) \
    std::shared_ptr<EventType> EventType::name() { \
        return std::make_shared<EventType>(invoke(VNTR_OMREL_ENTRY("EventType_" #name)).handle(), false); \
    }
#include "vntr/event_types.def"

}  // namespace vntrinc::omrelbind
