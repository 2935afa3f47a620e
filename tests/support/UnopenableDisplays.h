#pragma once
// Displays that are named but cannot be opened, for the whole-program tests of the programs that
// show windows: an X display number that no server serves; real sockets at an X display's own
// address that are no X server (one that accepts and closes, and ones that accept and never answer:
// at the socket's path, abstract, over TCP); an X server that answers a process's first connection
// (the program's probe) and never its later ones (Qt's own); an authority file that is a FIFO or
// /dev/zero; and Wayland on a socket that is missing, and on one that accepts and never answers
// (with QT_QPA_PLATFORM=wayland; where Qt's Wayland plugin is not installed, the first is Wayland
// without its plugin and the second cannot be made: a line says so). Every row sets the bound
// over the display's opening to DISPLAY_SECONDS.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestFiles.h"

namespace vntrtest {

struct UnopenableDisplay {
    std::string shape;                                             // for the trace
    std::vector<std::pair<std::string, std::string>> environment;  // the variables that name it
    std::string named;                                             // as an error line names it
    // Whether the probe passes and Qt's own connection stalls: the opening's clock ends it there.
    bool stallsInQt = false;
};

// A display number that no X server uses (no socket of its number, abstract or in /tmp/.X11-unix),
// kept from servers and from other tests by its lock (/tmp/.X<n>-lock, as X servers take it) while
// this lives. The folder of X servers' sockets is made as they make it (mode 1777) when missing.
class FreeXDisplay {
public:
    explicit FreeXDisplay(int from = 870);
    ~FreeXDisplay();
    FreeXDisplay(const FreeXDisplay&) = delete;
    FreeXDisplay& operator=(const FreeXDisplay&) = delete;
    int number() const { return n; }
    // "/tmp/.X11-unix/X<n>", where a server of the number puts its socket (and, abstract, its name).
    std::string socketPath() const { return "/tmp/.X11-unix/X" + std::to_string(n); }

private:
    int n = -1;
    fs::path lock;
};

class UnopenableDisplays {
public:
    // The FIFO is made in `folder`. Every socket is served until destruction.
    explicit UnopenableDisplays(const fs::path& folder);
    ~UnopenableDisplays();
    UnopenableDisplays(const UnopenableDisplays&) = delete;
    UnopenableDisplays& operator=(const UnopenableDisplays&) = delete;

    const std::vector<UnopenableDisplay>& all() const { return displays; }
    // The bound over the display's opening that every row sets (VNTR_DISPLAY_SECONDS).
    static constexpr int DISPLAY_SECONDS = 3;
    // What a run removes from the environment before it sets a shape's variables.
    static std::vector<std::string> displayVariables() {
        return {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"};
    }
    // Whether Qt's Wayland platform plugin is installed, so that a program's probe of Wayland gets
    // past it to the compositor.
    static bool waylandPluginInstalled();

private:
    void serve();

    std::vector<UnopenableDisplay> displays;
    std::vector<std::unique_ptr<FreeXDisplay>> numbers;
    enum class Serves { Closes, NeverAnswers, FirstOfAProcess };
    void answerSetup(int client);

    std::vector<std::pair<int, Serves>> listeners;
    std::vector<int> accepted;     // kept open
    std::vector<int> answeredFor;  // the processes whose first connection was answered
    std::vector<fs::path> socketFiles;
    int wake[2] = {-1, -1};
    std::thread server;
};

}  // namespace vntrtest
