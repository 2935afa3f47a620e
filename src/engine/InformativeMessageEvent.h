#pragma once
// The start, finish or abort of a test run.

#include "AbstractTestMessageEvent.h"
#include "MessageEventTypeEnum.h"

namespace vntrinc {

// Final: the event log reads the description of a run's start, finish or abort once per run and type.
class InformativeMessageEvent final : public AbstractTestMessageEvent {
public:
    // NullPointerException naming "testRun" or "informativeMsg".
    InformativeMessageEvent(const std::shared_ptr<omrelbind::TestRun>& testRun, const MessageEventTypeEnum* informativeMsg);

    const MessageEventTypeEnum& getEventType() const override { return *informativeMsg; }
    // For a finish or an abort the localised text of "TestResult." + the run's current result
    // value; "-" otherwise.
    std::string getDescription() const override;

private:
    const MessageEventTypeEnum* informativeMsg;
};

}  // namespace vntrinc
