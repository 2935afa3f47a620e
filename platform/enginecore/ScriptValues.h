#pragma once
// Names and numbers of the engine's value constants: test results, test states, event types and
// the message-box constants. One table each, read from the .def lists that the binding shares.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vntr::engine {

enum TestResultCode : int32_t {
#define VNTR_TEST_RESULT(name, number) RESULT_##name = number,
#include "vntr/test_results.def"
};

enum TestStateCode : int32_t {
#define VNTR_TEST_STATE(name, number) STATE_##name = number,
#include "vntr/test_states.def"
};

enum EventTypeCode : int32_t {
#define VNTR_EVENT_TYPE(name, number) EVENT_##name = number,
#include "vntr/event_types.def"
};

enum MessageBoxCode : int32_t {
#define VNTR_MESSAGE_BOX(name, number) BOX_##name = number,
#include "vntr/message_box.def"
};

// The groups of the message-box constants; a name belongs to exactly one.
enum class BoxGroup { Type, Option, Look, Answer };

std::optional<int32_t> testResultNumber(std::string_view name);
std::string testResultName(int32_t number);  // "?" + number for an unknown one
std::optional<int32_t> testStateNumber(std::string_view name);
std::string testStateName(int32_t number);
std::optional<int32_t> eventTypeNumber(std::string_view name);
std::string eventTypeName(int32_t number);
// A message-box constant of one group by name ("YES_NO" of Option, "RET_NO" of Answer).
std::optional<int32_t> messageBoxNumber(BoxGroup group, std::string_view name);
std::string messageBoxName(BoxGroup group, int32_t number);

}  // namespace vntr::engine
