#pragma once
// One test message: a line group of the event log. Apart from the time stamp and the type, the
// answers are read from the engine at each call, so a later call can give a newer answer.

#include <chrono>
#include <cstdint>
#include <string>

namespace vntrinc {

class MessageEventTypeEnum;

class ITestMessageEvent {
public:
    using TimeStamp = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

    virtual ~ITestMessageEvent() = default;
    virtual TimeStamp getTimeStamp() const = 0;
    virtual std::string getTestName() const = 0;
    virtual std::string getModuleName() const = 0;
    virtual const MessageEventTypeEnum& getEventType() const = 0;
    virtual std::string getEngineExitCode() const = 0;
    virtual std::string getDeviceName() const = 0;
    virtual std::string getDescription() const = 0;
    virtual int64_t getCurrentPassCount() const = 0;
};

}  // namespace vntrinc
