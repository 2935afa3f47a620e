#pragma once
// The engine objects of a test script's execution: test runs, their events and message boxes,
// and the values of results, states and event types. Runs, events and boxes are kept by the
// engine (handles stay valid after the script is cleared, for whoever still reads them).

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Behaviour.h"
#include "EngineObjects.h"
#include "ScriptValues.h"

namespace vntr::omrel {

// Values of TestResult, TestState and EventType: the constants and the copies handed out. A copy
// can be assigned another value; a constant never changes.
struct ResultValue {
    std::atomic<int32_t> code{engine::RESULT_UNKNOWNERROR};
    bool constant = false;
};
struct StateValue {
    std::atomic<int32_t> code{engine::STATE_UNDEFINED};
    bool constant = false;
};
struct EventTypeValue {
    std::atomic<int32_t> code{engine::EVENT_INFORMATIVE};
    bool constant = false;
};
// Where a run's parameter value came from.
enum ParameterSourceCode : int32_t { SOURCE_NOTSET = 0, SOURCE_SETTINGSFILE = 1, SOURCE_CLIENT = 2 };
struct ParameterSourceValue {
    std::atomic<int32_t> code{SOURCE_NOTSET};
    bool constant = false;
};

struct TestRunEventObject {
    uint64_t handle = 0;
    int32_t type = engine::EVENT_INFORMATIVE;
    std::optional<std::string> message;
    std::optional<std::string> customerCode;
    std::optional<std::string> key;
    std::optional<std::string> tip;
    std::optional<std::string> sourceFile;
    int64_t sourceLine = 0;
    int64_t eventCode = 0;
    std::shared_ptr<DeviceObject> device;
};

struct MessageBoxObject {
    uint64_t handle = 0;
    int32_t type = engine::BOX_CONFIRM;
    int32_t option = engine::BOX_OK;
    int32_t look = engine::BOX_LF_INFO;
    std::string title;
    std::string message;
    int64_t timeoutMs = 0;
    std::string hostGuid;  // guid of the asking run

    // The answer: taken only while the box is open and not withdrawn.
    mutable std::mutex mutex;
    bool open = true;
    bool withdrawn = false;
    bool answered = false;  // sendReturn was called
    int32_t answer = engine::BOX_RET_NOT_SET;
    std::optional<std::string> input;
    bool consoleQuit = false;  // a console popup of it ends (or does not start)
};

struct TestSetObject;

// What few runs need: set through the definition entries, or while the run executes. Kept out of
// line, so that a loaded script of many runs holds only what every run needs.
struct TestRunDetails {
    std::string behaviourError;              // set instead of the behaviour when it is invalid
    std::shared_ptr<TestSetObject> testSet;  // the set it was made from, if any
    // Its own limits; 0 leaves the script's in force.
    int64_t minSeconds = 0;
    int64_t maxSeconds = 0;
    std::vector<std::string> clientKeys;  // parameters whose value the program set
    size_t parameterCursor = 0;
    // Its questions not yet taken by nextMessageBox.
    std::list<std::shared_ptr<MessageBoxObject>> boxes;
    int64_t errorLimit = 0;  // error events that end the run as failed; 0: no limit
    int64_t errorCount = 0;  // error events of the current execution
    bool msgBoxes = true;
    int64_t startMs = -1;  // on the runner's clock; -1 before it started / while it runs
    int64_t endMs = -1;
    // The process that executes it: its module program, or the engine's own; 0 before it started.
    int64_t clientPid = 0;
    // Observer objects of this run alone (TestRun_registerTestRunObserver).
    std::vector<std::shared_ptr<engine::ObserverObject>> observers;
};

struct TestRunObject {
    TestRunObject() = default;
    TestRunObject(const TestRunObject&) = delete;
    TestRunObject& operator=(const TestRunObject&) = delete;
    ~TestRunObject() { delete details_.load(std::memory_order_acquire); }

    uint64_t handle = 0;
    std::string guid;
    std::shared_ptr<TestObject> test;
    std::shared_ptr<DeviceObject> device;
    int64_t group = -1;  // runs next to each other with the same group >= 0 run in parallel
    std::shared_ptr<const machine::Behaviour> behaviour;
    std::vector<std::pair<std::string, std::string>> parameters;  // its test set's, for a module program

    // What the run reports; written by the thread that runs it, read by anyone.
    mutable std::mutex mutex;
    int32_t state = engine::STATE_UNDEFINED;
    int32_t result = engine::RESULT_TESTNOTSTARTED;
    int32_t percent = 0;
    std::string progress;
    int64_t pass = 0;
    // Not yet taken by nextEvent. A list: most runs never hold an event, and an empty deque costs
    // an allocation of its own.
    std::list<std::shared_ptr<TestRunEventObject>> events;

