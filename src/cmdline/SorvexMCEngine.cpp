#include "SorvexMCEngine.h"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <thread>

#include "AbstractXMLErrorFileMessage.h"
#include "BindingExceptions.h"
#include "ExchangeFolder.h"
#include "MCCommandLineParser.h"
#include "MessageBox.h"
#include "MessageBoxCreator.h"
#include "NativeMCMessageFileFactory.h"
#include "Script.h"
#include "SorvexEngineToMCMessage.h"
#include "TestState.h"
#include "base/Utf8Text.h"
#include "engine/DiagnosticAgent.h"
#include "engine/DiagnosticTest.h"
#include "engine/Machine.h"
#include "engine/MessageEventGroupParser.h"
#include "engine/SorvexTypeMaps.h"
#include "engine/TestScript.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/MultipleRunChecker.h"
#include "runtime/NullChecker.h"
#include "runtime/ProcessExit.h"
#include "runtime/ResourceBundle.h"
#include "runtime/ReturnCodeEnums.h"
#include "runtime/Settings.h"
#include "runtime/StringUtil.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntSystem.h"
#include "runtime/VntrCategory.h"
#include "runtime/WindowsRegistry.h"

namespace vntrinc {

namespace fs = std::filesystem;
using omrelbind::MessageBox;
using omrelbind::TestState;
using StringUtil::equalsIgnoreCase;

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.mc.SorvexMCEngine")

std::string absolutePath(const fs::path& file) {
    std::error_code ec;
    fs::path a = fs::absolute(file, ec);
    return (ec ? file : a).string();
}

bool isDone(const std::string& status) { return equalsIgnoreCase(status, IXMLFileMessage::DONE_STATUS); }

// Runs a step of a close; nothing a step raises stops the close.
template <class Step>
void closeStep(const char* what, Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        LOG().error(std::string(what) + ": " + describeException(e));
    }
}

}  // namespace

// ---- message boxes --------------------------------------------------------------------------------

class SorvexMCEngine::MessageBoxEventMonitor : public MessageBoxListener {
public:
    // NullPointerException naming "resultFile".
    MessageBoxEventMonitor(SorvexMCEngine& owner, const fs::path& resultFile) : owner(owner), resultFile(resultFile) {
        if (resultFile.empty()) NullChecker::fail("resultFile");
    }

    void showMessageBox(const MessageBoxEvent& event) override {
        const std::shared_ptr<MessageBox>& box = event.getNativeMessageBox();
        LOG().info("MessageBox event message: " + box->message() + " recieved.");
        LOG().info("Event: " + box->toString());
        const int32_t option = box->option();
        // The engine's thread waits for an answer: a box that is not exchanged still gets one.
        if (box->type() != MessageBox::CONFIRM()) {
            LOG().error("Unhandled input message box.");
            box->sendReturn(MessageBoxCreator::cancelAnswer(option));
            return;
        }
        if (!MessageBoxCreator::answerFor(option, 0)) {
            LOG().error("Unhandled message box option: " + std::to_string(option) + " toString: " + box->toString());
            box->sendReturn(MessageBoxCreator::cancelAnswer(option));
            return;
        }
        std::lock_guard exchange(owner.exchangeMutex);
        Waiter waiter(*this, box);
        try {
            MessageBoxCreator::handleMessageBoxRequest(box, waiter);
        } catch (const MalformedResponseException&) {
            // Logged by the exchange; the engine has its answer.
            owner.closeFromEngineThread(ReturnCodeEnums::INVALID_FILE, resultFile,
                                        Msg::getString("SorvexMCEngine.responseNotUnderstood"));
        } catch (const IOException&) {
            owner.closeFromEngineThread(ReturnCodeEnums::INVALID_FILE, resultFile, Msg::getString("couldNotStart"));
        } catch (const std::exception& e) {
            // The test must not go on as if the box had been answered.
            LOG().error("The message box exchange failed: " + describeException(e));
            if (box->getReturn() == MessageBox::RET_NOT_SET()) box->sendReturn(MessageBoxCreator::cancelAnswer(option));
            owner.closeFromEngineThread(ReturnCodeEnums::INVALID_FILE, resultFile,
                                        Msg::getString("SorvexMCEngine.responseNotUnderstood"));
        }
    }

