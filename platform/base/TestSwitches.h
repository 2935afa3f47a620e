#pragma once
// Variables of the environment that exist for the tests: they move the state folder, put the
// engine on a manual clock or set the time the display's opening may take. Run as root, the
// installed program must not be steered by whoever sets its environment, so there they are
// honoured only inside a build's tree:
// the build writes the marker file below into its installation tree and into the build folder
// (`cmake --install` never installs it), and root honours the switches only when the marker sits in
// the folder of the running executable or in a folder above it, found without following a link, a
// regular file of root's with one name that only root can write, and no folder from "/" down to it
// is one that others can write, sticky or not. A user other than root is steered by nothing but
// their own choices: for them the switches are always honoured.

#include <filesystem>
#include <string>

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
// What each switch's value does, decided here alone: its user and the log's line (testSwitchNote)
// both call these with testSwitch()'s value, so that the two cannot disagree. Null: not set.
// VNTR_STATE_FOLDER: the folder when the value is an absolute path, else null (the default one).
const char* stateFolderFrom(const char* value);
// VNTR_ENGINE_DELAYS: whether the engine runs on its manual clock: "skip" only.
bool engineDelaysSkippedBy(const char* value);
// VNTR_DISPLAY_SECONDS: the bound over the display's opening, a whole number of seconds from 1 to
// 600; 0 for any other value (the program's own bound).
int displaySecondsFrom(const char* value);

// The log's line for a switch that is set ("" when it is not): honoured and what it does, refused
// (why, and what is used instead), or ignored (run as root outside a build's tree). The value is
// quoted as the log quotes outside text.
struct TestSwitchNote {
    bool honoured = false;
    std::string line;
};
TestSwitchNote testSwitchNote(const char* name);

}  // namespace vntr::base
