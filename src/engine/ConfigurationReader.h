#pragma once
// Reader of the system-information engine's configuration bundle "Configuration/pelgra": the
// engine's libraries, the image of each device type and the profile filter's name. The bundle is
// loaded once, at the first use of the class; a missing bundle or key is answered with a default.

#include <memory>
#include <string>
#include <vector>

namespace vntrinc {

namespace pelgrabind {
class DeviceCapability;
}

class ConfigurationReader {
public:
    ConfigurationReader() = default;

    // The bundle's base name: "Configuration", the path separator, "pelgra".
    static const std::string CONFIGURATION_PATH;

    // The "@"-separated names of "librariesToLoad", in load order, empty pieces dropped; an empty
    // list with an error line when the key is missing.
    static std::vector<std::string> getPelgraLibraries();
    // The image of a device type (key: the type's text + "_IMAGE"), "workstation-computer.jpg"
    // when the key is missing; "" for no type, the NIL type or a type without text.
    static std::string getImageNameFromDeviceType(const std::shared_ptr<pelgrabind::DeviceCapability>& type);
    // "SysInfoProfiler.profileFilterName", or "" when it is missing.
    static std::string getProfileFilter();
};

}  // namespace vntrinc
