#pragma once
// For tests of checkTreeOwnedBy only: a function called with each folder's path after the folder
// has been examined and before it is opened, where a test changes the tree as an attacker would.

#include <string>

namespace vntr::base {

// nullptr: none (the default).
void setTreeWalkHook(void (*hook)(const std::string& folder));

}  // namespace vntr::base
