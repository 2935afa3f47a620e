/*
 * Defines the two request-kind constants and the list that fixes the order in which the poller
 * tests them: cancel first, then navigation.
 */
#include "MCMessageEventTypeEnum.h"

#include "runtime/NullChecker.h"

namespace vntrinc {

MCMessageEventTypeEnum::MCMessageEventTypeEnum(const std::optional<std::string>& t) {
    NullChecker::check("type", t);
    type = *t;
}

const MCMessageEventTypeEnum MCMessageEventTypeEnum::XML_MESSAGE_NAVIGATION_OUT{std::string("NAVIGATION_OUT")};
const MCMessageEventTypeEnum MCMessageEventTypeEnum::XML_MESSAGE_CANCEL{std::string("CANCEL")};

const std::vector<const MCMessageEventTypeEnum*>& MCMessageEventTypeEnum::getNativeLRPCMessagesToDetect() {
    // Built on the first call. It holds addresses, which is what the identity comparison needs.
    static const std::vector<const MCMessageEventTypeEnum*> nativeLRPCMessageToDetectArray = {
        &XML_MESSAGE_CANCEL, &XML_MESSAGE_NAVIGATION_OUT};
    return nativeLRPCMessageToDetectArray;
}

}  // namespace vntrinc
