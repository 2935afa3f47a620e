#pragma once
// For tests of module code: devices with properties and parameters with run values, as the engine's
// RUN message would give them, without an engine; and the number of the run being served, for a
// test module program that writes messages to the engine's socket itself.

#include <cstdint>
#include <utility>
#include <vector>

#include "kuvo5/Kuvo5.h"

namespace kuvo5 {

struct TestAccess {
    static DiagDevice device(const vnt::String& description, std::vector<DeviceProperty> properties) {
        DiagDevice d;
        d.description_ = description;
        d.properties_ = std::move(properties);
        return d;
    }
    // The run's value (source SCRIPT).
    static void give(Parameter& parameter, Value value) {
        parameter.given_ = std::move(value);
        parameter.isGiven_ = true;
    }
    // Not given (source NOTSET).
    static void unset(Parameter& parameter) {
        parameter.given_ = Value();
        parameter.isGiven_ = false;
    }
    // What the API puts first on each message of the run it serves (0 before the first run).
    VNT_API static uint32_t runNumber();
};

}  // namespace kuvo5
