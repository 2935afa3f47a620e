#pragma once
// The one way the program ends its process: flush the log, remove the files registered for
// removal, exit with the code. Tests replace the final step with a hook that throws.

#include <filesystem>
#include <functional>

#include "ReturnCodeEnums.h"

namespace vntrinc {

// Thrown by the test hook instead of ending the process.
struct ExitRequested {
    int code;
};

class ProcessExit {
public:
    ProcessExit() = delete;

    [[noreturn]] static void exit(const ReturnCodeEnums& code);
    [[noreturn]] static void exit(int code);

    // Removed at exit, like the files a run creates for its own use.
    static void deleteOnExit(const std::filesystem::path& file);

    // The hook receives the code after the clean-up; it must not return (tests throw ExitRequested).
    using Hook = std::function<void(int)>;
    static void setHook(Hook hook);
    // A hook that throws ExitRequested{code}.
    static void throwOnExit();
};

}  // namespace vntrinc
