#pragma once
// A registry operation failed: the store could not be read or written, or it was refused.

#include "Exceptions.h"

namespace vntrinc {

VNTR_DECLARE_EXCEPTION(WindowsRegistryException, RuntimeException)

}  // namespace vntrinc
