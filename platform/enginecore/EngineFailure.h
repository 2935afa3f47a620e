#pragma once
// A failure an engine entry reports through the C interface as a status, a return value and a text.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "vntr/engine_abi.h"

namespace vntr::engine {

class EngineFailure : public std::runtime_error {
public:
    EngineFailure(int32_t status, int32_t returnValue, const std::string& text)
        : std::runtime_error(text), status_(status), returnValue_(returnValue) {}
    int32_t status() const { return status_; }
    int32_t returnValue() const { return returnValue_; }

    static EngineFailure failed(const std::string& text, int32_t rv = VNTR_RV_FAILED) {
        return {VNTR_ENGINE_FAILED, rv, text};
    }
    static EngineFailure badHandle(const std::string& text) { return {VNTR_BAD_HANDLE, VNTR_RV_BAD_HANDLE, text}; }
    static EngineFailure badArgument(const std::string& text) {
        return {VNTR_ENGINE_FAILED, VNTR_RV_BAD_ARGUMENT, text};
    }
    static EngineFailure wrongState(const std::string& text) { return {VNTR_ENGINE_FAILED, VNTR_RV_WRONG_STATE, text}; }

private:
    int32_t status_;
    int32_t returnValue_;
};

}  // namespace vntr::engine
