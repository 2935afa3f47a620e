#pragma once
// The test messages of one test on one device: the events of a group share their test, module and
// device names (compared ignoring case), and a failed test's group gives its error code.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ITestMessageEvent.h"

namespace vntrinc {

namespace omrelbind {
class TestRun;
}

// Identifies a group by an event. The names are read from the event whenever two keys are
// compared, never copied.
class MessageEventKey {
public:
    // NullPointerException naming "event".
    explicit MessageEventKey(const std::shared_ptr<ITestMessageEvent>& event);
    const std::shared_ptr<ITestMessageEvent>& getEvent() const { return event; }
    // Equal test names, then module names, then device names, ignoring case; false for none.
    bool equals(const MessageEventKey* other) const;

private:
    std::shared_ptr<ITestMessageEvent> event;
};

class MessageEventGroup {
public:
    using EventArray = std::vector<std::shared_ptr<ITestMessageEvent>>;

    // Orders events by time stamp: -1, 0 (the same millisecond) or 1.
    struct TimeStampComparator {
        int compare(const ITestMessageEvent& a, const ITestMessageEvent& b) const;
    };

    // NullPointerException naming "groupEvents" for a missing first event; IndexOutOfBoundsException
    // for an empty array. The key is that of the first event.
    explicit MessageEventGroup(EventArray groupEvents);

    const MessageEventKey& getKey() const { return key; }
    // Those of the first event, the earliest once the events are ordered.
    std::string getTestName() const;
    std::string getDeviceName() const;
    bool equals(const MessageEventGroup* other) const;
    // Sorts the group's events by time stamp (stable) and returns them in that order.
    EventArray getTimeStampOrdered();
    // "---" unless the run failed; then the customer event code of the latest error event of this
    // run's test, device and module (none when that event has no code), or "---" without one.
    // NullPointerException naming "testRun".
    std::optional<std::string> getErrorCode(const std::shared_ptr<omrelbind::TestRun>& testRun);
    // The image of the device type of the first event's run; IllegalArgumentException when that
    // event is not a test run's message.
    std::string getDeviceImage() const;

private:
    EventArray groupEvents;
    MessageEventKey key;
};

}  // namespace vntrinc
