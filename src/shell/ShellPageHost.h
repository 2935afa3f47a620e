#pragma once
// The main window as the host of the pages: installs the shell's PageHost, which hands the pages'
// calls to QELWindow and ControlListenerHelper.

namespace vntrinc::ShellPageHost {

// Any thread, any number of times.
void install();

}  // namespace vntrinc::ShellPageHost
