#pragma once
// Reader of the system information file "Configuration/sysinfo.xml" of the installation: the
// sections of the system information page, each with an image and device-type filters, and the
// walk of the engine's device tree that finds the devices and properties each filter shows.
//
//   <sysinfo>
//     <section title="SysInfoSection.memory" image="memory.jpg">   title: a localisation key
//       <device deviceType="Memory">                  only the first <device> of a section counts;
//         <property key="TotalSize" value="true"/>    its type is searched for in the capability
//         <device deviceType="MemoryChip">            text (case-sensitive); nested elements are
//           <property key="Size" value="true"/>       further filters of the section, not children
//         </device>
//       </device>
//     </section>
//   </sysinfo>

#include <memory>
#include <string>
#include <vector>

#include "SysInfoTypes.h"

namespace pugi {
class xml_node;
}

namespace vntrinc {

class SysInfoParser {
public:
    using PropertyArray = SysInfoDeviceContainer::PropertyArray;

    // The shared parser, made (reading the file) when there is none yet. A missing file raises
    // FileNotFoundException ("Exception.fileMissing" text and the path), an unreadable or
    // ill-formed one IOException; no parser is kept then and the next call tries again.
    static SysInfoParser& getInstance();

    // A copy of the sections, in document order.
    std::vector<SysInfoSection> getSysInfoSections() const { return sysInfoSectionList; }

    // The devices of every filter of the section, filter by filter, from the device down.
    std::vector<SysInfoDeviceContainer> getFilterDeviceProperties(const std::shared_ptr<omrelbind::Device>& parentDevice,
                                                                  const SysInfoSection& section) const;
    // The device and every device below it (depth first) that shows a property of the filter.
    std::vector<SysInfoDeviceContainer> getDevicePropertiesFromDeviceTree(const std::shared_ptr<omrelbind::Device>& parentDevice,
                                                                          const DeviceTypePropertyFilter& filter) const;
    // The shown properties of one device, in key order; the device must be enumerated.
    PropertyArray getFilteredProperties(const std::shared_ptr<omrelbind::Device>& parentDevice,
                                        const DeviceTypePropertyFilter& filter) const;
    // The first property of the key (ignoring case), or none.
    static std::shared_ptr<omrelbind::DeviceProperty> getDevicePropertyFromKey(const PropertyArray& deviceProperties,
                                                                               const std::string& propertyKey);

    static constexpr const char* DEFAULT_IMAGE = "sphere.jpg";

private:
    SysInfoParser();
    std::vector<DeviceTypePropertyFilter> getDeviceTypePropertyFilterArray(const pugi::xml_node& deviceElement) const;

    std::vector<SysInfoSection> sysInfoSectionList;
};

}  // namespace vntrinc
