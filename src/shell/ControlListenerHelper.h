#pragma once
// The hardware enumeration with progress: a modal progress shell whose line follows the engine's
// reports, a worker that enumerates, and a watcher that closes the shell once the worker has ended
// (well or not) and the shell has stood its minimum time.

#include <chrono>
#include <functional>
#include <string>

class QWidget;

namespace vntrinc {

class LinkLabel;
class Machine;
class PageType;

namespace ControlListenerHelper {

// The watcher's interval: also the least time the progress shell stands. Tests shorten it.
extern std::chrono::milliseconds SLEEP_TIMEOUT;

// UI thread. Returns before the enumeration ends (except for the KVO_RSS customer, which
// enumerates on this thread without progress). A failed enumeration shows a warning and its text
// in the status line, then the home page.
void guiEnumerateHardware(QWidget* shell, Machine& machine);

// One event filter on link: a press of any mouse button, or Return, keypad Enter or Space, runs
// action on the UI thread; the pointer is a hand over the link.
void setLinkAction(QWidget* link, std::function<void()> action);
// The link switches to pageType through showPageHelper.
void setShowPageListener(QWidget* link, const PageType& pageType);

// UI thread: adds the page when its type needs it and shows it; a failure gives its warning, then
// the home page.
void showPageHelper(const PageType& pageType);
// UI thread: switches behind a progress shell (a bar when showBar) that stands at least the
// watcher's interval; a failed switch closes the shell, warns, then goes home. Returns at once.
void showProgressDisplayPage(const PageType& pageType, bool showBar);
// The home page, unless it is the current one.
void showMainPage();

// The engine's time value as the status lines write it: shortest exact decimal with at least one
// digit after the point, exponent form below 0.001 and from 10^7 up ("1.0E-4").
std::string formatEnumTime(double value);

}  // namespace ControlListenerHelper
}  // namespace vntrinc
