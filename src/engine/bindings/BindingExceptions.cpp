/*
 * Builds the message of EngineFailedException as "<method> returned <hex>", with ": <engine text>"
 * added only when the engine gave any text. Each such exception is logged as it is constructed, so
 * a failure shows in the log even if the caller swallows it.
 */
#include "BindingExceptions.h"

#include <cstdio>

#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.engine.omrel.exceptions.EngineFailedException")

std::string hexOf(int32_t value) {
    char buffer[16];
    // The widest value needs eight hex digits plus the terminator, so the 16-byte buffer always
    // suffices.
    std::snprintf(buffer, sizeof buffer, "%x", static_cast<uint32_t>(value));
    return buffer;
}

std::string messageOf(const std::string& methodName, int32_t value, const std::string& engineText) {
    std::string m = methodName + " returned " + hexOf(value);
    return engineText.empty() ? m : m + ": " + engineText;
}
}  // namespace

EngineFailedException::EngineFailedException(const std::string& method, int32_t value, const std::string& engineText)
    : RuntimeException(messageOf(method, value, engineText)), methodName(method), returnValue(value) {
    LOG().error("EngineFailedException caused by " + methodName + " returning " + getReturnValue() + ".");
}

std::string EngineFailedException::getReturnValue() const { return hexOf(returnValue); }

}  // namespace vntrinc
