/*
 * Wraps one engine TestRunEvent of a test run as a message event. Its type code is mapped to a
 * MessageEventTypeEnum, and its optional texts are passed through with "-" where they are absent.
 * The static coverage helpers pick out the informative events that carry the coverage key and
 * return the text of the last one for a given run guid.
 */
#include "TestRunEventMessageEvent.h"

#include "EventType.h"
#include "MessageEventTypeEnum.h"
#include "TestRun.h"
#include "TestRunEvent.h"
#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"
#include "vntr/event_keys.h"

namespace vntrinc {

using omrelbind::EventType;

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.event.TestRunEventMessageEvent")

std::string orDash(std::optional<std::string> text) { return text ? std::move(*text) : "-"; }

// The engine's event type codes.
enum : int64_t {
// Each VNTR_EVENT_TYPE(name, number) entry of the included list becomes a constant EVENT_TYPE_name
// equal to number, so the codes compared below all come from that one list.
#define VNTR_EVENT_TYPE(name, number) EVENT_TYPE_##name = number,
#include "vntr/event_types.def"
};
}  // namespace

TestRunEventMessageEvent::TestRunEventMessageEvent(const std::shared_ptr<omrelbind::TestRun>& testRun,
                                                   const std::shared_ptr<omrelbind::TestRunEvent>& event)
    : AbstractTestMessageEvent(testRun), testRunEvent(event) {
    // This check runs only after the base constructor has already received testRun.
    NullChecker::check("testRunEvent", event);
}

const MessageEventTypeEnum& TestRunEventMessageEvent::getEventType() const {
    auto type = testRunEvent->type();
    // Equal event types are equal codes: one reading of the code instead of a constant and a
    // comparison through the engine per candidate (the event log asks this of every message).
    const int64_t code = type->value();
    if (code == EVENT_TYPE_ERR) return MessageEventTypeEnum::ERRORMSG;
    if (code == EVENT_TYPE_INFORMATIVE) return MessageEventTypeEnum::INFORMATIVEMSG;
    if (code == EVENT_TYPE_WARNING) return MessageEventTypeEnum::WARNINGMSG;
    // Any other code, PROGRESS among them, reaches here: the type and the message are logged at
    // debug level and the event counts as informative.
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
// Unlike the text getters, there is no "-" substitution here: an absent code stays absent.
std::optional<std::string> TestRunEventMessageEvent::getEventCode() const { return testRunEvent->customerEventCode(); }

// getEventType returns references to static constants, so comparing addresses identifies the type;
// the key must equal the coverage key exactly.
bool TestRunEventMessageEvent::isCoverage() const {
    // The type first: it is known here, the key is asked of the engine.
    return &getEventType() == &MessageEventTypeEnum::INFORMATIVEMSG &&
           testRunEvent->key() == std::optional<std::string>(VNTR_EVENT_KEY_COVERAGE);
}

std::optional<std::pair<std::string, std::string>> TestRunEventMessageEvent::coverageOf(const ITestMessageEvent& event) {
    auto* runEvent = dynamic_cast<const TestRunEventMessageEvent*>(&event);
    // Events of other classes, events without a run and non-coverage events all give none.
    if (!runEvent || !runEvent->getTestRun() || !runEvent->isCoverage()) return std::nullopt;
    auto text = runEvent->getTestRunEvent()->message();
    // An empty coverage text is treated the same as no text.
    if (!text || text->empty()) return std::nullopt;
    return std::make_pair(runEvent->getTestRun()->guid(), std::move(*text));
}

std::optional<std::string> TestRunEventMessageEvent::getCoverage(
    const std::vector<std::shared_ptr<ITestMessageEvent>>& events, const std::string& runGuid) {
    std::optional<std::string> coverage;
    // Later matches overwrite earlier ones, and guids are compared as exact text. For example,
    // events giving "disk" and then "disk, cache" for run g yield "disk, cache"; a run with no
    // match leaves the result empty.
    for (const auto& event : events)
        if (auto found = coverageOf(*event); found && found->first == runGuid) coverage = std::move(found->second);
    return coverage;
}

}  // namespace vntrinc
