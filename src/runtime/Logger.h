#pragma once
// The program's logging interface. Every class logs through a Logger obtained from
// VntrCategory::getInstance with its full dotted class name; nothing writes to the logging library
// directly. No operation reports a failure to its caller.

#include <exception>
#include <string>
#include <string_view>

namespace vntrinc {

class Logger {
public:
    virtual ~Logger() = default;
    virtual void warn(std::string_view message, const std::exception& error) = 0;
    virtual void warn(std::string_view message) = 0;
    virtual void info(std::string_view message, const std::exception& error) = 0;
    virtual void info(std::string_view message) = 0;
    virtual std::string getName() const = 0;
    virtual void error(std::string_view message, const std::exception& error) = 0;
    virtual void error(std::string_view message) = 0;
    virtual void debug(std::string_view message, const std::exception& error) = 0;
    virtual void debug(std::string_view message) = 0;
};

// The text form of a failure: its kind and message ("IOException: disk full").
std::string describeException(const std::exception& error);

}  // namespace vntrinc

// Declares the class logger accessor LOG(), obtained once at its first use (never during static
// initialisation, so the start-up settings are in force when the logging library is configured).
#define VNTR_CLASS_LOGGER(dottedName)                                              \
    static ::vntrinc::Logger& LOG() {                                              \
        static ::vntrinc::Logger& logger = ::vntrinc::VntrCategory::getInstance(dottedName); \
        return logger;                                                             \
    }
