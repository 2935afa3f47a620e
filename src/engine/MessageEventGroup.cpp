/*
 * Implements group keys and groups of test message events. A key compares its event's test, module
 * and device names ignoring case, and a group takes the key of its first event. On request a group
 * sorts its own events by time stamp. From those events it derives a failed run's error code and
 * its device image. getErrorCode sorts through getTimeStampOrdered, so calling it reorders the
 * group's events in place.
 */
#include "MessageEventGroup.h"

#include <algorithm>

#include "AbstractTestMessageEvent.h"
#include "Device.h"
#include "DeviceCapability.h"
#include "MessageEventTypeEnum.h"
#include "Module.h"
#include "SorvexTypeMaps.h"
#include "Test.h"
#include "TestResult.h"
#include "TestRun.h"
#include "TestRunEventMessageEvent.h"
#include "runtime/Exceptions.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"

namespace vntrinc {

using StringUtil::equalsIgnoreCase;

MessageEventKey::MessageEventKey(const std::shared_ptr<ITestMessageEvent>& e) : event(e) { NullChecker::check("event", e); }

// The names are read from both events at each call, and the && chain stops at the first name that
// differs.
bool MessageEventKey::equals(const MessageEventKey* other) const {
    if (other == nullptr) return false;
    return equalsIgnoreCase(event->getTestName(), other->event->getTestName()) &&
           equalsIgnoreCase(event->getModuleName(), other->event->getModuleName()) &&
           equalsIgnoreCase(event->getDeviceName(), other->event->getDeviceName());
}

int MessageEventGroup::TimeStampComparator::compare(const ITestMessageEvent& a, const ITestMessageEvent& b) const {
    auto ta = a.getTimeStamp(), tb = b.getTimeStamp();
    // Ties give 0, so a stable sort keeps their given order; for example, stamps 5 and 7 give -1.
    return ta < tb ? -1 : (tb < ta ? 1 : 0);
}

namespace {
// Runs in the member initialiser; groupEvents is declared before key, so the array has been moved
// in before this reads its front.
const std::shared_ptr<ITestMessageEvent>& firstOf(const MessageEventGroup::EventArray& events) {
    if (events.empty()) throw IndexOutOfBoundsException("A message event group needs at least one event.");
    NullChecker::check("groupEvents", events.front());
    return events.front();
}
}  // namespace

MessageEventGroup::MessageEventGroup(EventArray events) : groupEvents(std::move(events)), key(firstOf(groupEvents)) {}

// The earliest event only after getTimeStampOrdered has run; before that, the first event given.
std::string MessageEventGroup::getTestName() const { return groupEvents.front()->getTestName(); }
std::string MessageEventGroup::getDeviceName() const { return groupEvents.front()->getDeviceName(); }

bool MessageEventGroup::equals(const MessageEventGroup* other) const {
    return other != nullptr && key.equals(&other->key);
}

// The group keeps the sorted order and the caller gets a copy of the array.
MessageEventGroup::EventArray MessageEventGroup::getTimeStampOrdered() {
    TimeStampComparator comparator;
    std::stable_sort(groupEvents.begin(), groupEvents.end(),
                     [&](const auto& a, const auto& b) { return comparator.compare(*a, *b) < 0; });
    return groupEvents;
}

std::optional<std::string> MessageEventGroup::getErrorCode(const std::shared_ptr<omrelbind::TestRun>& testRun) {
    NullChecker::check("testRun", testRun);
    std::optional<std::string> code = "---";
    auto result = testRun->result();
    // A run without a result, or with any result but FAIL, keeps "---".
    if (!result || !result->operatorEquals(omrelbind::TestResult::FAIL())) return code;

    auto test = testRun->test();
    auto device = testRun->device();
    if (!test || !device) throw IllegalStateException("The test run " + testRun->guid() + " has no test or no device.");
    const std::string name = test->localizedName();
    const std::string description = test->localizedDescription();
    const std::string deviceName = device->name();
    auto module = test->module();
    const std::string moduleGuid = module ? module->guid() : std::string();

    // Earliest first, each match overwrites code, so the latest match wins. A match is an engine
    // ERRORMSG whose test name equals the test's description or name, with equal device name and
    // module name equal to the module's guid. A test without a module never matches.
    for (const auto& event : getTimeStampOrdered()) {
        const auto* engineEvent = dynamic_cast<const TestRunEventMessageEvent*>(event.get());
        if (engineEvent == nullptr || &event->getEventType() != &MessageEventTypeEnum::ERRORMSG) continue;
        std::string testName = event->getTestName();
        if (!equalsIgnoreCase(testName, description) && !equalsIgnoreCase(testName, name)) continue;
        if (!equalsIgnoreCase(event->getDeviceName(), deviceName)) continue;
        if (moduleGuid.empty() || !equalsIgnoreCase(event->getModuleName(), moduleGuid)) continue;
        code = engineEvent->getEventCode();
    }
    return code;
}

std::string MessageEventGroup::getDeviceImage() const {
    // Only the first event is examined; its run's device type selects the image name.
    const auto* first = dynamic_cast<const AbstractTestMessageEvent*>(groupEvents.front().get());
    if (first == nullptr) throw IllegalArgumentException("The group's first event is not the message of a test run.");
    auto device = first->getTestRun()->device();
    if (!device) throw IllegalStateException("The test run " + first->getTestRun()->guid() + " has no device.");
    return SorvexTypeMaps::getImageNameFromDeviceType(device->deviceType());
}

}  // namespace vntrinc