    void abortMessageBox() override {
        {
            std::lock_guard lock(mutex);
            ++withdrawals;
        }
        withdrawn.notify_all();
        LOG().info("The engine withdrew a message box.");
    }

private:
    // Knows a box withdrawn by the engine: either this monitor heard so since the exchange began,
    // or the box already holds an answer that the exchange did not give.
    class Waiter : public MessageBoxCreator::Waiter {
    public:
        Waiter(MessageBoxEventMonitor& monitor, std::shared_ptr<MessageBox> box) : monitor(monitor), box(std::move(box)) {
            std::lock_guard lock(monitor.mutex);
            seen = monitor.withdrawals;
        }
        bool withdrawn() override {
            {
                std::lock_guard lock(monitor.mutex);
                if (monitor.withdrawals != seen) return true;
            }
            return box->getReturn() != MessageBox::RET_NOT_SET();
        }
        void pause(std::chrono::milliseconds time) override {
            std::unique_lock lock(monitor.mutex);
            monitor.withdrawn.wait_for(lock, time, [this] { return monitor.withdrawals != seen; });
        }

    private:
        MessageBoxEventMonitor& monitor;
        std::shared_ptr<MessageBox> box;
        uint64_t seen = 0;
    };

    SorvexMCEngine& owner;
    fs::path resultFile;
    std::mutex mutex;
    std::condition_variable withdrawn;
    uint64_t withdrawals = 0;
};

// ---- start-up -------------------------------------------------------------------------------------

SorvexMCEngine& SorvexMCEngine::getInstance() {
    // Never destroyed: the process ends through ProcessExit while its threads still run.
    static SorvexMCEngine* instance = new SorvexMCEngine();
    return *instance;
}

SorvexMCEngine::SorvexMCEngine() {
    diagnosticAgent = &DiagnosticAgent::getInstance();
    Settings::set(VMArgumentsManager::CUSTOMER_VARIANT, "mc");
}

void SorvexMCEngine::main(const std::vector<std::string>& args) {
    // The exchange files stay in the folder the front end started the program in: held open from
    // here to the end, so that a link put in its place later leads nowhere.
    ExchangeFolder::hold();

    std::unique_ptr<MCCommandLineParser> cmdParser;
    try {
        cmdParser = std::make_unique<MCCommandLineParser>(args);
    } catch (const IllegalArgumentException& e) {
        LOG().error(e.what());
        std::cerr << e.what() << std::endl;
        ProcessExit::exit(ReturnCodeEnums::BAD_ARGS);
    }
    const fs::path& scriptFile = cmdParser->getScriptFile();
    try {
        // No engine can be named without it: say which file and why.
        if (auto failure = SorvexTypeMaps::configurationFailure()) throw MissingResourceException(*failure);
        setMCScriptPath();
        SorvexMCEngine& engine = getInstance();
        // A refused start must leave a running engine's results alone: the checks come before the
        // old results file is deleted.
        checkAdmin(engine, scriptFile);
        checkSingleInstance(scriptFile);
        deleteResultsFile();
        engine.getDiagnosticAgent().setLanguage(VMArgumentsManager::getVntrLanguage().value_or(""));
        engine.runScript(*cmdParser);
    } catch (const std::exception& e) {
        // Whatever failed, the front end gets the error results rather than an earlier run's.
        LOG().error("The run failed: " + describeException(e));
        std::cerr << describeException(e) << std::endl;
        SorvexMCEngine* engine = nullptr;
        try {
            engine = &getInstance();
        } catch (const std::exception& again) {
            LOG().error("The engine could not be made: " + describeException(again));
        }
        if (engine) engine->generateErrorAndCloseEngine(ReturnCodeEnums::UNKNOWN_ERROR, scriptFile, couldNotStartText());
        closeStep("Writing the error results file", [&] { writeErrorResults(scriptFile, couldNotStartText()); });
        MultipleRunChecker::clearLock();
        ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR);
    }
}

