#pragma once
// One testable device of the enumerated machine as the pages and test scenarios see it: an
// ordinary tested engine device or a virtual device standing for one test module of a sound or
// video card. Records compare by identity.

#include <memory>
#include <string>
#include <vector>

namespace vntrinc {

namespace omrelbind {
class Device;
class DeviceCapability;
class Test;
}  // namespace omrelbind

class IDevice {
public:
    virtual ~IDevice() = default;

    // The tests offered for the device, in the order in which they are shown.
    virtual std::vector<std::shared_ptr<omrelbind::Test>> getTests() const = 0;
    // The engine device behind the record (for a virtual device, the card); never none. The
    // engine keeps it until it is stopped.
    virtual std::shared_ptr<omrelbind::Device> getNativeDevice() const = 0;
    virtual std::string getDisplayCaption() const = 0;
    // The type that chooses the device's image and group; NIL for a virtual device of a module
    // without a known type.
    virtual std::shared_ptr<omrelbind::DeviceCapability> getDeviceType() const = 0;
};

using IDeviceArray = std::vector<std::shared_ptr<IDevice>>;

}  // namespace vntrinc
