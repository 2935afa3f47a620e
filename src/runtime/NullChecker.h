#pragma once
// Argument checks run at the top of public operations.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Exceptions.h"

namespace vntrinc {

class NullChecker {
public:
    NullChecker() = delete;

    // Raises NullPointerException naming the variable when value is null (a null pointer, an empty
    // smart pointer or an empty optional). A null variableName gives "The object cannot be null.".
    template <class T>
    static void check(const char* variableName, const T& value) {
        if (!isNull(value)) return;
        fail(variableName);
    }
    template <class T>
    static void check(const std::string& variableName, const T& value) {
        check(variableName.c_str(), value);
    }

    [[noreturn]] static void fail(const char* variableName) {
        if (variableName == nullptr) throw NullPointerException("The object cannot be null.");
        throw NullPointerException(std::string("The variable \"") + variableName + "\" cannot be null.");
    }

private:
    template <class T> static bool isNull(T* p) { return p == nullptr; }
    template <class T> static bool isNull(const std::shared_ptr<T>& p) { return !p; }
    template <class T> static bool isNull(const std::unique_ptr<T>& p) { return !p; }
    template <class T> static bool isNull(const std::weak_ptr<T>& p) { return p.expired(); }
    template <class T> static bool isNull(const std::optional<T>& p) { return !p.has_value(); }
    static bool isNull(std::nullptr_t) { return true; }
    // Values (strings, numbers, references) are always present.
    template <class T> static bool isNull(const T&) { return false; }
};

}  // namespace vntrinc
