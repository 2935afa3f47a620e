#pragma once
// Displays that are named but cannot be opened, for the whole-program tests of the programs that
// show windows: an X display number that no server serves, a socket path that is no X server, and
// Wayland on a socket that is missing (with QT_QPA_PLATFORM=wayland; where Qt's Wayland plugin is
// not installed, that is also Wayland without its plugin).

#include <string>
#include <utility>
#include <vector>

#include "TestFiles.h"

namespace vntrtest {

struct UnopenableDisplay {
    std::string shape;                                             // for the trace
    std::vector<std::pair<std::string, std::string>> environment;  // the variables that name it
    std::string named;                                             // as an error line names it
};

class UnopenableDisplays {
public:
    // The socket is bound in `folder`. The display number is one with no X socket, and its lock
    // (/tmp/.X<n>-lock, as X servers take it) is held until destruction, so no server takes it
    // meanwhile.
    explicit UnopenableDisplays(const fs::path& folder);
    ~UnopenableDisplays();
    UnopenableDisplays(const UnopenableDisplays&) = delete;
    UnopenableDisplays& operator=(const UnopenableDisplays&) = delete;

    const std::vector<UnopenableDisplay>& all() const { return displays; }
    // What a run removes from the environment before it sets a shape's variables.
    static std::vector<std::string> displayVariables() { return {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}; }

private:
    std::vector<UnopenableDisplay> displays;
    fs::path lock;
    int socketFd = -1;
};

}  // namespace vntrtest
