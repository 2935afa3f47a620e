#pragma once
// The results file of a running script: the overall status, the headings and labels in the
// user's language, the title, the interval until the next write, and one line per test run with
// its description, device, progress, result, result icon and error code.

#include <filesystem>
#include <memory>
#include <string>

#include "AbstractXMLFileMessage.h"

namespace vntrinc {

namespace omrelbind {
class Test;
class TestResult;
class TestRun;
}  // namespace omrelbind

class SorvexEngineToMCMessage final : public AbstractXMLFileMessage {
public:
    // NullPointerException naming "testScript" or "testScriptFile".
    SorvexEngineToMCMessage(const std::shared_ptr<TestScript>& testScript, const std::filesystem::path& testScriptFile);

    std::string getXMLMessage() override;

private:
    struct Write;
    std::string getTestResult(Write& write);
    std::string getTestResultDisplay(const std::shared_ptr<omrelbind::TestResult>& result,
                                     const std::shared_ptr<omrelbind::Test>& test, const std::string& status) const;
    std::string withCoverage(const std::string& passed, const std::shared_ptr<omrelbind::TestRun>& run, Write& write) const;
    std::string getUnlocalizedTestResultValue(const std::shared_ptr<omrelbind::TestResult>& result,
                                              const std::shared_ptr<omrelbind::Test>& test, const std::string& status) const;
    static int32_t getPercentCompleteValue(const std::shared_ptr<omrelbind::TestRun>& run);
    std::string getErrorCode(const std::shared_ptr<omrelbind::TestRun>& run, Write& write) const;
    static bool isConnectionTest(const std::shared_ptr<omrelbind::Test>& test);
};

}  // namespace vntrinc
