#pragma once
// A top-level window as the window system holds it, which may differ from what Qt believes: Qt
// records a state it asked for at once, and the window manager may act on it later, differently, or
// not at all. UI thread.

class QWidget;

namespace vntrinc::WindowSystem {

enum class Shown {
    Yes,      // mapped (viewable) and, where a window manager keeps WM_STATE, in its normal state
    No,       // unmapped, or iconic
    Unknown,  // not on X (offscreen, Wayland) or no native window yet: only Qt's belief is there
};

Shown shown(const QWidget* window);

// Asks the window system to show the window again: the normal state asked of the window manager for
// the window itself (WM_CHANGE_STATE), a map request (which a window manager takes as a request to
// deiconify it, and which maps the window where there is none) and the window manager's activation.
// False when not on X: the caller asks through Qt.
bool askShown(const QWidget* window);

}  // namespace vntrinc::WindowSystem