void SorvexMCEngine::reportStartupFailure(const std::vector<std::string>& args, const std::string& failure) {
    try {
        // The parser's texts come from the bundles, which may be what failed: its rule by hand.
        std::error_code ec;
        if (args.size() != 2 || args[0] != "-s" || args[1].empty() || !fs::exists(args[1], ec)) return;
        LOG().error("The headless mode could not start: " + failure);
        writeErrorResults(args[1], couldNotStartText());
    } catch (...) {
        // A bad command line changes nothing; a failed write leaves nothing more to do.
    }
}

std::string SorvexMCEngine::couldNotStartText() {
    try {
        return Msg::getString("couldNotStart");
    } catch (...) {
        return "The diagnostic engine could not run the tests.";
    }
}

void SorvexMCEngine::setMCScriptPath() {
    setVntrHomeFromReg();
    auto scripts = VMArgumentsManager::getMCScriptsPath();
    if (!scripts || scripts->empty()) {
        const std::string sep(1, fs::path::preferred_separator);
        Settings::set(VMArgumentsManager::MC_SCRIPTS_PATH,
                      VMArgumentsManager::getUserDir().value_or("") + sep + "scripts" + sep + "media_center");
    }
    LOG().info("Dorar Ozirad scripts path set to: " + VMArgumentsManager::getMCScriptsPath().value_or(""));
}

// The installation folder that the installer recorded becomes the home folder. It is taken only
// as an absolute, existing folder; libraries are never looked for there.
void SorvexMCEngine::setVntrHomeFromReg() {
    const std::string key = SorvexTypeMaps::getProgRootPath();
    const std::string valueName = SorvexTypeMaps::getProgRootKey();
    if (key.empty() || valueName.empty()) return;
    std::optional<std::string> folder;
    try {
        folder = WindowsRegistry::getStringValue(key, valueName);
    } catch (const std::exception& e) {
        LOG().error("The installation folder could not be read from the registry: " + describeException(e));
        return;
    }
    if (!folder || folder->empty()) return;
    std::error_code ec;
    if (!fs::path(*folder).is_absolute() || !fs::is_directory(*folder, ec)) {
        LOG().warn("The installation folder in the registry, \"" + *folder +
                   "\", is not an absolute path of an existing folder; it is not used.");
        return;
    }
    Settings::set(VMArgumentsManager::USER_DIR, *folder);
    Settings::set(VMArgumentsManager::VNTRINC_HOME, *folder);
    LOG().info("Setting Vantrel home and user home path to: " + *folder);
}

void SorvexMCEngine::checkAdmin(SorvexMCEngine& engine, const fs::path& scriptFile) {
    if (VntSystem::userIsAdministrator()) return;
    LOG().error("User does not have administrative privileges.");
    engine.generateErrorAndCloseEngine(ReturnCodeEnums::UNAUTHORIZED, scriptFile, Msg::getString("QELWindow.notAdministrator"));
}

void SorvexMCEngine::checkSingleInstance(const fs::path& scriptFile) {
    if (scriptFile.empty()) NullChecker::fail("scriptFile");
    if (!MultipleRunChecker::isMultipleRuns()) return;
    const std::string text = MultipleRunChecker::refusalText();
    // Not another copy: whoever started this one learns why it did not start, front end or not.
    if (MultipleRunChecker::lockCannotBeChecked()) std::cerr << text << std::endl;
    closeStep("Writing the error results file", [&] { writeErrorResults(scriptFile, text); });
    MultipleRunChecker::clearLock();
    ProcessExit::exit(ReturnCodeEnums::ALREADY_RUNNING);
}

void SorvexMCEngine::deleteResultsFile() {
    std::string ignored;
    ExchangeFolder::remove(IXMLFileMessage::RESULTS_FILE_NAME, ignored);
}

DiagnosticAgent& SorvexMCEngine::getDiagnosticAgent() {
    if (diagnosticAgent == nullptr) diagnosticAgent = &DiagnosticAgent::getInstance();
    return *diagnosticAgent;
}

// ---- the run --------------------------------------------------------------------------------------

