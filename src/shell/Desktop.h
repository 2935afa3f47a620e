#pragma once
// The desktop program's start-up and its last resort. Built only with the Qt parts.

#include <string>

namespace vntrinc::Desktop {

// The graphical start-up: settings, display, engine agent, language, the start-up checks, the
// customer's prompt, the main window and its event loop. Ends the process.
[[noreturn]] void runUI();

// The entry's catch-all: an error dialog, then the shutdown without question with UNKNOWN_ERROR;
// events are processed here until the final step has ended the process.
[[noreturn]] void handleFatal(const std::string& message);

}  // namespace vntrinc::Desktop
