#pragma once
// Whether the display Qt's platform will use can be opened, asked before a QApplication is made: Qt
// ends the process with abort() when its platform plugin is missing or cannot connect. Qt Core, the X
// client library and the platform's bounded file reader only, so that the launcher's error dialog
// uses it too.

#include <QtGlobal>

#include <chrono>
#include <string>

namespace vntrinc::Ui {

// Why the display cannot be opened, "" when it can. Qt tries the platforms QT_QPA_PLATFORM lists in
// their order (without it: Wayland when WAYLAND_DISPLAY is set or the session is Wayland's, then X);
// it is enough that one of them opens. X: a connection to the display DISPLAY names, its host's name
// looked up, taken and set up within the display clock below (or, with none running, within the
// time it would have), with the cookie of the authority file (XAUTHORITY, else ~/.Xauthority),
// which is read only when it is a plain file, not a link, of at most 1 MiB. Wayland: Qt's Wayland
// platform plugin and a listener at the socket WAYLAND_DISPLAY names. A platform that needs no
// display (offscreen, minimal, ...) or one this does not know opens. The text names the display,
// e.g. `the X display ":5" cannot be opened`, and says what was not set (`DISPLAY is not set`).
//
// An X connection that opened is held until releaseDisplayProbe(): a server that resets when its last
// client leaves would otherwise reset between it and Qt's own, and refuse Qt. While it is held, a
// probe of the same display answers from it (a caller's probe, then the application's own). A display
// that did not answer in time gives the same answer again without being asked.
std::string whyDisplayCannotOpen();
void releaseDisplayProbe();

// One clock over the whole opening of the display: from the first look at DISPLAY or
// WAYLAND_DISPLAY, through the host's name lookup and the probe, to Qt's own connection, which waits
// without a limit on a server that answered the probe and stalls later (or on a Wayland socket that
// accepts and never answers). The bound is displayOpeningTime(): 90 seconds, three times the slowest
// opening of a fresh X server measured on a busy machine; a build's tree may set it for its tests
// (VNTR_DISPLAY_SECONDS, read and honoured as base/TestSwitches.h says).
std::chrono::seconds displayOpeningTime();

// Starts the clock (a call while it runs leaves it as it is). Should it run out before
// stopDisplayClock(), `late` is called on a thread of its own with why, e.g. `the X display ":5"
// cannot be opened: it did not answer within 90 seconds`: the thread that opens may be held inside
// Qt, so `late` must end the process (safely from another thread) and not return.
using LateEnd = void (*)(const std::string& why);
void startDisplayClock(LateEnd late);
// Qt's platform is up, or the opening was given up: the clock stops. A probe that gives a reason
// stops it too, as the caller gives up with that reason. When it has already run out, this waits for
// `late` to end the process, so that one end alone speaks.
void stopDisplayClock();

// The display the first platform Qt tries would use, for a line: `the X display ":5"`, or, when
// the value is not short printable text, `the X display that DISPLAY names`.
std::string namedDisplay();

// While it lives, a fatal message of Qt (its platform failing to start) goes to `end`, which must
// not return, instead of ending in abort(); every other message goes on as before. One at a time.
class QtFatalRedirect {
public:
    using End = void (*)(const std::string& qtText);
    explicit QtFatalRedirect(End end);
    ~QtFatalRedirect();
    QtFatalRedirect(const QtFatalRedirect&) = delete;
    QtFatalRedirect& operator=(const QtFatalRedirect&) = delete;

private:
    QtMessageHandler previous;
};

}  // namespace vntrinc::Ui