void SorvexMCEngine::runScript(const MCCommandLineParser& parser) {
    const fs::path& scriptFile = parser.getScriptFile();
    createdTestScript = createTestScript(scriptFile);
    addTestScriptListeners(createdTestScript, scriptFile);
    generateXMLFileMessages(scriptFile);
    if (!resultsWritten) {
        // The front end never saw a result: the run must not end as a success.
        LOG().error("Not one write of the results file " + IXMLFileMessage::resultsFile().string() + " succeeded.");
        generateErrorAndCloseEngine(ReturnCodeEnums::INVALID_FILE, scriptFile, couldNotStartText());
    }
    generateErrorAndCloseEngine(ReturnCodeEnums::NORMAL_EXIT, scriptFile, std::string());
}

std::shared_ptr<TestScript> SorvexMCEngine::createTestScript(const fs::path& scriptFile) {
    if (scriptFile.empty()) NullChecker::fail("scriptFile");
    if (createdTestScript) return createdTestScript;
    try {
        Machine::getInstance().enumerateHardware();
    } catch (const EngineFailedException& e) {
        LOG().error(std::string("Engine Enumeration Failed.  ") + e.what());
        generateErrorAndCloseEngine(ReturnCodeEnums::ENGINE_FAILED, scriptFile, Msg::getString("couldNotStart"));
    }
    const std::string path = absolutePath(scriptFile);
    try {
        createdTestScript = getDiagnosticAgent().createDiagnosticScript(scriptFile);
    } catch (const MalformedInputException& e) {
        LOG().error("Bad scriptfile: " + path + ".  " + e.what());
        generateErrorAndCloseEngine(ReturnCodeEnums::INVALID_FILE, scriptFile,
                                    Msg::getString("SorvexMCEngine.malformedScriptFile") + ": " + path);
    } catch (const FileNotFoundException& e) {
        LOG().error(e.what());
        generateErrorAndCloseEngine(ReturnCodeEnums::INVALID_FILE, scriptFile,
                                    StringUtil::replaceAll(Msg::getString("FileScriptType.invalidScriptFile"), "{0}", path));
    }
    if (createdTestScript->getDiagnosticTests().empty()) {
        LOG().error("***No diagnostic tests created.");
        closeWithoutTests(scriptFile, Msg::getString("AbstractTestConfirmationPage.noDevices"));
    }
    return createdTestScript;
}

void SorvexMCEngine::addTestScriptListeners(const std::shared_ptr<TestScript>& testScript, const fs::path& resultFile) {
    NullChecker::check("testScript", testScript);
    if (resultFile.empty()) NullChecker::fail("resultFile");
    for (const auto& test : testScript->getDiagnosticTests())
        test->addMessageBoxListener(std::make_shared<MessageBoxEventMonitor>(*this, resultFile));
}

void SorvexMCEngine::generateXMLFileMessages(const fs::path& scriptFile) {
    if (scriptFile.empty()) NullChecker::fail("scriptFile");
    try {
        xmlMessageFile = std::make_shared<SorvexEngineToMCMessage>(createTestScript(scriptFile), scriptFile);
        initializeEnvironment();
        startScriptThread();
        // Observed before it polls, so that no request is consumed unseen.
        poller = std::make_unique<NativeMCMessagePoller>();
        poller->addObserver(this);
        poller->pollForNativeLRPCMessages();
        createResultFileMessages(*xmlMessageFile, scriptFile);
    } catch (const IOException& e) {
        LOG().error(e.toString());
        generateErrorAndCloseEngine(ReturnCodeEnums::INVALID_FILE, scriptFile, std::string(e.what()));
    }
}

// Files left by an earlier run must not be taken for this one's. That includes a navigation
// request: seen by the first poll, it would abort this run or not, as the script thread's timing
// decides.
void SorvexMCEngine::initializeEnvironment() {
    if (ExchangeFolder::look(IXMLFileMessage::RESULTS_FILE_NAME).kind != FrontEndFile::Content::Kind::Absent) {
        LOG().info("Deleting File: " + IXMLFileMessage::resultsFile().string());
        std::string ignored;
        ExchangeFolder::remove(IXMLFileMessage::RESULTS_FILE_NAME, ignored);
    }
    NativeMCMessageFileFactory::NATIVE_LRPC_CANCEL_MSG().deleteNativeMessage();
    NativeMCMessageFileFactory::NATIVE_LRPC_NAVIGATION_OUT_MSG().deleteNativeMessage();
    MessageBoxCreator::deleteMessageBoxRequest();
}

