/*
 * Builds the messages of the exceptions that carry a source location or an index range, and gives
 * each class's destructor its single definition.
 */
#include "vnt/Exception.h"

#include <string>

namespace vnt {

namespace {
std::string baseName(const char* file) {
    std::string f = file ? file : "";
    auto slash = f.find_last_of("/\\");
    // Keeps only what follows the last slash or backslash, so "src/a/x.cpp" gives "x.cpp"; a null
    // file gives an empty name.
    return slash == std::string::npos ? f : f.substr(slash + 1);
}
}  // namespace

// Key functions: one definition of each type's identity, in this library.
Exception::~Exception() = default;
AssertionFailure::~AssertionFailure() = default;
NullPointer::~NullPointer() = default;
IndexOutOfBounds::~IndexOutOfBounds() = default;
SerializationFailed::~SerializationFailed() = default;

AssertionFailure::AssertionFailure(const char* file, int line, const char* text)
    : Exception(String("Assertion failed: " + std::string(text ? text : "") + " (" + baseName(file) + ", line " +
                       std::to_string(line) + ")")) {}

// Index 7 with bounds 0 and 5 reads "Index out of bounds: 7 not in 0..5".
IndexOutOfBounds::IndexOutOfBounds(int64_t low, int64_t high, int64_t index)
    : Exception(String("Index out of bounds: " + std::to_string(index) + " not in " + std::to_string(low) + ".." +
                       std::to_string(high))),
      low_(low), high_(high), index_(index) {}

}  // namespace vnt
