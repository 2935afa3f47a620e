#pragma once
// The properties of a device as a module program is handed them with a run.

#include <cstdint>
#include <string>
#include <vector>

#include "MachineModel.h"

namespace vntr::omrel {

struct ModuleProperties {
    std::vector<machine::PropertyDescription> properties;
    // Not 0: the run ends with this result before the module is asked, `why` its ERR event.
    int32_t result = 0;
    std::string why;
};

// The device's properties; on a captured tree ("live:<folder>") each that names a node of the
// machine (live::namesNode) names the tree's own entry instead (live::nodeIn), so a module never
// opens a node of the machine the program runs on for the captured one. A node the tree lacks ends
// the run NODEVICE; a tree root refuses (as for the built-in tests) INTERNALERROR.
ModuleProperties modulePropertiesOf(const machine::DeviceDescription& device);

}  // namespace vntr::omrel
