#pragma once
// Turns the test messages of a run, collected in arrival order, into per-test groups and into the
// text of the event log, plain or with HTML line breaks.
//
// Both operations sort the caller's array in place by time stamp (stable: messages of the same
// millisecond keep their order), so the caller must not use that array from another thread
// meanwhile. A test run's names (test, module, device), its engine exit code and the descriptions
// of its start, finish and abort are read from the engine once per call, not once per message; a
// message's own time, type, description and code once each. Nothing is kept between calls.
// Grouping and rendering take O(n) for n messages (the time sort is a radix sort of at most six
// digits).

#include <string>
#include <vector>

#include "MessageEventGroup.h"

namespace vntrinc {

class MessageEventGroupParser {
public:
    using EventArray = MessageEventGroup::EventArray;

    static MessageEventGroupParser& getInstance();

    // One group per test, module and device (names compared ignoring case), in the order of their
    // earliest messages; each group's messages in time order. NullPointerException naming "event"
    // for a missing message.
    std::vector<MessageEventGroup> getMessageEventGroups(EventArray& messageEvents) const;

    // The event log: the product version and the current date, then per group its test and device
    // and a block per message. With html every line ends with "<br>" and the line separator, and
    // the texts taken from the engine are HTML-escaped; the bundle texts are inserted as they are.
    std::string getMessageEventGroupsTextLog(EventArray& messageEvents, bool html) const;

    // "yyyy-MM-dd HH:mm:ss z" in the process's time zone ("2005-10-12 14:03:07 CET").
    static std::string formatDateTime(ITestMessageEvent::TimeStamp time);

    MessageEventGroupParser(const MessageEventGroupParser&) = delete;
    MessageEventGroupParser& operator=(const MessageEventGroupParser&) = delete;

private:
    MessageEventGroupParser() = default;
};

}  // namespace vntrinc
