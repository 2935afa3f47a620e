#pragma once
// The start of a test run: what Yes and No of the confirmation page do. Yes hands the scenario to
// the running page and shows it (for the system and motherboard scripts behind a progress window
// that stays at least a second); No goes back to the last device category page.

#include <chrono>
#include <functional>
#include <memory>

namespace vntrinc {

class AbstractTestConfirmationPage;
class Page;

namespace StartTestRun {
// Makes Yes and No of every confirmation page act as above. The desktop installs it at start-up.
void install();
// UI thread: the handler of a press of Yes (yes) or No.
void handle(AbstractTestConfirmationPage& page, bool yes);
// How often the progress window's closer looks at the current page.
extern std::chrono::milliseconds closerInterval;
// Registers the running page with the main window under its type. Tests put one in its place that
// refuses the page or loses it, which is how the start's failures are seen.
extern std::function<void(const std::shared_ptr<Page>&)> registerRunningPage;
}  // namespace StartTestRun

}  // namespace vntrinc
