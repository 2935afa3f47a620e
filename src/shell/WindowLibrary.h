#pragma once
// The window library, libvntrwindows.so beside the executable: the desktop program and the snapshot
// tool's windows, everything that needs Qt. The program entry opens it only on the paths that show
// windows, so the headless mode and the snapshot's silent run map no window system. The library
// takes the program's own code (settings, logger, engine client, snapshot core) from the executable
// that opens it: both are built from one tree, so its entries may pass C++ types.

#include <memory>
#include <string>

namespace vntrinc {

class SnapshotUi;

namespace WindowLibrary {

inline constexpr const char* FILE_NAME = "libvntrwindows.so";
// An extern "C" function without arguments that returns the entries.
inline constexpr const char* ENTRY_SYMBOL = "vntr_window_library";
// Raised whenever the entries below change.
inline constexpr int VERSION = 1;

struct Entries {
    int version;
    // The graphical start-up (Desktop::runUI); ends the process.
    void (*runUI)();
    // The entry's last resort (Desktop::handleFatal); ends the process.
    void (*handleFatal)(const std::string& message);
    // The Qt side of the snapshot tool's dialogs and window run.
    std::shared_ptr<SnapshotUi> (*snapshotUi)();
};

using EntryFunction = const Entries* (*)();

// The library's entries, opened on first use from the installation folder as code that root alone
// can change; null with the reason in `why` when it is missing, refused or not this program's.
const Entries* load(std::string& why);

}  // namespace WindowLibrary
}  // namespace vntrinc
