/*
 * Constructors of the enumeration events. Module names and failure details must be present, while
 * counts and times are repaired instead of refused, each repair logged through a logger named
 * after the event class.
 */
#include "EnumerationEvents.h"

#include <cmath>

#include "runtime/Logger.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {

// Returns a reference into the caller's optional, which the member initialiser then copies.
const std::string& checked(const char* name, const std::optional<std::string>& text) {
    NullChecker::check(name, text);
    return *text;
}

// For example -3 becomes 0 with a warning; 0 and above pass unchanged.
int countOrZero(Logger& log, int count) {
    if (count >= 0) return count;
    log.warn("The count cannot be less than 0, received: " + std::to_string(count) + ". Using 0.");
    return 0;
}

double timeOrZero(Logger& log, double time) {
    // For example -1.5 becomes 0.0 with a warning.
    if (time >= 0.0) return time;  // also refuses not-a-number
    log.warn("The enumeration time cannot be less than 0.0, received: " + std::to_string(time) + ". Using 0.0.");
    return 0.0;
}

// For example "com.vntrinc.engine.omrel.event.DeviceEnumerationCompleteEvent".
Logger& logger(const char* className) { return VntrCategory::getInstance(std::string("com.vntrinc.engine.omrel.event.") + className); }

}  // namespace

DeviceEnumerationCompleteEvent::DeviceEnumerationCompleteEvent(const std::optional<std::string>& module, int count,
                                                               double time)
    : moduleName(checked("module", module)) {
    Logger& log = logger("DeviceEnumerationCompleteEvent");
    numDevices = countOrZero(log, count);
    enumTime = timeOrZero(log, time);
}

TestEnumeratedCompleteEvent::TestEnumeratedCompleteEvent(const std::optional<std::string>& module, int count, double time)
    : moduleName(checked("module", module)) {
    Logger& log = logger("TestEnumeratedCompleteEvent");
    numTests = countOrZero(log, count);
    enumTime = timeOrZero(log, time);
}

DeviceEnumerationFailedEvent::DeviceEnumerationFailedEvent(const std::optional<std::string>& module,
                                                           const std::optional<std::string>& failure, double time)
    : moduleName(checked("module", module)), details(checked("details", failure)) {
    enumTime = timeOrZero(logger("DeviceEnumerationFailedEvent"), time);
}

TestEnumerationFailedEvent::TestEnumerationFailedEvent(const std::optional<std::string>& module,
                                                       const std::optional<std::string>& failure, double time)
    : moduleName(checked("module", module)), details(checked("details", failure)) {
    enumTime = timeOrZero(logger("TestEnumerationFailedEvent"), time);
}

}  // namespace vntrinc
