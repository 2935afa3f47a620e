/*
 * Forwards both system queries to the system library unchanged.
 */
#include "VntSystem.h"

#include "syslib/SystemLibrary.h"

namespace vntrinc {

bool VntSystem::userIsAdministrator() { return syslib::VntSystem_userIsAdministrator(); }
bool VntSystem::osIsInSafeMode() { return syslib::VntSystem_osIsInSafeMode(); }

}  // namespace vntrinc
