#include "QELWindowMain.h"

#include <algorithm>
#include <iostream>

#include "cmdline/SorvexMCEngine.h"
#include "runtime/Installation.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/ProcessExit.h"
#include "runtime/ReturnCodeEnums.h"
#include "runtime/Settings.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"
#include "snapshot/SysInfoSnapShot.h"
#ifdef VNTR_HAVE_SNAPSHOT_WINDOWS
#include "snapshot/windows/SnapshotWindows.h"
#endif

#ifdef VNTR_HAVE_DESKTOP
#include "Desktop.h"
#endif

namespace vntrinc::QELWindowMain {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.QELWindow")

#ifdef VNTR_HAVE_DESKTOP
[[noreturn]] void runUI() { Desktop::runUI(); }

[[noreturn]] void fatalUI(const std::string& message) { Desktop::handleFatal(message); }
#else
// A build without the Qt parts (the sanitizer builds) has no desktop: it ends as without a display.
[[noreturn]] void runUI() {
    LOG().info("Starting the Vantrel desktop interface.");
    LOG().error("This build has no desktop interface.");
    std::cerr << "This build has no desktop interface." << std::endl;
    ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR);
}

[[noreturn]] void fatalUI(const std::string&) { ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR); }
#endif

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
        if (isContainSwitch(args, "-s")) {
            LOG().info("Command Switch Found.");
            SorvexMCEngine::main(args);
        }
        if (isContainSwitch(args, "-r")) {
            LOG().info("Command Switch Found.");
#ifdef VNTR_HAVE_SNAPSHOT_WINDOWS
            // Without the Qt parts (the sanitizer builds) the snapshot's headless answers apply.
            installSnapshotWindows();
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
    // Run as root, an installation others could change is refused before anything of it is read.
    vntrinc::Installation::refuseUntrusted();
    std::vector<std::string> args(argv + 1, argv + argc);
    // Start-up definitions come first: the logging settings are read before anything else.
    vntrinc::QELWindowMain::main(vntrinc::Settings::applyStartupDefinitions(args));
}
