#pragma once
// The scripted behaviour of a fixture test: what the script runner does when it runs the test.
// Read from the test's <behaviour> element (grammar in docs/machine-fixture.md, "Test behaviours").

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "MachineModel.h"

namespace vntr::machine {

class BehaviourError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Moves the run's percentage (never down), sets its progress text, then waits.
struct StepAction {
    std::optional<int32_t> percent;
    std::optional<std::string> progress;
    int64_t delayMs = 0;
};

// One engine event of the run. Texts left out stay missing.
struct EventAction {
    int32_t type = 0;
    std::optional<std::string> message;
    std::optional<std::string> customerCode;
    std::optional<std::string> key;
    std::optional<std::string> tip;
    std::optional<std::string> sourceFile;
    int64_t sourceLine = 0;
    int64_t eventCode = 0;
};

// An answer that ends the run with a result, after the events it reports (the failure's code and
// hint).
struct BoxOutcome {
    int32_t answer = 0;
    int32_t result = 0;
    std::vector<EventAction> events;
};

// A question to the user; the run waits for the answer.
struct BoxAction {
    int32_t type = 0;
    int32_t option = 0;
    int32_t look = 0;
    std::string title;
    std::string message;
    int64_t timeoutMs = 0;  // 0: no timeout
    std::vector<BoxOutcome> outcomes;
};

using BehaviourAction = std::variant<StepAction, EventAction, BoxAction>;

struct Behaviour {
    int32_t result = 0;  // the result when every action has run
    std::vector<BehaviourAction> actions;
};

// Reads a <behaviour> element with its texts in that language (a <text lang> child of an action
// gives its texts in another language: exact code, then its language part, else the attributes);
// raises BehaviourError naming the element and what is wrong.
Behaviour parseBehaviour(const BehaviourNode& node, const std::string& language = "en");
// What a test without a behaviour does: one step to 100 percent and PASS.
Behaviour defaultBehaviour();

}  // namespace vntr::machine
