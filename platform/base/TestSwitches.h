#pragma once
// Variables of the environment that exist for the tests: they move the state folder or put the
// engine on a manual clock. Run as root, the installed program must not be
// steered by whoever sets its environment, so there they are honoured only inside a build's tree:
// the build writes the marker file below into its installation tree and into the build folder
// (`cmake --install` never installs it), and root honours the switches only when the marker sits in
// the folder of the running executable or in a folder above it, and root alone can change it along
// its whole path. A user other than root is steered by nothing but their own choices: for them the
// switches are always honoured.

#include <filesystem>

namespace vntr::base {

inline constexpr const char* TEST_BUILD_MARKER = "vntr-test-build";

// The switches, for the documentation and for a note when they are ignored.
inline constexpr const char* TEST_SWITCHES[] = {"VNTR_STATE_FOLDER", "VNTR_ENGINE_DELAYS"};

// Whether the switches are honoured in this process (decided once, from the executable's folder).
bool testSwitchesHonoured();
// The rule itself: for root, whether `executableFolder` or a folder above it holds a marker that
// root alone can change.
bool testSwitchesHonouredFor(bool root, const std::filesystem::path& executableFolder);

// The variable's value when the switches are honoured and it is set; else null.
const char* testSwitch(const char* name);

}  // namespace vntr::base
