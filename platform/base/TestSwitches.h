#pragma once
// Variables of the environment that exist for the tests: they move the state folder, put the
// engine on a manual clock or shorten the time the display's opening may take. Run as root, the installed program must not be
// steered by whoever sets its environment, so there they are honoured only inside a build's tree:
// the build writes the marker file below into its installation tree and into the build folder
// (`cmake --install` never installs it), and root honours the switches only when the marker sits in
// the folder of the running executable or in a folder above it, found without following a link, a
// regular file of root's with one name that only root can write, and no folder from "/" down to it
// is one that others can write, sticky or not. A user other than root is steered by nothing but
// their own choices: for them the switches are always honoured.

#include <filesystem>

namespace vntr::base {

inline constexpr const char* TEST_BUILD_MARKER = "vntr-test-build";

// The switches, for the documentation and for a note when they are ignored.
inline constexpr const char* TEST_SWITCHES[] = {"VNTR_STATE_FOLDER", "VNTR_ENGINE_DELAYS", "VNTR_DISPLAY_SECONDS"};

// Whether the switches are honoured in this process (decided once, from the executable's folder).
bool testSwitchesHonoured();
// The rule itself: for root, whether `executableFolder` or a folder above it holds a marker that
// root alone can change (the nearest one decides).
bool testSwitchesHonouredFor(bool root, const std::filesystem::path& executableFolder);

// The variable's value when the switches are honoured and it is set; else null. The only reader of
// the switches in the environment (scripts/check-switches.py keeps it so).
const char* testSwitch(const char* name);
// Whether the variable is set but not honoured: for a note saying so, without its value.
bool testSwitchIgnored(const char* name);

}  // namespace vntr::base
