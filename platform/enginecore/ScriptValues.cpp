#include "ScriptValues.h"

#include <iterator>
#include <span>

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

// Spans rather than references to arrays: GCC folds the identical copies of a per-size template
// and then checks one table's reads against another table's size (a false -Warray-bounds).
std::optional<int32_t> numberIn(std::span<const Named> table, std::string_view name) {
    for (const Named& n : table)
        if (name == n.name) return n.number;
    return std::nullopt;
}

std::string nameIn(std::span<const Named> table, int32_t number) {
    for (const Named& n : table)
        if (n.number == number) return n.name;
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
    return numberIn(std::span(BOX).subspan(r.first, r.count), name);
}

std::string messageBoxName(BoxGroup group, int32_t number) {
    Range r = rangeOf(group);
    return nameIn(std::span(BOX).subspan(r.first, r.count), number);
}

}  // namespace vntr::engine
