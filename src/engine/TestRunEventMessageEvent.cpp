#include "TestRunEventMessageEvent.h"

#include "EventType.h"
#include "MessageEventTypeEnum.h"
#include "TestRunEvent.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

using omrelbind::EventType;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.event.TestRunEventMessageEvent")

std::string orDash(const std::optional<std::string>& text) { return text ? *text : "-"; }
}  // namespace

TestRunEventMessageEvent::TestRunEventMessageEvent(const std::shared_ptr<omrelbind::TestRun>& testRun,
                                                   const std::shared_ptr<omrelbind::TestRunEvent>& event)
    : AbstractTestMessageEvent(testRun), testRunEvent(event) {
    NullChecker::check("testRunEvent", event);
}

const MessageEventTypeEnum& TestRunEventMessageEvent::getEventType() const {
    auto type = testRunEvent->type();
    if (type->operatorEquals(EventType::ERR())) return MessageEventTypeEnum::ERRORMSG;
    if (type->operatorEquals(EventType::INFORMATIVE())) return MessageEventTypeEnum::INFORMATIVEMSG;
    if (type->operatorEquals(EventType::WARNING())) return MessageEventTypeEnum::WARNINGMSG;
    LOG().debug("Unchecked MessageEventTypeEnum. Looking for " + MessageEventTypeEnum::INFORMATIVEMSG.toString() +
                ", or " + EventType::INFORMATIVE()->toString() + ", or " + EventType::WARNING()->toString());
    LOG().debug("testRunEvent.type() = " + type->toString());
    LOG().debug("testRunEvent.message() = " + testRunEvent->message().value_or("null"));
    return MessageEventTypeEnum::INFORMATIVEMSG;
}

std::string TestRunEventMessageEvent::getDescription() const { return orDash(testRunEvent->message()); }
std::string TestRunEventMessageEvent::getKey() const { return orDash(testRunEvent->key()); }
std::string TestRunEventMessageEvent::getSourceFile() const { return orDash(testRunEvent->sourceFile()); }
int64_t TestRunEventMessageEvent::getSourceLine() const { return testRunEvent->sourceLine(); }
std::string TestRunEventMessageEvent::getTip() const { return orDash(testRunEvent->tip()); }
std::optional<std::string> TestRunEventMessageEvent::getEventCode() const { return testRunEvent->customerEventCode(); }

}  // namespace vntrinc
