#include "ModuleMain.h"

#include <iostream>
#include <memory>

#include "base/WindowEnvironment.h"

namespace vntmodule {

int moduleMain(int argc, char** argv, const ModuleProgram& program) {
    // Before anything starts a thread or loads a library (the 3D layer's GL): run as root, the
    // module keeps only the variables root keeps, whoever started it.
    if (const std::string why = vntr::base::startWithProgramEnvironment(argv); !why.empty()) {
        std::cerr << "The module cannot start: " << why << std::endl;
        return kuvo5::TestResult::EXITEDABNORMALLY().value();
    }
    std::unique_ptr<vnt::Logger::TraceLogger> trace;
    try {
        kuvo5::DiagModule::setCmdLineArgs(argc, argv);
        if (program.traceLogger)
            trace = std::make_unique<vnt::Logger::TraceLogger>(kuvo5::DiagModule::getStaticLogger(program.traceLogger),
                                                               "main", __FILE__, __LINE__);
        kuvo5::DiagModule::setVersion(5, 0, "20050923a");
        kuvo5::DiagModule::setModuleInitCallback(program.initialize);
        if (program.beforeStart) program.beforeStart();
        return kuvo5::DiagModule::start();
    } catch (const vnt::Exception& e) {
        vnt::cerr << "exception caught: " << e.getMessage();
        vnt::cerr << "\n";
        return kuvo5::TestResult::EXITEDABNORMALLY().value();
    } catch (...) {
        std::cerr << "exception: (...) caught." << std::flush;
        return kuvo5::TestResult::EXITEDABNORMALLY().value();
    }
}

}  // namespace vntmodule
