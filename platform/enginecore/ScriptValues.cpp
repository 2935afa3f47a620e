#include "ScriptValues.h"

#include <iterator>

namespace vntr::engine {

namespace {
struct Named {
    const char* name;
    int32_t number;
};

const Named RESULTS[] = {
#define VNTR_TEST_RESULT(name, number) {#name, number},
#include "vntr/test_results.def"
};
const Named STATES[] = {
#define VNTR_TEST_STATE(name, number) {#name, number},
#include "vntr/test_states.def"
};
const Named EVENT_TYPES[] = {
#define VNTR_EVENT_TYPE(name, number) {#name, number},
#include "vntr/event_types.def"
};
const Named BOX[] = {
#define VNTR_MESSAGE_BOX(name, number) {#name, number},
#include "vntr/message_box.def"
};
static_assert(std::size(BOX) == 24, "a message box has 24 class constants");

// The box constants by group: types, options, looks, answers follow each other in the list.
struct Range {
    size_t first, count;
};
Range rangeOf(BoxGroup g) {
    switch (g) {
        case BoxGroup::Type: return {0, 2};
        case BoxGroup::Option: return {2, 5};
        case BoxGroup::Look: return {7, 5};
        case BoxGroup::Answer: return {12, 12};
    }
    return {0, 0};
}

template <size_t N>
std::optional<int32_t> numberIn(const Named (&table)[N], std::string_view name, size_t first = 0, size_t count = N) {
    for (size_t i = first; i < first + count; ++i)
        if (name == table[i].name) return table[i].number;
    return std::nullopt;
}

template <size_t N>
std::string nameIn(const Named (&table)[N], int32_t number, size_t first = 0, size_t count = N) {
    for (size_t i = first; i < first + count; ++i)
        if (table[i].number == number) return table[i].name;
    return "?" + std::to_string(number);
}
}  // namespace

std::optional<int32_t> testResultNumber(std::string_view name) { return numberIn(RESULTS, name); }
std::string testResultName(int32_t number) { return nameIn(RESULTS, number); }
std::optional<int32_t> testStateNumber(std::string_view name) { return numberIn(STATES, name); }
std::string testStateName(int32_t number) { return nameIn(STATES, number); }
std::optional<int32_t> eventTypeNumber(std::string_view name) { return numberIn(EVENT_TYPES, name); }
std::string eventTypeName(int32_t number) { return nameIn(EVENT_TYPES, number); }

std::optional<int32_t> messageBoxNumber(BoxGroup group, std::string_view name) {
    Range r = rangeOf(group);
    return numberIn(BOX, name, r.first, r.count);
}

std::string messageBoxName(BoxGroup group, int32_t number) {
    Range r = rangeOf(group);
    return nameIn(BOX, number, r.first, r.count);
}

}  // namespace vntr::engine
