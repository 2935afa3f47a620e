#pragma once
// What the snapshot core asks of a user interface: blocking dialogs and the window run. The Qt
// side fills it when the program has windows; without one (no display, or the core alone) the
// headless form answers: a dialog's title and message go to the log and to standard error and
// count as answered with the first button, and a window run is refused.

#include <memory>
#include <string>
#include <vector>

namespace vntrinc {

class SysInfoSnapShot;

class SnapshotUi {
public:
    virtual ~SnapshotUi() = default;
    // A blocking error dialog without a parent; the index of the pressed button.
    virtual int createErrorDialog(const std::string& title, const std::string& message,
                                  const std::vector<std::string>& buttons) = 0;
    // The stand-alone window run: progress window, then the snapshot window until it is closed.
    virtual void runGUIMode(SysInfoSnapShot& snapshot) = 0;

    static SnapshotUi& get();
    static void set(std::shared_ptr<SnapshotUi> ui);
};

class HeadlessSnapshotUi : public SnapshotUi {
public:
    int createErrorDialog(const std::string& title, const std::string& message,
                          const std::vector<std::string>& buttons) override;
    // IllegalStateException: the window run needs a display.
    void runGUIMode(SysInfoSnapShot& snapshot) override;
};

}  // namespace vntrinc
