// snaplaunch: starts the snapshot program of the registered installation and ends with its code.

#include <exception>
#include <iostream>

#include "ErrorDialog.h"
#include "SnapshotLauncher.h"
#include "base/WindowEnvironment.h"
#include "runtime/ProcessExit.h"
#include "runtime/Settings.h"

int main(int argc, char** argv) {
    // Before any thread and before anything is loaded: its error dialog is a window, and the program
    // it starts inherits this environment.
    if (const std::string why = vntr::base::startWithProgramEnvironment(argv); !why.empty()) {
        std::cerr << "The snapshot program cannot be started: " << why << std::endl;
        return vntrinc::snaplaunch::START_FAILED;
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    int code = vntrinc::snaplaunch::START_FAILED;
    try {
        // Start-up definitions set the launcher's settings and still go on to the started program,
        // so that it reads the same store.
        vntrinc::Settings::applyStartupDefinitions(args);
        code = vntrinc::snaplaunch::LaunchSnapshot(args);
    } catch (const std::exception& e) {
        std::cerr << "The snapshot program cannot be started: " << e.what() << std::endl;
        vntrinc::snaplaunch::noteError(std::string("The snapshot program cannot be started: ") + e.what());
    }
    vntrinc::snaplaunch::showErrors(vntrinc::snaplaunch::takeErrors());
    vntrinc::ProcessExit::exit(code);
}
