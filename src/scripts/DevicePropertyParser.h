#pragma once
// Reader of the device information file "Configuration/deviceinfo.xml" of the installation: per
// device capability, which engine properties of a device and of its child devices the device
// information popup shows. The file is read once, by the shared parser's construction; a missing
// file gives no groups silently, an unreadable or ill-formed one an error line and no groups.
//
//   <deviceInfo>
//     <device deviceCapability="HardDrive">          top-level group, matched by capability name
//       <display key="Capacity" value="true"/>       a shown property (value "true", any case)
//       <device deviceCapability="DrivePartition">   sub-group, matched against child devices
//         <display key="FileSystem" value="true"/>
//       </device>
//     </device>
//   </deviceInfo>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DevicePropertyContainers.h"

namespace pugi {
class xml_node;
}

namespace vntrinc {

namespace omrelbind {
class Device;
class DeviceProperty;
}  // namespace omrelbind

class DevicePropertyParser {
public:
    using GroupArray = std::vector<std::shared_ptr<const GroupDevicePropertyContainer>>;

    // The shared parser, made at the first call.
    static DevicePropertyParser& getInstance();
    // Reads the file; callers use the shared parser.
    DevicePropertyParser();

    const GroupArray& getFilteredGroupDeviceProperties() const { return filteredGroupDevicePropertyArray; }

    // The top-level group of the first of the device's capability names (in the device's order)
    // that a group names (ignoring case; document order among groups); none when no group fits.
    std::shared_ptr<const GroupDevicePropertyContainer> getDeviceFilter(const std::shared_ptr<omrelbind::Device>& device) const;

    // The group applied to the device and, for its sub-groups, to the device's children; none for
    // no group or a group that does not match the device. The device must be enumerated.
    std::shared_ptr<const SorvexGroupDevicePropertyContainer> getSorvexGroupDeviceFilter(
        const std::shared_ptr<omrelbind::Device>& parentDevice,
        const std::shared_ptr<const GroupDevicePropertyContainer>& group) const;

    // Whether one of the device's capability names is the group's capability (ignoring case).
    static bool isGroupDeviceFound(const std::shared_ptr<omrelbind::Device>& parentDevice,
                                   const std::shared_ptr<const GroupDevicePropertyContainer>& group);
    // Whether the property has the key (ignoring case) and a value that is not empty.
    static bool isPropertyPresent(const std::shared_ptr<omrelbind::DeviceProperty>& property,
                                  const std::optional<std::string>& propertyKey);

private:
    void parseFile(const std::filesystem::path& file);
    static std::shared_ptr<const GroupDevicePropertyContainer> getGroupDeviceFilter(const pugi::xml_node& deviceElement);
    static std::vector<std::string> getFilteredDeviceProperties(const pugi::xml_node& deviceElement);

    std::filesystem::path deviceInfoFile;
    GroupArray filteredGroupDevicePropertyArray;
};

}  // namespace vntrinc
