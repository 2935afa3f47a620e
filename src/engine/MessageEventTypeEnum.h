#pragma once
// The kinds of test message in the event log. The names are also resource-key suffixes of the
// event log ("LogFileWindow." + name), so they are part of the bundle vocabulary.

#include <string>

#include "runtime/ReflectionHelper.h"

namespace vntrinc {

class MessageEventTypeEnum {
public:
    static const MessageEventTypeEnum TESTSTART;
    static const MessageEventTypeEnum TESTFINISH;
    static const MessageEventTypeEnum ABORT;
    static const MessageEventTypeEnum INFORMATIVEMSG;
    static const MessageEventTypeEnum WARNINGMSG;
    static const MessageEventTypeEnum ERRORMSG;

    std::string toString() const { return ReflectionHelper::getFieldName(this); }
    bool equals(const MessageEventTypeEnum& other) const { return toString() == other.toString(); }

    bool operator==(const MessageEventTypeEnum& o) const { return this == &o; }
    MessageEventTypeEnum(const MessageEventTypeEnum&) = delete;
    MessageEventTypeEnum& operator=(const MessageEventTypeEnum&) = delete;

    static const FieldTable<MessageEventTypeEnum>& fieldTable();

private:
    constexpr MessageEventTypeEnum() = default;
};

}  // namespace vntrinc
