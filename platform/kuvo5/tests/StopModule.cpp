// A module program for the API's own tests: "Loop" runs until the engine stops it, "Quick" says
// whether a stop stood for it when it began, "Ask" asks one box and waits for the answer, "Report"
// sends every kind of report and leaves a helper thread that reports once a stop came.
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

bool withdraw(DiagDevice&, void*) { return true; }

const TestResult& report(DiagDevice&) {
    DiagModule::percentDone(10);
    DiagModule::progress(DiagModule::createLocalizedString("reading"));
    DiagModule::informative(DiagModule::createEvent("seen"), __FILE__, __LINE__);
    DiagModule::createMessageBox(CONFIRM, "Insert a disc", "Drive", OK, LF_INFO, nullptr, withdraw, nullptr, 0, 10, true);
    // A helper that outlives the test's function, as a careless test's progress thread does.
    std::thread([] {
        while (!DiagModule::checkForStop()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        DiagModule::percentDone(77);
    }).detach();
    return TestResult::PASS();
}

struct Registration {
    Registration() {
        DiagModule::createTest("Loop", DeviceCapability("HardDrive"), loop);
        DiagModule::createTest("Quick", DeviceCapability("HardDrive"), quick);
        DiagModule::createTest("Ask", DeviceCapability("HardDrive"), ask);
        DiagModule::createTest("Report", DeviceCapability("HardDrive"), report);
    }
} registration;

}  // namespace

int main(int argc, char** argv) {
    DiagModule::setCmdLineArgs(argc, argv);
    return DiagModule::start();
}
