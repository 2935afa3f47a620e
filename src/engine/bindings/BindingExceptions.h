#pragma once
// Failures raised by the engine bindings.

#include <cstdint>
#include <string>

#include "runtime/Exceptions.h"

namespace vntrinc {

// An engine call that reported failure by its return value.
class EngineFailedException : public RuntimeException {
public:
    // Logs "EngineFailedException caused by <methodName> returning <hex>."
    EngineFailedException(const std::string& methodName, int32_t returnValue, const std::string& engineText = {});
    const char* kind() const noexcept override { return "EngineFailedException"; }
    const std::string& getMethodName() const { return methodName; }
    // Lower-case hexadecimal of the value read as unsigned 32-bit, no prefix ("ffffffff" for -1).
    std::string getReturnValue() const;
    int32_t getReturnValueNumber() const { return returnValue; }

private:
    std::string methodName;
    int32_t returnValue;
};

// A constant asked for by a name that no constant has.
VNTR_DECLARE_EXCEPTION(NoSuchFieldException, RuntimeException)

namespace omrelbind {
// Script files the engine rejects.
VNTR_DECLARE_EXCEPTION(BadXmlAttribute, RuntimeException)
VNTR_DECLARE_EXCEPTION(BadXmlNode, RuntimeException)
VNTR_DECLARE_EXCEPTION(MalformedXmlDocument, RuntimeException)
}  // namespace omrelbind

}  // namespace vntrinc
