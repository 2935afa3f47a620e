#pragma once
// Shows a running test's message box as a dialog of the main window and sends the user's answer
// back to the engine. The engine's thread waits in showMessageBox until the answer was sent; the
// dialog runs on the UI thread, whose loop meanwhile serves the running page's updates and the
// boxes of other engine threads (a further dialog, answered first).

#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/EngineListeners.h"

class QDialog;
class QString;
class QWidget;

namespace vntrinc {

class MessageBoxMonitor : public MessageBoxListener {
public:
    // What a dialog needs of a box, and where its answer goes.
    struct Box {
        int32_t type = 0;
        int32_t option = 0;
        int32_t lookAndFeel = 0;
        std::string title, message;
        std::function<void(const std::string&)> setInput;
        std::function<void(int32_t)> sendReturn;
    };

    // loggerName: the class logger that receives the two entries of each box. The dialogs'
    // parent is the main window at the time of the box (a hidden window before it exists), never
    // a page's widget, which the page switch may delete under an open dialog.
    explicit MessageBoxMonitor(std::string loggerName = "com.vntrinc.qel.pages.vantrel.utility.MessageBoxMonitor");

    // Engine thread: logs, then runs the dialog on the UI thread and waits for it (at once when
    // called on the UI thread). NullPointerException naming "messageBox" for an event without one.
    void showMessageBox(const MessageBoxEvent& event) override;
    // Any thread: the engine withdrew the box. Its open dialog closes (or never opens) and nothing
    // is sent.
    void abortMessageBox() override;

    // Any thread: what showMessageBox does with the box it read from the engine.
    void showBox(const Box& box);
    // UI thread: the dialog of one box and its answer.
    void runDialog(const Box& box);

    // The buttons of an option (bundle texts); the answer of a dialog's return code (the button's
    // index, -1 for the close box and Escape). An unknown option has the single button
    // "MessageBox.OK" and answers RET_CANCEL.
    static std::vector<QString> getButtonOptions(int32_t option);
    static int32_t answerOf(int32_t option, int returnCode);

private:
    struct Pending {
        bool withdrawn = false;
        QPointer<QDialog> dialog;
    };
    std::string loggerName;
    std::mutex mutex;
    std::shared_ptr<Pending> pending;  // the box this monitor's engine thread waits on
};

}  // namespace vntrinc
