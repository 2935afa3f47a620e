#pragma once
// The engine objects of a test script's execution: test runs, their events and message boxes,
// and the values of results, states and event types. Runs, events and boxes are kept by the
// engine (handles stay valid after the script is cleared, for whoever still reads them).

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

// Values of TestResult, TestState and EventType: the constants and the copies handed out.
struct ResultValue {
    int32_t code = engine::RESULT_UNKNOWNERROR;
};
struct StateValue {
    int32_t code = engine::STATE_UNDEFINED;
};
struct EventTypeValue {
    int32_t code = engine::EVENT_INFORMATIVE;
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

struct TestRunObject {
    uint64_t handle = 0;
    std::string guid;
    std::shared_ptr<TestObject> test;
    std::shared_ptr<DeviceObject> device;
    int64_t group = -1;  // runs next to each other with the same group >= 0 run in parallel
    std::shared_ptr<const machine::Behaviour> behaviour;
    std::string behaviourError;  // set instead of behaviour when the test's behaviour is invalid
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
};

}  // namespace vntr::omrel
