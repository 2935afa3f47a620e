#include "QELWindowMain.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>

#include "base/TestSwitches.h"
#include "base/WindowEnvironment.h"
#include "cmdline/SorvexMCEngine.h"
#include "runtime/Exceptions.h"
#include "runtime/Installation.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/ProcessExit.h"
#include "runtime/ReturnCodeEnums.h"
#include "runtime/Settings.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"
#include "snapshot/SnapshotUi.h"
#include "snapshot/SysInfoSnapShot.h"
#include "WindowLibrary.h"

namespace vntrinc::QELWindowMain {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.QELWindow")

// The window library's entries; without them the window path ends as on any unexpected error.
const WindowLibrary::Entries& windows() {
    std::string why;
#ifdef VNTR_HAVE_WINDOW_LIBRARY
    if (const WindowLibrary::Entries* entries = WindowLibrary::load(why)) return *entries;
    const std::string message = "The desktop interface cannot be started: " + why + ".";
#else
    // A build without the Qt parts (the sanitizer builds) has no window library.
    const std::string message = "This build has no desktop interface.";
#endif
    LOG().error(message);
    std::cerr << message << std::endl;
    ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR);
}

[[noreturn]] void runUI() {
    windows().runUI();
    ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR);
}

[[noreturn]] void fatalUI(const std::string& message) {
    windows().handleFatal(message);
    ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR);
}

#ifdef VNTR_HAVE_WINDOW_LIBRARY
// The snapshot tool's dialogs and window run, from the window library when one is asked for: a
// silent run that shows nothing loads no window system. Without the library a dialog gets the
// headless answer and the window run fails.
class WindowSnapshotUi : public SnapshotUi {
public:
    int createErrorDialog(const std::string& title, const std::string& message,
                          const std::vector<std::string>& buttons) override {
        return ui().createErrorDialog(title, message, buttons);
    }
    void runGUIMode(SysInfoSnapShot& snapshot) override {
        SnapshotUi& shown = ui();
        if (&shown == &headless) throw LinkageError("The snapshot window cannot be shown: " + why + ".");
        shown.runGUIMode(snapshot);
    }

private:
    SnapshotUi& ui() {
        std::call_once(loaded, [this] {
            if (const WindowLibrary::Entries* entries = WindowLibrary::load(why)) windowUi = entries->snapshotUi();
            else LOG().error("The snapshot's windows cannot be shown: " + why + ".");
        });
        return windowUi ? *windowUi : headless;
    }

    std::once_flag loaded;
    std::string why;
    std::shared_ptr<SnapshotUi> windowUi;
    HeadlessSnapshotUi headless;
};
#endif

// Says what this copy does with each switch for tests that is set: honoured, refused for its value,
// or ignored (an installation run as root): whoever wonders why a variable changed nothing finds the
// reason here.
void logTestSwitches() {
    for (const char* name : vntr::base::TEST_SWITCHES) {
        const vntr::base::TestSwitchNote note = vntr::base::testSwitchNote(name);
        if (note.line.empty()) continue;
        if (note.honoured)
            LOG().info(note.line);
        else
            LOG().warn(note.line);
    }
}

}  // namespace

bool isContainSwitch(const std::vector<std::string>& args, const std::string& switchText) {
    if (Msg::isEmptyOrNull(switchText)) return false;
    LOG().info("Looking for command line switch: " + switchText);
    for (const auto& arg : args)
        if (StringUtil::equalsIgnoreCase(arg, switchText)) return true;
    return false;
}

void main(const std::vector<std::string>& args) {
    try {
        Msg::initialise();
        logTestSwitches();
        if (isContainSwitch(args, "-s")) {
            LOG().info("Command Switch Found.");
            SorvexMCEngine::main(args);
        }
        if (isContainSwitch(args, "-r")) {
            LOG().info("Command Switch Found.");
#ifdef VNTR_HAVE_WINDOW_LIBRARY
            // Without the Qt parts (the sanitizer builds) the snapshot's headless answers apply.
            SnapshotUi::set(std::make_shared<WindowSnapshotUi>());
#endif
            SysInfoSnapShot::main(args);
        }
        if (isContainSwitch(args, "-p")) {
            LOG().info("Command Switch Found.");
            Settings::set(VMArgumentsManager::CUSTOMER_VARIANT, "ux");
        }
        runUI();
    } catch (const std::exception& e) {
        LOG().error(std::string("****!!!FATAL Exception Caught!!!**** ") + describeException(e));
        std::cerr << describeException(e) << std::endl;
        // A front end waiting for this run's results must not find an earlier run's, and the
        // headless mode never opens a window, not even for its last error.
        if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return StringUtil::equalsIgnoreCase(a, "-s"); })) {
            SorvexMCEngine::reportStartupFailure(args, describeException(e));
            ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR);
        }
        fatalUI(e.what());
    }
}

}  // namespace vntrinc::QELWindowMain

int main(int argc, char** argv) {
    // Before any thread starts and before anything is loaded: run as root, the program keeps only the
    // variables it needs (and starts again without the others); Qt and what it loads take no plugin
    // or driver from where the environment points.
    if (const std::string why = vntr::base::startWithProgramEnvironment(argv); !why.empty()) {
        std::cerr << "Vantrel Diagnostics cannot start: " << why << "." << std::endl;
        vntrinc::ProcessExit::exit(vntrinc::ReturnCodeEnums::UNKNOWN_ERROR);
    }
    // Run as root, an installation others could change is refused before anything of it is read.
    vntrinc::Installation::refuseUntrusted();
    std::vector<std::string> args(argv + 1, argv + argc);
    // Start-up definitions come first: the logging settings are read before anything else.
    vntrinc::QELWindowMain::main(vntrinc::Settings::applyStartupDefinitions(args));
}
