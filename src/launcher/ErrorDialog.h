#pragma once
// The launcher's errors for a user who started it from a desktop menu: besides standard error and
// the program log, they are shown in a dialog where a display is available. The dialog lives in a
// library of its own beside the launcher (libvntrlaunchdialog.so), loaded only then, in a child
// process, so that neither the toolkit nor its failure to reach a display can touch the launcher.

#include <map>
#include <string>
#include <vector>

namespace vntrinc::snaplaunch {

inline constexpr const char* DIALOG_LIBRARY = "libvntrlaunchdialog.so";

// Keeps an error line for the dialog.
void noteError(const std::string& line);
// The lines kept so far, in order, and forgets them.
std::vector<std::string> takeErrors();

// Whether a dialog can reach the user: an X or Wayland display is named, and no platform that shows
// nothing (offscreen, minimal) is chosen.
bool displayAvailable(const std::map<std::string, std::string>& environment);
// The same from the process's environment.
bool displayAvailable();

// The dialog library in `folder`, or "" and the reason in `why` when it is missing or, for the
// caller, not trusted (run as root: root's alone along its whole path).
std::string dialogLibrary(const std::string& folder, std::string& why);

// Shows the lines in one dialog when a display is available; says why not in the log otherwise,
// also when the dialog's child finds that the display cannot be opened. Returns when the dialog
// has been closed.
void showErrors(const std::vector<std::string>& lines);

}  // namespace vntrinc::snaplaunch
