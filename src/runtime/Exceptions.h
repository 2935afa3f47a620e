#pragma once
// The program's failure kinds. Every failure the program raises derives from RuntimeException,
// so a catch-all can report any of them with its text.

#include <stdexcept>
#include <string>

namespace vntrinc {

class RuntimeException : public std::runtime_error {
public:
    explicit RuntimeException(const std::string& message) : std::runtime_error(message) {}
    // The exception's kind, as the program's log lines name it.
    virtual const char* kind() const noexcept { return "RuntimeException"; }
    // Kind and message, the text form used in log lines.
    std::string toString() const { return std::string(kind()) + ": " + what(); }
};

#define VNTR_DECLARE_EXCEPTION(Name, Base)                                              \
    class Name : public Base {                                                         \
    public:                                                                            \
        explicit Name(const std::string& message) : Base(message) {}                   \
        const char* kind() const noexcept override { return #Name; }                  \
    };

// A missing (null) argument.
VNTR_DECLARE_EXCEPTION(NullPointerException, RuntimeException)
// A present but wrong value.
VNTR_DECLARE_EXCEPTION(IllegalArgumentException, RuntimeException)
// An operation called in the wrong order or state.
VNTR_DECLARE_EXCEPTION(IllegalStateException, RuntimeException)
VNTR_DECLARE_EXCEPTION(UnsupportedOperationException, RuntimeException)
VNTR_DECLARE_EXCEPTION(IndexOutOfBoundsException, RuntimeException)
// Input and output failures.
VNTR_DECLARE_EXCEPTION(IOException, RuntimeException)
VNTR_DECLARE_EXCEPTION(FileNotFoundException, IOException)
// A native library or one of its entries could not be loaded.
VNTR_DECLARE_EXCEPTION(LinkageError, RuntimeException)

}  // namespace vntrinc
