/*
 * Builds the log entries for a run's start, finish and abort; only a finish or an abort carries a
 * description, read from the run's result when asked.
 */
#include "InformativeMessageEvent.h"

#include "TestResult.h"
#include "TestRun.h"
#include "runtime/Exceptions.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

InformativeMessageEvent::InformativeMessageEvent(const std::shared_ptr<omrelbind::TestRun>& testRun,
                                                 const MessageEventTypeEnum* type)
    : AbstractTestMessageEvent(testRun), informativeMsg(type) {
    NullChecker::check("informativeMsg", type);
}

std::string InformativeMessageEvent::getDescription() const {
    if (!informativeMsg->equals(MessageEventTypeEnum::TESTFINISH) && !informativeMsg->equals(MessageEventTypeEnum::ABORT))
        return "-";
    // The result is read at each call, so one event can throw now and give a value later.
    auto result = getTestRun()->result();
    if (!result) throw IllegalStateException("The test run " + getTestRun()->guid() + " has no result.");
    // The numeric result value becomes decimal text, so 3 becomes "3" before the localised lookup.
    return Msg::getLocalizedTestValue(std::to_string(result->value()));
}

}  // namespace vntrinc
