/*
 * Follows a running script for its results file. The constructor attaches one state monitor to the
 * script and one message-event monitor to each diagnostic test, and all of them share one Recorded
 * block guarded by its mutex. Engine threads update the overall state and append events there,
 * while the status, title, third heading and timeout are derived from that state and from the
 * engine's current run. createMessageFile builds the XML and writes it through the exchange
 * folder; a write failure is logged and flagged, not thrown.
 */
#include "AbstractXMLFileMessage.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "Device.h"
#include "Module.h"
#include "Script.h"
#include "Test.h"
#include "TestRun.h"
#include "TestState.h"
#include "engine/DiagnosticTest.h"
#include "engine/EngineListeners.h"
#include "engine/MessageEventTypeEnum.h"
#include "engine/TestRunEventMessageEvent.h"
#include "engine/TestScript.h"
#include "ExchangeFolder.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/StringUtil.h"
#include "runtime/VntrCategory.h"

namespace vntrinc {

using omrelbind::TestState;
using StringUtil::equalsIgnoreCase;

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.mc.AbstractXMLFileMessage")

std::atomic<bool> isFirstTimeDone{false};

// Blanks and control characters off both ends.
std::string trimmed(const std::string& s) {
    // Every byte up to 32 counts as blank, so " Testing \n" becomes "Testing"; a string of only
    // blanks becomes "".
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

// A null state is logged as "none" rather than dereferenced.
std::string stateText(const std::shared_ptr<TestState>& state) { return state ? state->toString() : "none"; }

}  // namespace

struct AbstractXMLFileMessage::Recorded {
    // Taken by setState, by the getters below and directly by the event monitor while it appends,
    // so every field of the block changes under this one lock.
    mutable std::mutex mutex;
    std::shared_ptr<TestState> currentOverallState;
    EventArray eventList;
    EventArray errorEvents;
    // Identity of the recorded events: the same event object is recorded once.
    std::unordered_set<const ITestMessageEvent*> inList;
    // What each run that covered only part of its device covered (its last coverage event), by
    // the run's guid: kept as the events come, so that a rewrite need not search them all.
    std::unordered_map<std::string, std::string> coverage;

    void setState(const std::shared_ptr<TestState>& state) {
        std::lock_guard lock(mutex);
        // An equal state is ignored, so only real changes are logged. The state must be non-null:
        // the monitor checks it and readOverallStateFromEngine substitutes EXITED.
        if (currentOverallState && state->operatorEquals(currentOverallState)) return;
        currentOverallState = state;
        LOG().info("Script overall state: " + state->toString());
    }
};

class AbstractXMLFileMessage::ScriptStateMonitor : public StateChangeListener {
public:
    explicit ScriptStateMonitor(std::shared_ptr<Recorded> owner) : owner(std::move(owner)) {}
    void stateChanged(const StateChangeEvent& event) override {
        const auto& state = event.getTestState();
        // A null state throws before any lock is taken, so the recorded state stays as it was.
        NullChecker::check("testState", state);
        owner->setState(state);
    }

private:
    std::shared_ptr<Recorded> owner;
};

// One per test. An event that repeats the test's last recorded one (the same second, type and
// description, ignoring case) is dropped.
class AbstractXMLFileMessage::TestMessageEventMonitor : public MessageEventListener {
public:
    explicit TestMessageEventMonitor(std::shared_ptr<Recorded> owner) : owner(std::move(owner)) {}