void SorvexMCEngine::startScriptThread() {
    std::thread([this] {
        try {
            createdTestScript->getNativeScript()->run();
        } catch (const std::exception& e) {
            LOG().error("The script's run ended with a failure: " + describeException(e));
        } catch (...) {
            LOG().error("The script's run ended with an unknown failure.");
        }
        scriptThreadEnded = true;
    }).detach();
}

void SorvexMCEngine::createResultFileMessages(IXMLFileMessage& message, const fs::path& scriptFile) {
    if (scriptFile.empty()) NullChecker::fail("scriptFile");
    // Intervals seen since the script's thread ended without the status turning "Done".
    int intervalsAfterEnd = 0;
    while (true) {
        // The file's last content shows the status "Done", even for a script that ended before
        // the first write.
        if (isDone(message.getOverallStatus())) {
            writeResults(message, IXMLFileMessage::Write::Last);
            return;
        }
        int32_t interval = xmlMessageFile->NORMAL_TIMEOUT;
        try {
            interval = message.getTimeOutValue();
        } catch (const std::exception& e) {
            LOG().error("The results file's interval could not be read: " + describeException(e));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(interval));

        if (scriptThreadEnded && !isDone(message.getOverallStatus()) && ++intervalsAfterEnd >= 2) {
            // The final state was not reported (an aborted script reports none): ask the engine,
            // and do not wait on it for ever.
            closeStep("Reading the script's state", [&] { xmlMessageFile->readOverallStateFromEngine(); });
            if (intervalsAfterEnd >= 3 && !isDone(message.getOverallStatus())) {
                LOG().error("The script's thread has ended but its state is not final; the run is taken as done.");
                writeResults(message, IXMLFileMessage::Write::Last);
                return;
            }
        }
        writeResults(message, IXMLFileMessage::Write::Running);
    }
}

void SorvexMCEngine::writeResults(IXMLFileMessage& message, IXMLFileMessage::Write write) {
    std::lock_guard lock(resultsMutex);
    if (closing) return;
    closeStep("Writing the results file", [&] {
        message.createMessageFile(write);
        if (auto* file = dynamic_cast<AbstractXMLFileMessage*>(&message); !file || file->lastWriteSucceeded())
            resultsWritten = true;
    });
}

// ---- requests -------------------------------------------------------------------------------------

void SorvexMCEngine::update(NativeMCMessagePoller&) { abortTesting(); }

void SorvexMCEngine::abortTesting() {
    std::shared_ptr<omrelbind::Script> native = createdTestScript ? createdTestScript->getNativeScript() : nullptr;
    if (!native) {
        LOG().error("The TestScript is null.");
        return;
    }
    stopNativeScript(native);
}

