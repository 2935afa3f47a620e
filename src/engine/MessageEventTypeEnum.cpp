/*
 * Defines the six message-type constants and the table that pairs each one with its name under the
 * qualified class name, for the reflection lookup behind toString. Equality is by address, so
 * these six objects must stay the only instances; the header deletes copying and keeps the
 * constructor private.
 */
#include "MessageEventTypeEnum.h"

namespace vntrinc {

const MessageEventTypeEnum MessageEventTypeEnum::TESTSTART;
const MessageEventTypeEnum MessageEventTypeEnum::TESTFINISH;
const MessageEventTypeEnum MessageEventTypeEnum::ABORT;
const MessageEventTypeEnum MessageEventTypeEnum::INFORMATIVEMSG;
const MessageEventTypeEnum MessageEventTypeEnum::WARNINGMSG;
const MessageEventTypeEnum MessageEventTypeEnum::ERRORMSG;

const FieldTable<MessageEventTypeEnum>& MessageEventTypeEnum::fieldTable() {
    // A function-local static: built once, at the first call, and the same table on every later
    // call.
    static const FieldTable<MessageEventTypeEnum> table{
        "com.vntrinc.engine.omrel.event.MessageEventTypeEnum",
        {VNTR_ENUM_FIELD(MessageEventTypeEnum, TESTSTART), VNTR_ENUM_FIELD(MessageEventTypeEnum, TESTFINISH),
         VNTR_ENUM_FIELD(MessageEventTypeEnum, ABORT), VNTR_ENUM_FIELD(MessageEventTypeEnum, INFORMATIVEMSG),
         VNTR_ENUM_FIELD(MessageEventTypeEnum, WARNINGMSG), VNTR_ENUM_FIELD(MessageEventTypeEnum, ERRORMSG)}};
    return table;
}

}  // namespace vntrinc
