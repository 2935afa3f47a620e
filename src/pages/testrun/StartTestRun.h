#pragma once
// The start of a test run: what Yes and No of the confirmation page do. Yes hands the scenario to
// the running page and shows it (for the system and motherboard scripts behind a progress window
// that stays at least a second); No goes back to the last device category page.

#include <chrono>

namespace vntrinc {

class AbstractTestConfirmationPage;

namespace StartTestRun {
// Makes Yes and No of every confirmation page act as above. The desktop installs it at start-up.
void install();
// UI thread: the handler of a press of Yes (yes) or No.
void handle(AbstractTestConfirmationPage& page, bool yes);
// How often the progress window's closer looks at the current page.
extern std::chrono::milliseconds closerInterval;
}  // namespace StartTestRun

}  // namespace vntrinc
