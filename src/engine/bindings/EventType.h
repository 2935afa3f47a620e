#pragma once
// The type of a test run's event (engine value). The named constants are engine-held objects:
// each factory call gives a new proxy that does not own it; values compare with operatorEquals.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"

namespace vntrinc::omrelbind {

class EventType : public ApiWrapper {
public:
    EventType(uint64_t cPtr, bool cMemoryOwn);
    ~EventType() override;
    void release() override;

    int64_t value() const;
    std::string toString() const;
    bool operatorEquals(const std::shared_ptr<EventType>& other) const;

    static uint64_t getCPtr(const EventType* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<EventType>& p) { return getCPtr(p.get()); }

#define VNTR_EVENT_TYPE(name, number) static std::shared_ptr<EventType> name();
#include "vntr/event_types.def"

private:
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
