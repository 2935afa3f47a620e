#pragma once
// The small modal window that shows the progress texts while a worker thread profiles; it closes
// itself when the worker has ended, whether profiling succeeded, failed or threw.

#include <QPointer>

#include <memory>

#include "engine/ProfileMessageEventListener.h"

class QLabel;
class QWidget;

namespace vntrinc {

class SysInfoSnapShot;

class ProfilerProgressWindow : public ProfileMessageEventListener,
                               public std::enable_shared_from_this<ProfilerProgressWindow> {
public:
    static constexpr int WIDTH = 400;
    static constexpr int HEIGHT = 100;

    // Builds and opens the window (over parentShell, or over a new hidden window) and registers it
    // as progress listener of the snapshot. NullPointerException naming "snapShotInstance".
    static std::shared_ptr<ProfilerProgressWindow> create(QWidget* parentShell, SysInfoSnapShot* snapShotInstance);
    ~ProfilerProgressWindow() override;

    // Profiles on a worker thread and runs the event loop until the window is disposed. True when
    // profiling succeeded.
    bool run();
    void progressChanged(const ProfileMessageEvent& event) override;

    QWidget* getShell() const { return progressShell; }

    // The tasks of the window: the worker's body, the disposal and the label update, each on its
    // thread.
    class ProfileWorker;
    class ProgressShellDisposer;
    class MessageLabelUpdater;

private:
    ProfilerProgressWindow(QWidget* parentShell, SysInfoSnapShot* snapShotInstance);

    QPointer<QLabel> progressLabel;
    QPointer<QWidget> progressShell;
    std::unique_ptr<QWidget> hiddenParent;
    SysInfoSnapShot* snapShotInstance;
};

}  // namespace vntrinc
