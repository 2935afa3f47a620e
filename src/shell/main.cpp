// Process entry of vntr5qelw32.

#include <iostream>
#include <string>
#include <vector>

#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/ProcessExit.h"
#include "runtime/ReturnCodeEnums.h"
#include "runtime/Settings.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntrCategory.h"

namespace {
VNTR_CLASS_LOGGER("com.vntrinc.qel.QELWindow")
}

int main(int argc, char** argv) {
    using namespace vntrinc;
    // The vector starts at argv + 1, so the program path is not among the arguments the settings
    // read.
    std::vector<std::string> args(argv + 1, argv + argc);
    // Start-up definitions come first: the logging settings are read before anything else.
    args = Settings::applyStartupDefinitions(args);
    // Taken before the try so that the catch below can still log with it.
    Logger& log = LOG();
    try {
        Msg::initialise();
        log.info("vntr5qelw32 started, customer " + VMArgumentsManager::getCustomer().getName() + ", language " +
                 Msg::getLanguage());
        std::cout << Msg::getString("title") << ": the desktop interface is not available in this build." << std::endl;
        ProcessExit::exit(ReturnCodeEnums::NORMAL_EXIT);
    } catch (const std::exception& e) {
        // The failure is written twice, to the log and to standard error, so it shows even where
        // the log is not read.
        log.error(std::string("****!!!FATAL Exception Caught!!!**** ") + describeException(e));
        std::cerr << describeException(e) << std::endl;
        // Any exception derived from std::exception ends here with UNKNOWN_ERROR, whatever its
        // type.
        ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR);
    }
}
