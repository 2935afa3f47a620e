/*
 * Reads a device's capability text from the engine and splits it at "|" into its non-empty names,
 * so that callers can compare capability names one at a time.
 */
#include "CapabilityTokens.h"

#include "Device.h"
#include "DeviceCapability.h"
#include "runtime/StringUtil.h"

namespace vntrinc {

std::string capabilityText(const std::shared_ptr<omrelbind::Device>& device) {
    auto capabilities = device->capabilities();
    // A device without a capabilities object gives "", so capabilityTokens returns no names for
    // it.
    return capabilities ? capabilities->toString() : std::string();
}

std::vector<std::string> capabilityTokens(const std::shared_ptr<omrelbind::Device>& device) {
    std::vector<std::string> tokens;
    for (auto& t : StringUtil::split(capabilityText(device), '|'))
        if (!t.empty()) tokens.push_back(std::move(t));
    return tokens;
}

}  // namespace vntrinc
