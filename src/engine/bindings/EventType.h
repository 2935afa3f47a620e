#pragma once
// The type of a test run's event (engine value). The named constants are engine-held objects:
// each factory call gives a new proxy that does not own it; values compare with operatorEquals.

#include <cstdint>
#include <memory>
#include <string>

#include "ApiWrapper.h"
#include "OpaqueHandles.h"

namespace vntrinc::omrelbind {

class EventType : public ApiWrapper {
public:
    EventType(uint64_t cPtr, bool cMemoryOwn);
    // New engine values, owned: INFORMATIVE; a copy of another's value; of an implementation object.
    EventType();
    EventType(const EventType& other);
    explicit EventType(const std::shared_ptr<Handle_vnt__EventTypeImp>& imp);
    ~EventType() override;
    void release() override;

    int64_t value() const;
    std::string toString() const;
    bool operatorEquals(const std::shared_ptr<EventType>& other) const;
    bool operatorNotEquals(const std::shared_ptr<EventType>& other) const;
    // The receiver's engine value takes the other's; a proxy of the receiver's value, not owning
    // it. A named constant refuses (EngineFailedException).
    std::shared_ptr<EventType> operatorAssign(const std::shared_ptr<EventType>& other);
    // The engine's implementation object of the value: a handle without ownership.
    std::shared_ptr<Handle_vnt__EventTypeImp> getImp() const;

    static uint64_t getCPtr(const EventType* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<EventType>& p) { return getCPtr(p.get()); }

#define VNTR_EVENT_TYPE(name, number) static std::shared_ptr<EventType> name();
#include "vntr/event_types.def"

private:
    void wrap(uint64_t handle, bool owns);
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
