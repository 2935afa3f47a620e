#pragma once
// The headless mode (switch "-s"): runs one test script through the diagnostic engine without a
// window and talks to a front end only through files in the exchange folder (the working folder):
// it keeps results.xml up to date, answers the front end's cancel and navigation requests,
// exchanges the tests' message boxes and writes the event log when it ends. Every way out goes
// through one close, which ends the process with an exit code of ReturnCodeEnums.
//
// Threads: the main thread starts up, runs the results loop and closes normally; the script runs
// on a thread of its own; the request poller has its own thread; the engine's threads deliver
// state changes, message events and message boxes. The script and the results message are set on
// the main thread before the other threads start and never change afterwards. One close at a
// time: the first caller takes the close guard (the results loop writes no more) and ends the
// process; any later caller waits for that.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "IXMLFileMessage.h"
#include "NativeMCMessagePoller.h"
#include "engine/EngineListeners.h"

namespace vntrinc {

namespace omrelbind {
class Script;
}
class DiagnosticAgent;
class MCCommandLineParser;
class ReturnCodeEnums;
class SorvexEngineToMCMessage;
class TestScript;

class SorvexMCEngine : public NativeMCMessagePoller::Observer {
public:
    static constexpr const char* EVENT_LOG_FILE_NAME = "VNTrEventLog.txt";
    // How long a close waits for a running script to stop before it goes on.
    static constexpr int STOP_WAIT_SECONDS = 30;

    // The mode's start-up, run and close, with the whole argument list ("-s" and the script file).
    // Never returns.
    [[noreturn]] static void main(const std::vector<std::string>& args);
    // Made at the first call (the diagnostic agent with it); the main thread calls it at start-up.
    static SorvexMCEngine& getInstance();
    // A start-up that failed before the mode could run (the texts or the configuration unusable):
    // when the arguments are a valid command line of the mode, the error results file names the
    // failure, so the front end does not take an earlier run's results for this one's. Never fails.
    static void reportStartupFailure(const std::vector<std::string>& args, const std::string& failure);

    // A request of the front end: aborts the running script and waits for it to stop.
    void update(NativeMCMessagePoller& source) override;
    // Aborts a running script and waits for it to stop; logs when no script is loaded.
    void abortTesting();
    // NullPointerException naming "nativeScript".
    void stopNativeScript(const std::shared_ptr<omrelbind::Script>& script);

    // The close: stops the script, writes the error results file unless the code is NORMAL_EXIT,
    // stops the engine, writes the event log, deletes the front end's request and message-box
    // files, releases the single-instance lock and ends the process with the code.
    // NullPointerException naming "errorMsg" or "scriptFile".
    [[noreturn]] void generateErrorAndCloseEngine(const ReturnCodeEnums& code, const std::filesystem::path& scriptFile,
                                                  const std::optional<std::string>& errorMsg);
    // Deletes cancel.xml and navigation.xml, then the message-box request and response.
    static void deleteLRPCMessage();

    class MessageBoxEventMonitor;

    SorvexMCEngine(const SorvexMCEngine&) = delete;
    SorvexMCEngine& operator=(const SorvexMCEngine&) = delete;

private:
    SorvexMCEngine();

    static void setMCScriptPath();
    static void setVntrHomeFromReg();
    static void checkAdmin(SorvexMCEngine& engine, const std::filesystem::path& scriptFile);
    static void checkSingleInstance(const std::filesystem::path& scriptFile);
    static void deleteResultsFile();

    [[noreturn]] void runScript(const MCCommandLineParser& parser);
    std::shared_ptr<TestScript> createTestScript(const std::filesystem::path& scriptFile);
    DiagnosticAgent& getDiagnosticAgent();
    void addTestScriptListeners(const std::shared_ptr<TestScript>& testScript, const std::filesystem::path& resultFile);
    void generateXMLFileMessages(const std::filesystem::path& scriptFile);
    void initializeEnvironment();
    void startScriptThread();
    void createResultFileMessages(IXMLFileMessage& message, const std::filesystem::path& scriptFile);
    // One write of the results loop, unless a close has begun; failures are logged.
    void writeResults(IXMLFileMessage& message, IXMLFileMessage::Write write);

    // Takes the close guard; false when another close has it.
    bool beginClose();
    [[noreturn]] static void waitForProcessExit();
    [[noreturn]] void closeEngine(const ReturnCodeEnums& code, const std::filesystem::path& scriptFile,
                                  const std::string& errorMsg);
    // The close for a script without tests: no script to stop and no event log.
    [[noreturn]] void closeWithoutTests(const std::filesystem::path& scriptFile, const std::string& errorMsg);
    // From an engine thread that must return first (a message-box listener): takes the close
    // guard, asks the script to abort and closes on a thread of its own. Nothing when another
    // close has begun.
    void closeFromEngineThread(const ReturnCodeEnums& code, const std::filesystem::path& scriptFile,
                               const std::string& errorMsg);
    static void writeErrorResults(const std::filesystem::path& scriptFile, const std::string& errorMsg);
    // The text of a failure the engine could not run the tests for; a fixed English text when the
    // bundles cannot give it.
    static std::string couldNotStartText();
    std::string getTextLog();

    DiagnosticAgent* diagnosticAgent = nullptr;
    std::shared_ptr<TestScript> createdTestScript;
    std::shared_ptr<SorvexEngineToMCMessage> xmlMessageFile;
    std::unique_ptr<NativeMCMessagePoller> poller;
    std::atomic<bool> scriptThreadEnded{false};

    std::atomic<bool> closing{false};
    // Whether one write of the results file succeeded during the run.
    std::atomic<bool> resultsWritten{false};
    std::mutex resultsMutex;  // one write of results.xml at a time; the close takes it to stop the loop
    std::mutex exchangeMutex;  // one message box exchanged at a time
};

}  // namespace vntrinc
