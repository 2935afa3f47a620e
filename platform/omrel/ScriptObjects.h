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
};

struct TestSetObject;

struct TestRunObject {
    uint64_t handle = 0;
    std::string guid;
    std::shared_ptr<TestObject> test;
    std::shared_ptr<DeviceObject> device;
    int64_t group = -1;  // runs next to each other with the same group >= 0 run in parallel
    std::shared_ptr<const machine::Behaviour> behaviour;
    std::string behaviourError;  // set instead of behaviour when the test's behaviour is invalid
    std::vector<std::pair<std::string, std::string>> parameters;  // its test set's, for a module program
    std::shared_ptr<TestSetObject> testSet;  // the set it was made from, if any

    // Its own limits; 0 leaves the script's in force.
    int64_t minSeconds = 0;
    int64_t maxSeconds = 0;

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
    std::vector<std::string> clientKeys;  // parameters whose value the program set
    size_t parameterCursor = 0;
    // Its questions not yet taken by nextMessageBox.
    std::list<std::shared_ptr<MessageBoxObject>> boxes;
    int64_t errorLimit = 0;  // error events that end the run as failed; 0: no limit
    int64_t errorCount = 0;  // error events of the current execution
    bool msgBoxes = true;
    int64_t startMs = -1;  // on the runner's clock; -1 before it started / while it runs
    int64_t endMs = -1;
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
    size_t matchCursor = 0;
    size_t parameterCursor = 0;
    size_t runCursor = 0;
};

}  // namespace vntr::omrel