    // The details, made on first use by whichever thread comes first. Their fields are guarded as
    // before (by this run's or the script's mutex); only their making is not.
    TestRunDetails& more() {
        TestRunDetails* d = details_.load(std::memory_order_acquire);
        if (d != nullptr) return *d;
        auto* made = new TestRunDetails();
        if (details_.compare_exchange_strong(d, made, std::memory_order_acq_rel)) return *made;
        delete made;  // another thread was first: d now holds its details
        return *d;
    }
    // The details when made, else the defaults of a run that has none.
    const TestRunDetails& details() const {
        static const TestRunDetails none;
        const TestRunDetails* d = details_.load(std::memory_order_acquire);
        return d != nullptr ? *d : none;
    }
    // The details if made, else null: for resets that need not make them.
    TestRunDetails* madeDetails() { return details_.load(std::memory_order_acquire); }

private:
    std::atomic<TestRunDetails*> details_{nullptr};
};

// The definition objects from which a script is built: test sets of test matches with their
// parameters. Made by the program (owned by its proxies); a set added to the script is kept by the
// script as well, under a handle of the script's own.
struct TestMatchParameterObject {
    uint64_t handle = 0;
    uint64_t containedHandle = 0;  // the handle walks give, kept while the engine runs
    std::string key;
    std::string value;
};

struct TestMatchObject {
    uint64_t handle = 0;
    uint64_t containedHandle = 0;
    mutable std::mutex mutex;
    // Text fields: key, module, capabilities ("A|B"), isDestructive, isInteractive, isRisky,
    // isRequired, minTimePerTest, maxTimePerTest.
    std::string fields[9];
    std::vector<std::shared_ptr<TestMatchParameterObject>> parameters;
    size_t parameterCursor = 0;
};

// Pairings of a test (and a device) with parameters, from which test sets can be made.
struct ParameterArrayObject {
    uint64_t handle = 0;
    uint64_t containedHandle = 0;
    std::mutex mutex;
    std::vector<std::shared_ptr<TestMatchParameterObject>> items;
};
struct TestAndParametersObject {
    uint64_t handle = 0;
    std::shared_ptr<TestObject> test;
    std::shared_ptr<ParameterArrayObject> parameters;
};
struct TestDeviceAndParametersObject {
    uint64_t handle = 0;
    std::shared_ptr<DeviceObject> device;
    std::shared_ptr<TestObject> test;
    std::shared_ptr<ParameterArrayObject> parameters;
    int64_t minTime = 0;
    int64_t maxTime = 0;
};

// A view on one parameter of a run, by key.
struct TestParameterObject {
    uint64_t handle = 0;
    std::weak_ptr<TestRunObject> run;
    std::string key;
};

// A wanted device: texts for its type, capabilities ("A|B"), serving module, locators ("" or "*"
// for any) and whether it is required, and property matches (key and value text).
struct PropertyMatchObject {
    uint64_t handle = 0;
    uint64_t containedHandle = 0;
    std::string key;
    std::string value;
};
struct DeviceMatchObject {
    uint64_t handle = 0;
    uint64_t containedHandle = 0;
    mutable std::mutex mutex;
    std::string fields[6];  // type, capabilities, module, hwLocator, osLocator, required
    std::vector<std::shared_ptr<PropertyMatchObject>> properties;
};

// The arrays and ordered tables the binding passes around as opaque handles (the tag tells which):
// texts, or objects with the handles they are known by; a table's entries have keys.
struct ContainerObject {
    uint64_t handle = 0;
    mutable std::mutex mutex;
    std::vector<std::string> keys;  // a table's keys, or the texts of a text array
    std::vector<std::shared_ptr<void>> objects;
    std::vector<uint64_t> handles;
};

struct TestSetObject {
    uint64_t handle = 0;
    uint64_t keptHandle = 0;  // the script's handle, while the set is in the script
    std::string description;
    bool parallel = false;
    int64_t passes = 1;
    int64_t minTimePerTest = 0;
    int64_t maxTimePerTest = 0;
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<TestMatchObject>> matches;
    std::vector<std::shared_ptr<TestMatchParameterObject>> parameters;
    std::vector<std::weak_ptr<TestRunObject>> runs;  // made when the set was added to the script
    // Devices its matches are narrowed to (none: any device), and pairs it stands for as they are.
    std::vector<std::shared_ptr<DeviceMatchObject>> deviceMatches;
    std::vector<std::shared_ptr<TestDeviceAndParametersObject>> pairs;
    size_t deviceMatchCursor = 0;
    size_t matchCursor = 0;
    size_t parameterCursor = 0;
    size_t runCursor = 0;
};

enum MatchField { KEY, MODULE, CAPABILITIES, DESTRUCTIVE, INTERACTIVE, RISKY, REQUIRED, MIN_TIME, MAX_TIME };

// Texts of the definitions: keys and guids compare ignoring (ASCII) case; a flag is "true" or "1";
// a count is a decimal text ("" is 0; anything else a bad argument); capabilities read "A|B".
bool sameIgnoringCase(const std::string& a, const std::string& b);
int64_t numberOf(const std::string& text, const char* what);
bool flagOf(const std::string& text);
CapabilitySet capabilitiesOfText(const std::string& text, const std::string& what);

// The handle a walk gives for an object the program made: the program may release its own proxy
// (and handle) while a set or match still holds the object, so the engine keeps a handle of its
// own for it, made again after the engine stopped.
template <class T>
uint64_t containedHandle(Engine& e, const std::shared_ptr<T>& object, Tag tag) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (object->containedHandle == 0 || !e.handles.isValid(object->containedHandle))
        object->containedHandle = e.keep(object, tag);
    return object->containedHandle;
}

// What a test set stands for on the current enumeration, before its passes: a run of each
// matching test on each device that has it (narrowed to its device matches, if any), then its
// pairs as they are. Parameters: the set's, then extra, then the match's or pair's own.
struct PlannedRun {
    std::shared_ptr<TestObject> test;
    std::shared_ptr<DeviceObject> device;
    std::vector<std::pair<std::string, std::string>> parameters;
    int64_t minSeconds = 0;
    int64_t maxSeconds = 0;
};
std::vector<PlannedRun> planTestSet(const TestSetObject& set, const std::vector<std::pair<std::string, std::string>>& extra);

}  // namespace vntr::omrel
