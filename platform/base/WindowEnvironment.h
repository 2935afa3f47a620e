#pragma once
// The variables by which a window system (Qt, and what it loads: platform, style and theme plugins,
// input methods, GTK and GLib modules, fontconfig, the GL, EGL and Vulkan drivers, X's locale and
// compose data) takes code, plugins or their configuration from somewhere the user names. Run as
// root, the program must load only the installation's and the system's, so they are removed from
// the environment before anything of a window system loads (and before any thread starts, as
// changing the environment is not safe beside a reader). Kept: the display (DISPLAY, XAUTHORITY,
// WAYLAND_DISPLAY), QT_QPA_PLATFORM cut to a platform name, and the language variables. The list is
// in docs/desktop.md.

#include <string>
#include <string_view>
#include <vector>

namespace vntr::base {

// Whether a variable of this name is removed.
bool windowSystemOverride(std::string_view name);

// QT_QPA_PLATFORM's value as kept: the platform's name (or a list of names, "wayland;xcb") without
// its options; "" when it is not a plain name, and the variable then goes too.
std::string platformNameOnly(std::string_view value);

// Removes the variables from this process's environment and cuts QT_QPA_PLATFORM; the names removed
// (or cut), in the environment's order. Also kept for the log (removedWindowSystemOverrides).
std::vector<std::string> dropWindowSystemOverrides();
const std::vector<std::string>& removedWindowSystemOverrides();

}  // namespace vntr::base
