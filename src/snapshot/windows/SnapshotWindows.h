#pragma once
// The snapshot tool's windows: the Qt side of SnapshotUi (dialogs and the stand-alone window run)
// and the snapshot window with its exit confirmation. The QApplication is made only when a window
// or dialog is to be shown, and only when a display can be opened; without one the headless
// answers of SnapshotUi apply.

#include <QWidget>

#include <memory>

#include "snapshot/SnapshotUi.h"

class QCloseEvent;

namespace vntrinc {

class SysInfoSnapShotPage;

class QtSnapshotUi : public SnapshotUi {
public:
    int createErrorDialog(const std::string& title, const std::string& message,
                          const std::vector<std::string>& buttons) override;
    void runGUIMode(SysInfoSnapShot& snapshot) override;

    // The process's QApplication, made on first need; none without a display. For a display that is
    // named but cannot be opened, `why` gets the reason. The opening runs within the display clock
    // (widgets/DisplayProbe.h); should it run out inside Qt, the process ends as a start without a
    // display ends: the dialog's title and message (when made for one) or the window run's failure
    // on standard error, and -11.
    static bool ensureApplication(std::string* why = nullptr, const std::string* title = nullptr,
                                  const std::string* message = nullptr);
};

// Installs the Qt side for this process.
void installSnapshotWindows();

// Profiles behind the progress window over parent (null: centred on the screen) and, when profiling
// failed, says so in an error dialog with the engine's text. UI thread; true when it succeeded.
bool profileBehindProgressWindow(QWidget* parent, SysInfoSnapShot& snapshot);

// The stand-alone snapshot window: a close request asks Yes/No first.
class SnapshotShell : public QWidget {
public:
    explicit SnapshotShell(SysInfoSnapShot& snapshot);
    ~SnapshotShell() override;
    QWidget* getContent() const { return content; }

    // The close-request listener of the window.
    class ExitConfirmationListener {
    public:
        explicit ExitConfirmationListener(QWidget* shell) : window(shell) {}
        // True when the close may go ahead (Yes).
        bool handleEvent();

    private:
        QWidget* window;
    };

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<SysInfoSnapShotPage> page;
    std::unique_ptr<ExitConfirmationListener> exitListener;
    QWidget* content = nullptr;
};

}  // namespace vntrinc
