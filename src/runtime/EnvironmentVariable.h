#pragma once
// One variable of the process environment, with the name rules of the platform that "os.name"
// names: ignoring case for Windows, exact for Linux.

#include <optional>
#include <string>

namespace vntrinc {

class EnvironmentVariable {
public:
    EnvironmentVariable() = delete;

    // None when the variable is not set or the platform is unknown (with a warning line).
    // NullPointerException without a name.
    static std::optional<std::string> getEnvironmentVariable(const std::optional<std::string>& variable);
};

}  // namespace vntrinc
