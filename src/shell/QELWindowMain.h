#pragma once
// The program entry of vntr5qelw32: the switch search and the hand-over to a mode. "-s" runs the
// headless script mode, "-r" the snapshot tool, "-p" the desktop program for the "ux" variant, and
// no switch the desktop program. The switches are looked for in that order, ignoring letter case,
// anywhere among the arguments; the first one found decides.

#include <string>
#include <vector>

namespace vntrinc::QELWindowMain {

// The arguments after the start-up definitions. Never returns: every mode ends the process.
[[noreturn]] void main(const std::vector<std::string>& args);

// Whether an argument equals the switch, ignoring letter case; logs the search. False for an
// empty switch.
bool isContainSwitch(const std::vector<std::string>& args, const std::string& switchText);

}  // namespace vntrinc::QELWindowMain
