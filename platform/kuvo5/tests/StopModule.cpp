// A module program for the API's own tests: "Loop" runs until the engine stops it, "Quick" says
// whether a stop stood for it when it began, "Ask" asks one box and waits for the answer.
#include <chrono>
#include <thread>

#include "kuvo5/Kuvo5.h"

using namespace kuvo5;

namespace {

const TestResult& loop(DiagDevice&) {
    while (!DiagModule::checkForStop()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return TestResult::USERABORTED();
}

const TestResult& quick(DiagDevice&) {
    return DiagModule::checkForStop() ? TestResult::USERABORTED() : TestResult::PASS();
}

const TestResult& ask(DiagDevice&) {
    DiagModule::createMessageBox(CONFIRM, "Go on?", "Question", OK, LF_QUESTION, nullptr, nullptr, nullptr, 0, 50, true);
    return TestResult::PASS();
}

struct Registration {
    Registration() {
        DiagModule::createTest("Loop", DeviceCapability("HardDrive"), loop);
        DiagModule::createTest("Quick", DeviceCapability("HardDrive"), quick);
        DiagModule::createTest("Ask", DeviceCapability("HardDrive"), ask);
    }
} registration;

}  // namespace

int main(int argc, char** argv) {
    DiagModule::setCmdLineArgs(argc, argv);
    return DiagModule::start();
}
