#pragma once
// One event of a test run (kept by the engine). Texts the test left out come back as none.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ApiWrapper.h"
#include "OpaqueHandles.h"

namespace vntrinc::omrelbind {

class Device;
class EventType;

class TestRunEvent : public ApiWrapper {
public:
    TestRunEvent(uint64_t cPtr, bool cMemoryOwn);
    // New engine events, owned: an empty informative one; a copy of the event an implementation
    // object names.
    TestRunEvent();
    explicit TestRunEvent(const std::shared_ptr<Handle_vnt__TestRunEventImp>& imp);
    ~TestRunEvent() override;
    void release() override;

    std::shared_ptr<EventType> type() const;  // owned copy
    std::optional<std::string> message() const;
    std::optional<std::string> key() const;
    std::optional<std::string> tip() const;
    std::optional<std::string> sourceFile() const;
    int64_t sourceLine() const;
    std::optional<std::string> customerEventCode() const;
    int64_t eventCode() const;
    std::shared_ptr<Device> device() const;
    std::shared_ptr<Handle_vnt__TestRunEventImp> getImp() const;
    // "TYPE: message"; a detail above 0 adds the customer's code.
    std::string toString(int64_t detail, bool flag) const;

    static uint64_t getCPtr(const TestRunEvent* p) { return p ? p->cPtr : 0; }
    static uint64_t getCPtr(const std::shared_ptr<TestRunEvent>& p) { return getCPtr(p.get()); }

private:
    uint64_t cPtr = 0;
};

}  // namespace vntrinc::omrelbind
