#pragma once
// The front end's request kinds: "cancel.xml" when the user cancels the run, "navigation.xml" when
// the user leaves the front end's page. Constants compare by identity.

#include <optional>
#include <string>
#include <vector>

namespace vntrinc {

class MCMessageEventTypeEnum {
public:
    static const MCMessageEventTypeEnum XML_MESSAGE_NAVIGATION_OUT;
    static const MCMessageEventTypeEnum XML_MESSAGE_CANCEL;

    const std::string& toString() const { return type; }
    // The kinds the poller tests on each pass, in order: cancel, then navigation.
    static const std::vector<const MCMessageEventTypeEnum*>& getNativeLRPCMessagesToDetect();

    bool operator==(const MCMessageEventTypeEnum& o) const { return this == &o; }
    MCMessageEventTypeEnum(const MCMessageEventTypeEnum&) = delete;
    MCMessageEventTypeEnum& operator=(const MCMessageEventTypeEnum&) = delete;

private:
    // NullPointerException naming "type" for none.
    explicit MCMessageEventTypeEnum(const std::optional<std::string>& type);
    std::string type;
};

}  // namespace vntrinc
