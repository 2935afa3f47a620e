#pragma once
// The hardware enumeration with progress: a modal progress shell whose line follows the engine's
// reports, a worker that enumerates, and a watcher that closes the shell once the worker has ended
// (well or not) and the shell has stood its minimum time.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace vntrinc {

class CursorManager;
class IScriptType;
class ITestMessageEvent;
class Page;
class LinkLabel;
class Machine;
class PageType;
namespace omrelbind {
class Device;
}

namespace ControlListenerHelper {

// The least time the enumeration's progress shell stands. Tests shorten it. (The shell of a page
// that collects information closes as soon as the page is shown.)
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

// A placeholder for a feature that does not exist: a press of Return, keypad Enter or Space, or the
// release of a mouse button on control warns that it is not implemented; the pointer is a hand over
// it. NullPointerException naming "control".
void setNotImplementedListeners(QWidget* control);
// The warning itself, over control's window.
void showNotImplementedWarning(QWidget* control);

// UI thread: adds the page when its type needs it and shows it; a failure gives its warning, then
// the home page.
void showPageHelper(const PageType& pageType);
// UI thread: switches behind a progress shell (a bar when showBar) that stands at least the
// watcher's interval; a failed switch closes the shell, warns, then goes home. Returns at once.
void showProgressDisplayPage(const PageType& pageType, bool showBar);
// The home page, unless it is the current one.
void showMainPage();

// The link opens the confirmation page for the scenario: the page is re-targeted, registered and
// shown; a file scenario's earlier run is cleared first. A file that cannot be loaded gives one
// warning and the home page, and nothing else. NullPointerException naming "guiControl",
// "scriptType" or "cursor" (nothing attached).
void createTestConfirmationListener(QWidget* guiControl, std::shared_ptr<IScriptType> scriptType,
                                    const CursorManager* cursor);
// Lets the test scenarios warn about a script file that cannot be loaded and go home: the warning
// runs on the UI thread (syncExec from a worker).
void installScenarioShell();
// What the link does (UI thread).
void testConfirmationImplementation(QWidget* control, const std::shared_ptr<IScriptType>& scriptType);

// The link opens the device's information popup; the popup closes when the link goes away.
void createDeviceInformationListener(QWidget* control, std::shared_ptr<omrelbind::Device> device,
                                     const CursorManager* cursor);
// Opens a new application-modal popup over the main window and returns it without waiting.
QWidget* displayDeviceInformationGUI(QWidget* control, const std::shared_ptr<omrelbind::Device>& device);

// The link starts the tool's program with its arguments (commandLine[0] is the program), never
// through a shell; a failed start is logged only. NullPointerException naming "command" for an
// empty command line.
void setToolListener(QWidget* control, const std::vector<std::string>& commandLine);
// The Help link: the help window on the language's help file (English as the fallback).
void setHelpListener(QWidget* control);
// Opens (or raises) the help window; none when no help file exists. Returns the window.
QWidget* openCompiledHelp();
// The Help and Support Center exists only on Windows: logs that its files cannot be found.
void setHelpAndSupportListener(QWidget* control, const std::string& searchString);
void execHelpAndSupport(const std::string& searchString);

// The link opens the event-log window for the events on the link's window and moves the focus
// into it: a press of any mouse button, or Return, keypad Enter or Space; a hand over the link.
void setLogLinkListener(QWidget* control, const std::vector<std::shared_ptr<ITestMessageEvent>>& eventArray);
void openEventLogWindow(QWidget* control, const std::vector<std::shared_ptr<ITestMessageEvent>>& eventArray);
// The link shows page in a resizable application-modal popup over its window. NullPointerException
// naming "control", "cursor" or "page" (nothing attached).
void showAboutPage(QWidget* control, const CursorManager* cursor, std::shared_ptr<Page> page);
// Opens the popup (800 x 350, centred on shell, titled with "title") and returns it without
// waiting. NullPointerException naming "shell" or "page".
QWidget* displayAboutPagePopUp(QWidget* shell, const std::shared_ptr<Page>& page);

// The engine's time value as the status lines write it: shortest exact decimal with at least one
// digit after the point, exponent form below 0.001 and from 10^7 up ("1.0E-4").
std::string formatEnumTime(double value);

}  // namespace ControlListenerHelper
}  // namespace vntrinc
