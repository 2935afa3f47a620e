#pragma once
// Walks kept in an engine object (children, properties, tests, modules, devices): the position
// lives in the object, under its cursor mutex.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EngineFailure.h"

namespace vntr::engine {

// A walk's position before its first operation ran.
struct Cursor {
    static constexpr size_t NOT_STARTED = static_cast<size_t>(-1);
};

template <class T>
const std::shared_ptr<T>& strong(const std::shared_ptr<T>& p) {
    return p;
}
template <class T>
std::shared_ptr<T> strong(const std::weak_ptr<T>& p) {
    return p.lock();
}

// Starts (first) or continues a walk over list and gives the handle of the next accepted object,
// 0 at the end. Continuing a walk that was never started is a wrong-state failure.
template <class List, class Accept>
uint64_t walk(std::mutex& mutex, size_t& cursor, const List& list, bool first, const char* nextOperation,
              Accept accept) {
    std::lock_guard lock(mutex);
    if (first) cursor = 0;
    else if (cursor == Cursor::NOT_STARTED)
        throw EngineFailure::wrongState(std::string(nextOperation) + " without a walk: call its first operation first");
    while (cursor < list.size()) {
        auto&& o = strong(list[cursor++]);
        if (o && accept(*o)) return o->handle;
    }
    return 0;
}

template <class List>
uint64_t walk(std::mutex& mutex, size_t& cursor, const List& list, bool first, const char* nextOperation) {
    return walk(mutex, cursor, list, first, nextOperation, [](const auto&) { return true; });
}

// "  " repeated for the indentation of the objects' toString(number, flag).
inline std::string indentOf(int64_t number) {
    if (number < 0) number = 0;
    if (number > 32) number = 32;
    return std::string(static_cast<size_t>(number) * 2, ' ');
}

// A typed value (a property's value). Its text is the value as the machine gives it; the
// elements of an array value are joined with ", ".
struct ValueObject {
    std::string dataType = "STRING";
    std::vector<std::string> values;

    std::string text() const {
        std::string t;
        for (size_t i = 0; i < values.size(); ++i) t += (i ? ", " : "") + values[i];
        return t;
    }
    bool operator==(const ValueObject&) const = default;
};

}  // namespace vntr::engine
