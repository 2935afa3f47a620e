/*
 * Wraps one engine test run for the pages: every getter forwards to the run or its test, so values
 * are always current, and updateUpwards fires this test's listeners and then its script's while
 * the script still exists.
 */
#include "DiagnosticTest.h"

#include "Test.h"
#include "TestResult.h"
#include "TestRun.h"
#include "TestScript.h"
#include "TestState.h"
#include "runtime/Exceptions.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

DiagnosticTest::DiagnosticTest(const std::shared_ptr<omrelbind::TestRun>& testRun,
                               const std::shared_ptr<TestScript>& script)
    : nativeTestRun(testRun), parentScript(script) {
    // A null run throws here, before any getter can dereference it.
    NullChecker::check("testRun", testRun);
}

const std::shared_ptr<omrelbind::TestRun>& DiagnosticTest::getNativeTestRun() const {
    NullChecker::check("nativeTestRun", nativeTestRun);
    return nativeTestRun;
}

std::shared_ptr<omrelbind::TestState> DiagnosticTest::getTestState() const { return nativeTestRun->state(); }
std::shared_ptr<omrelbind::TestResult> DiagnosticTest::getTestResult() const { return nativeTestRun->result(); }
std::string DiagnosticTest::getTestProgressMessage() const { return nativeTestRun->progressInformation(); }

int32_t DiagnosticTest::getPercentComplete() const {
    // The engine's value is only cast to int32_t, not clamped.
    return static_cast<int32_t>(nativeTestRun->percentComplete());
}

int64_t DiagnosticTest::getCurrentPass() const { return nativeTestRun->currentPass(); }

namespace {
std::shared_ptr<omrelbind::Test> testOf(const omrelbind::TestRun& run) {
    auto test = run.test();
    // A run without a test raises IllegalStateException naming the run's guid instead of
    // dereferencing null.
    if (!test) throw IllegalStateException("The test run " + run.guid() + " has no test.");
    return test;
}
}  // namespace

std::string DiagnosticTest::getTestName() const { return testOf(*nativeTestRun)->localizedName(); }
std::string DiagnosticTest::getTestDescription() const { return testOf(*nativeTestRun)->localizedDescription(); }

void DiagnosticTest::updateUpwards() {
    fireListeners();
    // If the script is already gone, only this test's listeners fire.
    if (auto script = parentScript.lock()) script->updateUpwards();
}

}  // namespace vntrinc
