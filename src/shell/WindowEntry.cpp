// The entries of the window library (see WindowLibrary.h).
#include "Desktop.h"
#include "WindowLibrary.h"
#include "snapshot/windows/SnapshotWindows.h"

namespace {

// Each wrapper adapts a static Desktop member to a plain function pointer for the entries table.
[[noreturn]] void runUI() { vntrinc::Desktop::runUI(); }

[[noreturn]] void handleFatal(const std::string& message) { vntrinc::Desktop::handleFatal(message); }

std::shared_ptr<vntrinc::SnapshotUi> snapshotUi() { return std::make_shared<vntrinc::QtSnapshotUi>(); }

// A static table, so the returned pointer stays valid while the library is loaded.
const vntrinc::WindowLibrary::Entries entries{vntrinc::WindowLibrary::VERSION, runUI, handleFatal, snapshotUi};

}  // namespace

// Exported unmangled with default visibility so dlsym finds it under ENTRY_SYMBOL.
extern "C" __attribute__((visibility("default"))) const vntrinc::WindowLibrary::Entries* vntr_window_library() {
    return &entries;
}
