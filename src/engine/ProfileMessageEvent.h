#pragma once
// One progress text of a system profiling run, as the snapshot tool hands it to its listeners.

#include <optional>
#include <string>

namespace vntrinc {

class ProfileMessageEvent {
public:
    // Raises NullPointerException naming "profileMessage" for an absent text; "" is accepted.
    explicit ProfileMessageEvent(const std::optional<std::string>& profileMessage);
    const std::string& getMessage() const { return message; }

private:
    std::string message;
};

}  // namespace vntrinc
