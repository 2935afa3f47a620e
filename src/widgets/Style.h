#pragma once
// Style bits of the widget toolkit the program was designed for, as the callers name them, and the
// mapping of shell styles to Qt's window flags and modality.

class QWidget;

namespace vntrinc::Style {

inline constexpr int NONE = 0;
inline constexpr int BAR = 0x1;
inline constexpr int INDETERMINATE = 0x2;
inline constexpr int SINGLE = 0x4;
inline constexpr int PUSH = 0x8;
inline constexpr int RADIO = 0x10;
inline constexpr int CHECK = 0x20;
inline constexpr int WRAP = 0x40;
inline constexpr int H_SCROLL = 0x100;
inline constexpr int V_SCROLL = 0x200;
inline constexpr int HORIZONTAL = 0x100;
inline constexpr int VERTICAL = 0x200;
inline constexpr int BORDER = 0x800;
inline constexpr int LEFT = 0x4000;
inline constexpr int RIGHT = 0x20000;
inline constexpr int CENTER = 0x1000000;
inline constexpr int READ_ONLY = 0x8;
inline constexpr int MULTI = 0x2;
inline constexpr int FULL_SELECTION = 0x10000;

// Shells.
inline constexpr int CLOSE = 0x40;
inline constexpr int TITLE = 0x20;
inline constexpr int MIN = 0x80;
inline constexpr int MAX = 0x400;
inline constexpr int RESIZE = 0x10;
inline constexpr int PRIMARY_MODAL = 0x8000;
inline constexpr int APPLICATION_MODAL = 0x10000;
inline constexpr int SYSTEM_MODAL = 0x20000;
inline constexpr int SHELL_TRIM = CLOSE | TITLE | MIN | MAX | RESIZE;  // 0x4F0
inline constexpr int DIALOG_TRIM = TITLE | CLOSE | BORDER;             // 0x860
// The message dialogs (0x10860) and the progress shell (0x10821).
inline constexpr int MESSAGE_DIALOG = APPLICATION_MODAL | DIALOG_TRIM;
inline constexpr int PROGRESS_SHELL = APPLICATION_MODAL | BORDER | TITLE | BAR;

// Gives a top-level widget the window flags and modality of a shell style: a title bar only with
// TITLE, each title-bar button only with its bit, a fixed size without RESIZE.
void applyShellStyle(QWidget* shell, int style);

}  // namespace vntrinc::Style
