/*
 * Supplies an ITestMessageEvent whose stamp, names, type and description all come from the
 * constructor, while the exit code and the pass count are fixed, so listener code can be fed
 * messages without starting a run.
 */
#pragma once
// A test message with fixed answers, for the tests that need no engine run behind a message.

#include <chrono>
#include <string>

#include "engine/ITestMessageEvent.h"
#include "engine/MessageEventTypeEnum.h"

namespace clienttest {

class FakeMessage : public vntrinc::ITestMessageEvent {
public:
    // millis becomes a millisecond duration for the stamp. The type is kept by address, so it must
    // outlive the message; the enum's static constants, such as the default, do.
    FakeMessage(int64_t millis, std::string test, std::string module, std::string device,
                const vntrinc::MessageEventTypeEnum& type = vntrinc::MessageEventTypeEnum::INFORMATIVEMSG,
                std::string description = "-")
        : stamp(std::chrono::milliseconds(millis)), test(std::move(test)), module(std::move(module)),
          device(std::move(device)), type(&type), description(std::move(description)) {}

    TimeStamp getTimeStamp() const override { return stamp; }
    std::string getTestName() const override { return test; }
    std::string getModuleName() const override { return module; }
    const vntrinc::MessageEventTypeEnum& getEventType() const override { return *type; }
    // Both of these values stay the same whatever the constructor received.
    std::string getEngineExitCode() const override { return "3"; }
    std::string getDeviceName() const override { return device; }
    std::string getDescription() const override { return description; }
    int64_t getCurrentPassCount() const override { return 1; }

private:
    TimeStamp stamp;
    std::string test, module, device;
    const vntrinc::MessageEventTypeEnum* type;
    std::string description;
};

}  // namespace clienttest