    void handleMessageEvent(const std::shared_ptr<ITestMessageEvent>& event) override {
        NullChecker::check("event", event);
        const MessageEventTypeEnum& type = event->getEventType();
        std::string description = event->getDescription();
        {
            // The monitor's own lock guards only its repeat check, which is per test, apart from
            // the shared lock that all the monitors contend for.
            std::lock_guard lock(mutex);
            // lastEvent is null only before this test's first event, which is therefore always
            // kept.
            if (lastEvent && isRepeat(*event, type, description)) return;
            lastEvent = event;
            lastType = &type;
            lastDescription = description;
        }
        // Asked of the engine outside the recorder's lock.
        auto covered = TestRunEventMessageEvent::coverageOf(*event);
        std::lock_guard lock(owner->mutex);
        // One event object delivered twice, through this or another monitor, is recorded once.
        if (!owner->inList.insert(event.get()).second) return;
        owner->eventList.push_back(event);
        // Error events stay in eventList as well; errorEvents is an extra index of them.
        if (type == MessageEventTypeEnum::ERRORMSG) owner->errorEvents.push_back(event);
        // A later coverage event of the same run guid replaces the earlier one, so the map keeps
        // each run's last.
        if (covered) owner->coverage[covered->first] = std::move(covered->second);
    }

private:
    static int64_t second(ITestMessageEvent::TimeStamp t) {
        using namespace std::chrono;
        // Truncation to whole seconds makes 10.2 s and 10.9 s the same second, but 10.9 s and 11.0
        // s different ones.
        return duration_cast<seconds>(floor<seconds>(t).time_since_epoch()).count();
    }
    bool isRepeat(const ITestMessageEvent& event, const MessageEventTypeEnum& type, const std::string& description) const {
        return second(event.getTimeStamp()) == second(lastEvent->getTimeStamp()) && type.equals(*lastType) &&
               equalsIgnoreCase(description, lastDescription);
    }

