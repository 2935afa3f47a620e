/*
 * Defines the exit-code constants as distinct objects with values from 0 down to -11. Copying is
 * deleted and == compares addresses, so callers pass the constants by reference and compare them
 * as objects.
 */
#include "ReturnCodeEnums.h"

namespace vntrinc {

// constinit: usable from any static initialiser without order problems.
constinit const ReturnCodeEnums ReturnCodeEnums::NORMAL_EXIT{0};
// == ignores the value, so two constants given the same number would still be unequal here, yet a
// parent process could not tell them apart.
constinit const ReturnCodeEnums ReturnCodeEnums::NOT_ADMINISTRATOR{-1};
constinit const ReturnCodeEnums ReturnCodeEnums::ALREADY_RUNNING{-2};
constinit const ReturnCodeEnums ReturnCodeEnums::UNAUTHORIZED{-3};
constinit const ReturnCodeEnums ReturnCodeEnums::UNSUPPORTED_OS{-4};
constinit const ReturnCodeEnums ReturnCodeEnums::BAD_ARGS{-5};
constinit const ReturnCodeEnums ReturnCodeEnums::LINK_ERROR{-6};
constinit const ReturnCodeEnums ReturnCodeEnums::ENGINE_FAILED{-7};
constinit const ReturnCodeEnums ReturnCodeEnums::INVALID_FILE{-8};
constinit const ReturnCodeEnums ReturnCodeEnums::NO_DIAGNOSTIC_TESTS{-9};
constinit const ReturnCodeEnums ReturnCodeEnums::SAFE_MODE{-10};
constinit const ReturnCodeEnums ReturnCodeEnums::UNKNOWN_ERROR{-11};

}  // namespace vntrinc
