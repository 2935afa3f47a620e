#pragma once
// Helpers of the script runner's tests: the engine with a machine, the runner's test controls,
// and a recording observer class that writes one trace line per callback.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MessageBox.h"
#include "Script.h"
#include "TestRun.h"

namespace scripttest {

namespace fs = std::filesystem;
using vntrinc::omrelbind::MessageBox;
using vntrinc::omrelbind::Script;
using vntrinc::omrelbind::TestRun;

fs::path dataDir();
// Loads the engine and enumerates a fixture machine.
void startEngine(const fs::path& machine = dataDir() / "runner-machine.xml");

// The runner's test controls.
void stepMode(bool on);
void advance(int steps);
std::string awaitParked(int timeoutMs = 5000);
// Waits until the engine's watch of the pending boxes has looked at them since their last change:
// a withdrawal then due has been made. False after the time.
bool awaitWatched(int timeoutMs = 30000);
void manualClock(int64_t startMs, bool autoAdvance);
void advanceClock(int64_t ms);

// Waits for work on another thread; work that does not end in time ends the test process, so
// a hang never outlives its test. Without a time: the case's own limit less a margin
// (vntrtest::programTimeLimit), which only a hang reaches, however busy the machine.
void mustEnd(std::future<void>& work, std::chrono::seconds timeout = std::chrono::seconds(0));

// Names of the engine's numbers, for trace lines.
std::string optionName(int32_t option);
std::string answerName(int32_t answer);

struct Entry {
    std::string text;
    std::thread::id thread;
};

// The observer class for both observer kinds. Each callback adds a line
// "<handler> | <who> <state> <result> <percent>%" with what the callback announces, read back
// through the binding; a percent outside 0..100 or going down within a pass adds a violation.
class Recorder {
public:
    using BoxHook = std::function<void(const std::shared_ptr<TestRun>&, const std::shared_ptr<MessageBox>&)>;
    using CallbackHook = std::function<void(const std::string& handler)>;

    // Registers the class with the engine and forgets earlier lines and hooks.
    static void install();
    static std::vector<Entry> entries();
    static std::string trace();  // the lines joined with "\n"
    static std::vector<std::string> violations();
    // Waits (bounded) until a line starting with prefix has been recorded.
    static bool awaitLine(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    static void onBox(BoxHook hook);          // runs inside handleMessageBox, after the line
    static void onBoxAbort(BoxHook hook);     // runs inside handleMessageBoxAbort, after the line
    static void onCallback(CallbackHook hook);  // runs at the start of every callback

    // Script observer handlers.
    static void handleTestProgressMessage();
    static void handleScriptStart();
    static void handleScriptMaxTimeExceeded();
    static void handleScriptFinished();
    static void handleScriptFinalSummary();
    static void handleScriptEvent();
    static void handleScriptAborting();
    static void handleScriptAborted();
    static void handleMissingItemForTestRun(const std::string& item);
    static void handleEngineShutDown();
    // Test-run observer handlers.
    static void handleTestingStart(const std::shared_ptr<TestRun>& run);
    static void handleTestingFinished(const std::shared_ptr<TestRun>& run);
    static void handleTestingAborting(const std::shared_ptr<TestRun>& run);
    static void handleTestingAborted(const std::shared_ptr<TestRun>& run);
    static void handleTestProgressMessage(const std::shared_ptr<TestRun>& run);
    static void handleTestPercentComplete(const std::shared_ptr<TestRun>& run);
    static void handleTestEvent(const std::shared_ptr<TestRun>& run);
    static void handleMessageBoxAbort(const std::shared_ptr<TestRun>& run, const std::shared_ptr<MessageBox>& box);
    static void handleMessageBox(const std::shared_ptr<TestRun>& run, const std::shared_ptr<MessageBox>& box);
};

// A flag one thread raises and another waits for, with a bound.
class Latch {
public:
    void open();
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool opened = false;
};

// The XML declaration and a one-device test set, as the script files carry them.
inline const char* const HEADER = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

inline std::string testSet(const std::string& capabilities, const std::string& hwLocator, const std::vector<std::string>& keys,
                           const std::string& parameters = "") {
    std::string s = "<testSet><device capabilities=\"" + capabilities + "\" hwLocator=\"" + hwLocator + "\"/>";
    for (const auto& k : keys) s += "<test key=\"" + k + "\"/>";
    return s + parameters + "</testSet>";
}

}  // namespace scripttest
