#pragma once
// The skeleton every test-module program's main follows: first the environment (run as root, only
// what root keeps, base/WindowEnvironment.h), then hand the command line to the test-module
// API, set the version, register the initialisation callback and serve the engine; an exception
// that escapes ends the program with EXITEDABNORMALLY.

#include "kuvo5/Kuvo5.h"

namespace vntmodule {

struct ModuleProgram {
    void (*initialize)() = nullptr;
    // DVD-RAM module: a trace scope "main" on this logger for the whole of main.
    const char* traceLogger = nullptr;
    // Runs after the callback is registered and before the API starts (the drive library's set-up).
    void (*beforeStart)() = nullptr;
};

int moduleMain(int argc, char** argv, const ModuleProgram& program);

}  // namespace vntmodule
