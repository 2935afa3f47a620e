/*
 * Declares the exception hierarchy: a root over std::exception that carries a String message, and
 * subclasses for assertions, null pointers, index ranges and serialization, each adding only its
 * own fields. The destructors are declared here and defined out of line, so each class has one
 * home for its type identity.
 */
#pragma once
// Common's exception family: every failure of a module's support code derives from vnt::Exception.

#include <cstdint>
#include <exception>
#include <string>

#include "vnt/Export.h"
#include "vnt/String.h"

namespace vnt {

class VNT_API Exception : public std::exception {
public:
    explicit Exception(String message) : message_(std::move(message)) {}
    ~Exception() override;
    const String& getMessage() const { return message_; }
    // The pointer stays valid only as long as the exception object itself.
    const char* what() const noexcept override { return message_.c_str(); }

private:
    String message_;
};

class VNT_API AssertionFailure : public Exception {
public:
    AssertionFailure(const char* file, int line, const char* text);
    ~AssertionFailure() override;
};

class VNT_API NullPointer : public Exception {
public:
    explicit NullPointer(const String& text) : Exception(text) {}
    ~NullPointer() override;
};

class VNT_API IndexOutOfBounds : public Exception {
public:
    IndexOutOfBounds(int64_t low, int64_t high, int64_t index);
    ~IndexOutOfBounds() override;
    // The bounds and the index are kept apart from the message, so a handler can read them without
    // parsing text.
    int64_t low() const { return low_; }
    int64_t high() const { return high_; }
    int64_t index() const { return index_; }

private:
    int64_t low_, high_, index_;
};

class VNT_API SerializationFailed : public Exception {
public:
    // detail holds the parser's own description, kept apart from the main message.
    SerializationFailed(const String& text, const String& detail) : Exception(text), detail_(detail) {}
    ~SerializationFailed() override;
    const String& detail() const { return detail_; }

private:
    String detail_;
};

}  // namespace vnt

// A broken precondition: raises vnt::AssertionFailure with the file, the line and the condition.
#define VNT_ASSERT(cond) \
    do { \
        if (!(cond)) throw ::vnt::AssertionFailure(__FILE__, __LINE__, #cond); \
    } while (false)
