#pragma once
// Writes a machine description in the fixture format (docs/machine-fixture.md), so a live
// enumeration can be kept, compared and read back by the fixture reader.

#include <string>

#include "MachineModel.h"

namespace vntr::live {

std::string writeFixture(const machine::MachineDescription& machine);

}  // namespace vntr::live
