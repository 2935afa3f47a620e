#include "EventType.h"

namespace vntrinc::omrelbind {

using namespace bindings;

EventType::EventType(uint64_t handle, bool owns) {
    setBase(invoke(VNTR_OMREL_ENTRY("EventTypeToApiWrapper"), {H(handle)}).handle(), owns);
    cPtr = handle;
}

EventType::~EventType() { EventType::release(); }

void EventType::release() {
    releaseOnce(cPtr, cMemOwn, VNTR_OMREL_ENTRY("delete_EventType"));
    ApiWrapper::release();
}

int64_t EventType::value() const { return invoke(VNTR_OMREL_ENTRY("EventType_value"), {H(cPtr)}).integer(); }

std::string EventType::toString() const { return invoke(VNTR_OMREL_ENTRY("EventType_toString"), {H(cPtr)}).str(); }

bool EventType::operatorEquals(const std::shared_ptr<EventType>& other) const {
    return invoke(VNTR_OMREL_ENTRY("EventType_operatorEquals"), {H(cPtr), H(getCPtr(other))}).boolean();
}

#define VNTR_EVENT_TYPE(name, number) \
    std::shared_ptr<EventType> EventType::name() { \
        return std::make_shared<EventType>(invoke(VNTR_OMREL_ENTRY("EventType_" #name)).handle(), false); \
    }
#include "vntr/event_types.def"

}  // namespace vntrinc::omrelbind
