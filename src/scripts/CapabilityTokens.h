#pragma once
// The capability names of an engine device.

#include <memory>
#include <string>
#include <vector>

namespace vntrinc {

namespace omrelbind {
class Device;
}

// The capability text of the device (names joined with "|"); "" when the engine gives none.
std::string capabilityText(const std::shared_ptr<omrelbind::Device>& device);
// That text split at "|", empty names dropped, names kept as written and in order.
std::vector<std::string> capabilityTokens(const std::shared_ptr<omrelbind::Device>& device);

}  // namespace vntrinc