    std::shared_ptr<Recorded> owner;
    std::mutex mutex;
    std::shared_ptr<ITestMessageEvent> lastEvent;
    const MessageEventTypeEnum* lastType = nullptr;
    std::string lastDescription;
};

AbstractXMLFileMessage::AbstractXMLFileMessage(const std::shared_ptr<TestScript>& script, const std::filesystem::path& file)
    : recorded(std::make_shared<Recorded>()) {
    // The state starts as RUNNING before any monitor exists, so the status reads Running until the
    // engine reports otherwise.
    recorded->currentOverallState = TestState::RUNNING();
    NullChecker::check("testScript", script);
    if (file.empty()) NullChecker::fail("testScriptFile");
    testScript = script;
    testScriptFile = file;
    LOG().info("Script Overall State: " + recorded->currentOverallState->toString());
    // The listeners are attached last, once every field is set, because callbacks may arrive as
    // soon as they are registered.
    addListeners(testScript);
}

AbstractXMLFileMessage::~AbstractXMLFileMessage() = default;

void AbstractXMLFileMessage::addListeners(const std::shared_ptr<TestScript>& script) {
    // The monitors receive the Recorded block, not this message, so a callback after destruction
    // still finds valid memory.
    script->addStateChangeListener(std::make_shared<ScriptStateMonitor>(recorded));
    for (const auto& test : script->getDiagnosticTests())
        test->addMessageEventListener(std::make_shared<TestMessageEventMonitor>(recorded));
}

std::string AbstractXMLFileMessage::getOverallStatus() {
    std::shared_ptr<TestState> state;
    {
        std::lock_guard lock(recorded->mutex);
        // Only the pointer is copied under the lock; the comparisons below run without holding it.
        state = recorded->currentOverallState;
    }
    if (state->operatorEquals(TestState::RUNNING()) || state->operatorEquals(TestState::INITIALIZING()) ||
        state->operatorEquals(TestState::ABORTING()))
        return RUNNING_STATUS;
    if (state->operatorEquals(TestState::EXITED()) || state->operatorEquals(TestState::UNDEFINED())) {
        // exchange returns the previous value, so this line is logged once per process, shared by
        // every message.
        if (!isFirstTimeDone.exchange(true)) LOG().debug("%%%%%%%%%%%%%%FIRST TIME DONE_STATUS!!!");
        return DONE_STATUS;
    }
    LOG().warn("Unhandled overall script state.  Setting overall state to  \"\"");
    // Any state not listed above, such as a failed or unknown one, yields an empty status.
    return "";
}

void AbstractXMLFileMessage::readOverallStateFromEngine() {
    auto state = testScript->getNativeScript()->state();
    LOG().info("The script's thread has ended; its state read from the engine: " + stateText(state));
    // A missing engine state counts as EXITED, so the status becomes Done.
    recorded->setState(state ? state : TestState::EXITED());
}

std::string AbstractXMLFileMessage::getScriptName() const { return scriptName(testScriptFile); }

std::string AbstractXMLFileMessage::getPageTitle() { return pageTitle(getOverallStatus()); }

std::string AbstractXMLFileMessage::getCOL3() { return col3(getOverallStatus()); }

std::string AbstractXMLFileMessage::col3(const std::string& status) const {
    // The status is compared ignoring case here, but exactly in pageTitle.
    return equalsIgnoreCase(status, RUNNING_STATUS) ? Msg::getString("TestRunningPage.progress") : Msg::getString("devices");
}

std::string AbstractXMLFileMessage::pageTitle(const std::string& status) const {
    // Every status other than Running, including "", gets the results title.
    if (status != RUNNING_STATUS) return Msg::getString("TestResultsPage.resultsColumn");
    const std::string name = getScriptName();
    if (equalsIgnoreCase(name, "Motherboard"))
        return trimmed(Msg::getString("TestRunningPage.runningTitle")) + " " + Msg::getString("QELWindow.motherboardTest") + "...";
    if (equalsIgnoreCase(name, "System"))
        return trimmed(Msg::getString("TestRunningPage.runningTitle")) + " " + Msg::getString("QELWindow.systemTest") + "...";
    const std::string testing = trimmed(Msg::getString("TestRunningPage.testing"));
    // With no diagnostic tests, the device lookup is skipped, because currentDeviceName reads the
    // first test.
    if (testScript->getDiagnosticTests().empty()) return testing + "...";
    return testing + " " + currentDeviceName() + "...";
}

// The device of the run the engine executes now, else that of the first test.
std::string AbstractXMLFileMessage::currentDeviceName() const {
    const auto& native = testScript->getNativeScript();
    if (auto run = native->currentRunningTestRun())
        if (auto device = run->device()) return device->name();
    // Requires at least one diagnostic test; pageTitle checks this before calling.
    if (auto device = testScript->getDiagnosticTests().front()->getNativeTestRun()->device()) return device->name();
    return "";
}

int32_t AbstractXMLFileMessage::getTimeOutValue() {
    if (!testScript) return NORMAL_TIMEOUT;
    auto run = testScript->getNativeScript()->currentRunningTestRun();
    // No current run, no test or no module all give NORMAL_TIMEOUT.
    if (!run) return NORMAL_TIMEOUT;
    auto test = run->test();
    auto module = test ? test->module() : nullptr;
    // The module guid is compared ignoring case.
    if (module && equalsIgnoreCase(module->guid(), "vntrsmart")) return HARDDRIVE_TIMEOUT;
    return NORMAL_TIMEOUT;
}

AbstractXMLFileMessage::EventArray AbstractXMLFileMessage::getEventMessages() const {
    std::lock_guard lock(recorded->mutex);
    // The copy is made under the lock, so the caller can iterate it while the engine threads keep
    // appending.
    return recorded->eventList;
}

std::optional<std::string> AbstractXMLFileMessage::getCoverage(const std::string& runGuid) const {
    std::lock_guard lock(recorded->mutex);
    auto it = recorded->coverage.find(runGuid);
    // An unknown guid means no coverage event was recorded for that run.
    if (it == recorded->coverage.end()) return std::nullopt;
    return it->second;
}

AbstractXMLFileMessage::EventArray AbstractXMLFileMessage::getErrorEventMessages() const {
    std::lock_guard lock(recorded->mutex);
    return recorded->errorEvents;
}

std::filesystem::path AbstractXMLFileMessage::createMessageFile(Write write) {
    const auto started = std::chrono::steady_clock::now();
    const std::filesystem::path file = resultsFile();
    // The text is built before the try, so a failure while building it propagates and the file is
    // left untouched.
    const std::string text = getXMLMessage();
    LOG().info("Writing result file: " + lineSeparator() + text);
    try {
        ExchangeFolder::writeWhole(RESULTS_FILE_NAME, text,
                                   write == Write::Last ? ExchangeFolder::Durable::Yes : ExchangeFolder::Durable::No);
    } catch (const IOException& e) {
        LOG().error(e.toString() + ", ignoring for now.");
        lastWriteOk = false;
        return file;
    }
    lastWriteOk = true;
    // The elapsed time covers building the text as well as writing it.
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
    LOG().debug("Result file written in " + std::to_string(elapsed.count()) + " ms.");
    return file;
}

}  // namespace vntrinc