void SorvexMCEngine::stopNativeScript(const std::shared_ptr<omrelbind::Script>& script) {
    NullChecker::check("nativeScript", script);
    auto state = script->state();
    if (state && state->operatorEquals(TestState::RUNNING())) script->abort();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(STOP_WAIT_SECONDS);
    // A missing state counts as exited.
    while (state && !state->operatorEquals(TestState::EXITED())) {
        LOG().info("\tStopping script.  Current State: " + state->toString());
        if (std::chrono::steady_clock::now() >= deadline) {
            LOG().error("The script did not stop within " + std::to_string(STOP_WAIT_SECONDS) + " seconds; going on.");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        state = script->state();
        if (state && state->operatorEquals(TestState::ABORTING())) break;
    }
    LOG().info("\tFinal Script State: " + (state ? state->toString() : std::string("none")));
}

// ---- the close ------------------------------------------------------------------------------------

bool SorvexMCEngine::beginClose() {
    bool expected = false;
    if (!closing.compare_exchange_strong(expected, true)) return false;
    // A write under way ends first; the loop writes no more afterwards.
    std::lock_guard lock(resultsMutex);
    return true;
}

void SorvexMCEngine::waitForProcessExit() {
    LOG().info("Another close is ending the process.");
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
}

void SorvexMCEngine::generateErrorAndCloseEngine(const ReturnCodeEnums& code, const fs::path& scriptFile,
                                                 const std::optional<std::string>& errorMsg) {
    NullChecker::check("errorMsg", errorMsg);
    if (scriptFile.empty()) NullChecker::fail("scriptFile");
    if (!beginClose()) waitForProcessExit();
    closeEngine(code, scriptFile, *errorMsg);
}

void SorvexMCEngine::closeFromEngineThread(const ReturnCodeEnums& code, const fs::path& scriptFile,
                                           const std::string& errorMsg) {
    if (!beginClose()) return;
    // The script must not go on to its next test once the listener returns.
    closeStep("Aborting the script", [&] {
        if (createdTestScript) createdTestScript->getNativeScript()->abort();
    });
    const ReturnCodeEnums* exitCode = &code;
    std::thread([this, exitCode, scriptFile, errorMsg] {
        try {
            closeEngine(*exitCode, scriptFile, errorMsg);
        } catch (...) {
            // Only a test's exit hook ends the close this way.
        }
    }).detach();
}

void SorvexMCEngine::closeEngine(const ReturnCodeEnums& code, const fs::path& scriptFile, const std::string& errorMsg) {
    closeStep("Stopping the script", [&] { abortTesting(); });
    if (!(code == ReturnCodeEnums::NORMAL_EXIT)) {
        closeStep("Writing the error results file", [&] { writeErrorResults(scriptFile, errorMsg); });
        // Time for the front end to read it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // The events read their names from the engine: the log is made before the engine stops.
    std::string textLog;
    closeStep("Making the event log", [&] { textLog = getTextLog(); });
    if (diagnosticAgent != nullptr) closeStep("Stopping the engine", [&] { diagnosticAgent->close(); });
    // Event texts quote modules and configuration files, which may hold any bytes: the file is UTF-8.
    closeStep("Writing the event log",
              [&] { ExchangeFolder::writeWhole(EVENT_LOG_FILE_NAME, vntr::base::validUtf8(textLog), ExchangeFolder::Durable::Yes); });
    closeStep("Deleting the request files", [] { deleteLRPCMessage(); });
    MultipleRunChecker::clearLock();
    ProcessExit::exit(code);
}

void SorvexMCEngine::closeWithoutTests(const fs::path& scriptFile, const std::string& errorMsg) {
    if (!beginClose()) waitForProcessExit();
    closeStep("Writing the error results file", [&] { writeErrorResults(scriptFile, errorMsg); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    closeStep("Deleting the request files", [] { deleteLRPCMessage(); });
    if (diagnosticAgent != nullptr) closeStep("Stopping the engine", [&] { diagnosticAgent->close(); });
    ProcessExit::exit(ReturnCodeEnums::NO_DIAGNOSTIC_TESTS);
}

void SorvexMCEngine::writeErrorResults(const fs::path& scriptFile, const std::string& errorMsg) {
    // Written once, at the close: the last results of the run.
    SorvexEngineToMCErrorMessageFactory::get(scriptFile, errorMsg)->createMessageFile(IXMLFileMessage::Write::Last);
}

std::string SorvexMCEngine::getTextLog() {
    if (xmlMessageFile) {
        auto events = xmlMessageFile->getEventMessages();
        return MessageEventGroupParser::getInstance().getMessageEventGroupsTextLog(events, false);
    }
    LOG().error("Couldn't get event log.  Returning \"\" string.");
    return "";
}

void SorvexMCEngine::deleteLRPCMessage() {
    closeStep("Deleting the cancel request", [] { NativeMCMessageFileFactory::NATIVE_LRPC_CANCEL_MSG().deleteNativeMessage(); });
    closeStep("Deleting the navigation request",
              [] { NativeMCMessageFileFactory::NATIVE_LRPC_NAVIGATION_OUT_MSG().deleteNativeMessage(); });
    MessageBoxCreator::deleteMessageBoxRequest();
}

}  // namespace vntrinc
