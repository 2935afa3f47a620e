/*
 * Builds the results file text for a running script: a header, a start tag with the status and
 * localized labels, one test element per diagnostic test, and an end tag. getXMLMessage reads the
 * overall status once into a Write, so every line of one write uses the same status. Error codes
 * are looked up only for failed runs once the status is done. The error event groups are built at
 * most once per write, on the first such run, and shared by the later runs.
 */
#include "SorvexEngineToMCMessage.h"

#include <optional>
#include <vector>

#include "Device.h"
#include "MCXMLResultsConstantsEnum.h"
#include "Module.h"
#include "MCXmlText.h"
#include "Test.h"
#include "TestResult.h"
#include "TestRun.h"
#include "engine/DiagnosticTest.h"
#include "engine/MessageEventGroupParser.h"
#include "engine/TestRunEventMessageEvent.h"
#include "engine/TestScript.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"

namespace vntrinc {

using omrelbind::TestResult;
using StringUtil::equalsIgnoreCase;

namespace {
std::string localized(const std::shared_ptr<TestResult>& result) {
    // The result's numeric value is turned into text and used as the key of its localized value.
    return Msg::getLocalizedTestValue(std::to_string(result->value()));
}
}  // namespace

// A group of error events with the names its events share (ignoring case).
struct ErrorGroup {
    MessageEventGroup group;
    std::string testName, moduleName, deviceName;
};

// What one write computes once: the status, and the groups of error events once a failed run
// needs them.
struct SorvexEngineToMCMessage::Write {
    std::string status;
    std::optional<std::vector<ErrorGroup>> errorGroups;
};

SorvexEngineToMCMessage::SorvexEngineToMCMessage(const std::shared_ptr<TestScript>& testScript,
                                                 const std::filesystem::path& testScriptFile)
    : AbstractXMLFileMessage(testScript, testScriptFile) {}

std::string SorvexEngineToMCMessage::getXMLMessage() {
    // Event groups start absent and are built only when getErrorCode needs them.
    Write write{getOverallStatus(), std::nullopt};
    std::string text = MESSAGE_HEADER();
    text += resultsStartTag({getScriptName(), write.status, Msg::getString("TestResultsPage.resultsColumn"),
                             Msg::getString("TestResultsPage.descriptionHeading"), col3(write.status),
                             pageTitle(write.status), Msg::getString("TestRunningPage.stopDescription"),
                             Msg::getString("TestRunningPage.cancelButton"), std::to_string(getTimeOutValue())});
    text += lineSeparator();
    text += getTestResult(write);
    text += resultsEndTag();
    return text;
}

std::string SorvexEngineToMCMessage::getTestResult(Write& write) {
    using E = MCXMLResultsConstantsEnum;
    const std::string ls = lineSeparator();
    std::string lines;
    for (const auto& diagnosticTest : getTestScript()->getDiagnosticTests()) {
        const auto& run = diagnosticTest->getNativeTestRun();
        auto test = run->test();
        auto device = run->device();
        auto result = run->result();
        // The engine always names a run's test and device; a missing one leaves its values empty.
        std::string display, icon;
        // A run that lacks a test or a result keeps an empty result and icon, but its line is
        // still written with the device, progress and error code.
        if (test && result) {
            display = getTestResultDisplay(result, test, write.status);
            icon = getUnlocalizedTestResultValue(result, test, write.status);
            // Only a passed run gets coverage text; the icon was already taken as "Pass".
            if (result->operatorEquals(TestResult::PASS())) display = withCoverage(display, run, write);
        }
        // Attributes are written in this array's order; the description and device name go through
        // MCXmlText::cut80.
        const std::pair<const E*, std::string> values[] = {
            {&E::ATTRIBUTE_DESC, MCXmlText::cut80(test ? test->localizedName() : "")},
            {&E::ATTRIBUTE_DEV, MCXmlText::cut80(device ? device->name() : "")},
            {&E::ATTRIBUTE_PERCENT, std::to_string(getPercentCompleteValue(run))},
            {&E::ATTRIBUTE_RESULT, display},
            {&E::ATTRIBUTE_RESULT_ICON, icon},
            {&E::ATTRIBUTE_ERROR_CODE, getErrorCode(run, write)},
        };
        lines += "\t<" + E::ELEMENT_TEST.toString();
        // Every value, including the localized texts, is escaped before it is put between the
        // double quotes.
        for (const auto& [name, value] : values) lines += " " + name->toString() + "=\"" + MCXmlText::escape(value) + "\"";
        lines += " />" + ls;
    }
    return lines;
}

std::string SorvexEngineToMCMessage::getTestResultDisplay(const std::shared_ptr<TestResult>& result,
                                                          const std::shared_ptr<omrelbind::Test>& test,
                                                          const std::string& status) const {
    NullChecker::check("result", result);
    NullChecker::check("test", test);
    std::string text = localized(result);
    // A test that never started in a finished run was cancelled.
    if (text == localized(TestResult::TESTNOTSTARTED()) && status == DONE_STATUS) text = localized(TestResult::USERABORTED());
    // A failed connection test shows a cause instead of its result: the key "dialtonetest" gives
    // the modem-busy text, and the other two connection keys give the no-cable text. Its icon is
    // "NA" rather than "Failed".
    if (result->operatorEquals(TestResult::FAIL()) && isConnectionTest(test))
        return MCXmlText::cut80(Msg::getString(equalsIgnoreCase(test->keyInModule(), "dialtonetest")
                                                   ? "TestResultPage.modemBusy"
                                                   : "TestResultPage.noCable"));
    return MCXmlText::cut80(text);
}

// "Passed" alone would claim more than a test that covered only part of its device tested; the
// run's coverage event (the line the results page shows under the row) goes beside it. The icon
// stays "Pass".
std::string SorvexEngineToMCMessage::withCoverage(const std::string& passed, const std::shared_ptr<omrelbind::TestRun>& run,
                                                  Write&) const {
    auto coverage = getCoverage(run->guid());
    if (!coverage) return passed;
    std::string text = StringUtil::replaceAll(Msg::getString("SorvexEngineToMCMessage.passedCovered"), "{0}", passed);
    return MCXmlText::cut80(StringUtil::replaceAll(text, "{1}", *coverage));
}

std::string SorvexEngineToMCMessage::getUnlocalizedTestResultValue(const std::shared_ptr<TestResult>& result,
                                                                   const std::shared_ptr<omrelbind::Test>& test,
                                                                   const std::string& status) const {
    NullChecker::check("result", result);
    NullChecker::check("test", test);
    // Example: a test not yet started shows the "Queued" icon while the status is not done, and
    // "Cancelled" once it is.
    if (result->operatorEquals(TestResult::TESTNOTSTARTED())) return status == DONE_STATUS ? "Cancelled" : "Queued";
    if (result->operatorEquals(TestResult::PASS())) return "Pass";
    if (result->operatorEquals(TestResult::USERABORTED())) return "Cancelled";
    if (result->operatorEquals(TestResult::TESTINGINPROGRESS())) return "Running";
    if (result->operatorEquals(TestResult::FAIL())) return isConnectionTest(test) ? "NA" : "Failed";
    return "NA";
}

int32_t SorvexEngineToMCMessage::getPercentCompleteValue(const std::shared_ptr<omrelbind::TestRun>& run) {
    // Example: 0 percent with TESTINGINPROGRESS gives 1; 0 with PASS stays 0; any positive value
    // is passed on as it is.
    int64_t percent = run->percentComplete();
    // A running test never shows 0.
    if (percent <= 0) {
        auto result = run->result();
        if (result && result->operatorEquals(TestResult::TESTINGINPROGRESS())) return 1;
    }
    return static_cast<int32_t>(percent);
}

std::string SorvexEngineToMCMessage::getErrorCode(const std::shared_ptr<omrelbind::TestRun>& run, Write& write) const {
    NullChecker::check("testRun", run);
    std::string code = "---";
    // Until the status is done, ignoring case, every run shows "---".
    if (!equalsIgnoreCase(write.status, DONE_STATUS)) return code;
    auto result = run->result();
    if (!result || !result->operatorEquals(TestResult::FAIL())) return code;
    // Only error events carry a code, so only they are grouped.
    if (!write.errorGroups) {
        EventArray errors = getErrorEventMessages();
        // The optional is set before it is filled, so a finished write with no error groups does
        // not read the events again for its next failed run.
        write.errorGroups.emplace();
        for (auto& group : MessageEventGroupParser::getInstance().getMessageEventGroups(errors)) {
            // Each group's names come from its key event.
            const auto& first = group.getKey().getEvent();
            write.errorGroups->push_back({group, first->getTestName(), first->getModuleName(), first->getDeviceName()});
        }
    }
    // Every event of a group has the group's names, so only a group named like the run can hold
    // the run's error events: the others are not asked.
    auto test = run->test();
    auto device = run->device();
    auto module = test ? test->module() : nullptr;
    // A run without a test, device or module of its own keeps "---".
    if (!test || !device || !module) return code;
    const std::string name = test->localizedName(), description = test->localizedDescription();
    const std::string deviceName = device->name(), moduleGuid = module->guid();
    for (auto& g : *write.errorGroups) {
        // A group's test name matches either the localized name or the localized description. Its
        // module name is compared with the module's guid, not its name.
        if (!equalsIgnoreCase(g.testName, name) && !equalsIgnoreCase(g.testName, description)) continue;
        if (!equalsIgnoreCase(g.deviceName, deviceName) || !equalsIgnoreCase(g.moduleName, moduleGuid)) continue;
        auto answer = g.group.getErrorCode(run);
        // Later matching groups overwrite earlier ones, so the last group that yields a real code
        // wins; an empty or "---" answer keeps the previous code.
        if (answer && !answer->empty() && !equalsIgnoreCase(*answer, "---")) code = *answer;
    }
    return code;
}

bool SorvexEngineToMCMessage::isConnectionTest(const std::shared_ptr<omrelbind::Test>& test) {
    NullChecker::check("test", test);
    // The key is compared ignoring case, so "NetworkCableTest" and "networkcabletest" both count
    // as connection tests.
    const std::string key = test->keyInModule();
    return equalsIgnoreCase(key, "dialtonetest") || equalsIgnoreCase(key, "NetworkCableTest") ||
           equalsIgnoreCase(key, "TVSignalTest");
}

}  // namespace vntrinc
