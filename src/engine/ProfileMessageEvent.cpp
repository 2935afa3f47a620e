/*
 * Builds a profiling progress event from an optional text, rejecting an absent text before the
 * member is initialized.
 */
#include "ProfileMessageEvent.h"

#include "runtime/NullChecker.h"

namespace vntrinc {

namespace {
// Runs inside the member initializer, so the check comes before the dereference; an empty string
// passes.
const std::string& checked(const std::optional<std::string>& profileMessage) {
    NullChecker::check("profileMessage", profileMessage);
    return *profileMessage;
}
}  // namespace

ProfileMessageEvent::ProfileMessageEvent(const std::optional<std::string>& profileMessage)
    : message(checked(profileMessage)) {}

}  // namespace vntrinc
