/*
 * Defines the two run-mode constants, each holding its own name.
 */
#include "TestRunMode.h"

namespace vntrinc {

const TestRunMode TestRunMode::DEVICE_RUNMODE("DEVICE_RUNMODE");
const TestRunMode TestRunMode::TEST_SCRIPT_RUNMODE("TEST_SCRIPT_RUNMODE");

}  // namespace vntrinc
