/*
 * Shows a test's message box from the engine on the UI thread and sends the operator's answer back
 * to the engine's box. showMessageBox copies the native box into a Box, then showBox publishes a
 * Pending for it and blocks the engine thread in a synchronous UI call that runs runDialog. A
 * confirm box opens a button dialog whose pressed index answerOf turns into a return code; any
 * other type opens a text-input dialog. abortMessageBox marks the current Pending withdrawn and
 * closes its dialog, and runDialog then sends no answer.
 */
#include "MessageBoxMonitor.h"

#include <QDialog>
#include <QInputDialog>
#include <QMainWindow>

#include "MessageBox.h"
#include "PageHost.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/UiThread.h"

namespace vntrinc {

namespace {

using omrelbind::MessageBox;

QString buttonText(const char* key) { return QString::fromStdString(Msg::getString(key)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

Logger& logger(const std::string& name) { return VntrCategory::getInstance(name); }

// Any look-and-feel other than error, question or warning is shown as information.
MessageDialogFactory::Kind kindOf(int32_t lookAndFeel) {
    if (lookAndFeel == MessageBox::LF_ERROR()) return MessageDialogFactory::Kind::ERROR;
    if (lookAndFeel == MessageBox::LF_QUESTION()) return MessageDialogFactory::Kind::QUESTION;
    if (lookAndFeel == MessageBox::LF_WARNING()) return MessageDialogFactory::Kind::WARNING;
    return MessageDialogFactory::Kind::INFORMATION;
}

bool isKnownOption(int32_t option) {
    return option == MessageBox::OK() || option == MessageBox::OK_CANCEL() || option == MessageBox::YES_NO() ||
           option == MessageBox::YES_NO_CANCEL() || option == MessageBox::YES_NO_RETRY();
}

}  // namespace

MessageBoxMonitor::MessageBoxMonitor(std::string name) : loggerName(std::move(name)) {}

std::vector<QString> MessageBoxMonitor::getButtonOptions(int32_t option) {
    if (option == MessageBox::OK_CANCEL()) return {buttonText("MessageBox.OK"), buttonText("MessageBox.CANCEL")};
    if (option == MessageBox::YES_NO()) return {buttonText("MessageBox.YES"), buttonText("MessageBox.NO")};
    if (option == MessageBox::YES_NO_CANCEL())
        return {buttonText("MessageBox.YES"), buttonText("MessageBox.NO"), buttonText("MessageBox.CANCEL")};
    if (option == MessageBox::YES_NO_RETRY())
        return {buttonText("MessageBox.YES"), buttonText("MessageBox.NO"), buttonText("MessageBox.RETRY")};
    // OK and any unknown option both get a single OK button.
    return {buttonText("MessageBox.OK")};
}

// code is the pressed button's index in getButtonOptions' order; e.g. YES_NO_RETRY with 2 gives
// RET_RETRY. Any index past the first for OK_CANCEL or YES_NO, or past the second for three-button
// options, counts as the last button. An unknown option always answers RET_CANCEL, even though its
// only button reads OK.
int32_t MessageBoxMonitor::answerOf(int32_t option, int code) {
    if (option == MessageBox::OK()) return MessageBox::RET_OK();
    if (option == MessageBox::OK_CANCEL()) return code == 0 ? MessageBox::RET_OK() : MessageBox::RET_CANCEL();
    if (option == MessageBox::YES_NO()) return code == 0 ? MessageBox::RET_YES() : MessageBox::RET_NO();
    if (option == MessageBox::YES_NO_CANCEL() || option == MessageBox::YES_NO_RETRY()) {
        if (code == 0) return MessageBox::RET_YES();
        if (code == 1) return MessageBox::RET_NO();
        return option == MessageBox::YES_NO_CANCEL() ? MessageBox::RET_CANCEL() : MessageBox::RET_RETRY();
    }
    return MessageBox::RET_CANCEL();
}

void MessageBoxMonitor::showMessageBox(const MessageBoxEvent& event) {
    const std::shared_ptr<MessageBox>& native = event.getNativeMessageBox();
    NullChecker::check("messageBox", native);
    logger(loggerName).info("MessageBox event message: " + native->message() + " recieved.");
    logger(loggerName).info("Event: " + native->toString());
    Box box;
    box.type = native->type();
    box.option = native->option();
    box.lookAndFeel = native->lookAndFeel();
    box.title = native->title();
    box.message = native->message();
    // The callbacks hold the native box's shared_ptr, so the box lives as long as the Box's copies
    // of them.
    box.setInput = [native](const std::string& input) { native->setInput(input); };
    box.sendReturn = [native](int32_t code) { native->sendReturn(code); };
    showBox(box);
}

void MessageBoxMonitor::showBox(const Box& box) {
    auto mine = std::make_shared<Pending>();
    {
        std::lock_guard lock(mutex);
        // Only the newest box can be withdrawn: a box started while another is open replaces
        // pending.
        pending = mine;
    }
    try {
        // Blocks this engine thread until runDialog returns on the UI thread; that wait is what
        // lets the lambda take box by reference.
        Ui::syncExec([&] { runDialog(box); });
    } catch (...) {
        std::lock_guard lock(mutex);
        // Clears pending only if it is still this box's, so a newer box keeps its own.
        if (pending == mine) pending.reset();
        throw;
    }
    std::lock_guard lock(mutex);
    if (pending == mine) pending.reset();
}

void MessageBoxMonitor::abortMessageBox() {
    std::shared_ptr<Pending> box;
    {
        std::lock_guard lock(mutex);
        box = pending;
        // With no box open the withdrawal is dropped; it does not carry over to the next box.
        if (!box) return;
        box->withdrawn = true;
    }
    logger(loggerName).info("The message box was withdrawn by the engine.");
    // The UI thread (in the dialog's own loop) closes the dialog; the engine thread then returns
    // from showMessageBox without an answer.
    Ui::asyncExec([box] {
        if (box->dialog) box->dialog->done(-1);
    });
}

void MessageBoxMonitor::runDialog(const Box& box) {
    Ui::checkUiThread();
    std::shared_ptr<Pending> mine;
    {
        std::lock_guard lock(mutex);
        mine = pending;
        // A box withdrawn before the UI thread reached it never opens and sends no answer.
        if (mine && mine->withdrawn) return;
    }
    QWidget* parent = PageHost::get().getShell();
    // Records the open dialog on this box's Pending so that abortMessageBox can close it.
    const auto remember = [this, mine](QDialog* dialog) {
        std::lock_guard lock(mutex);
        if (mine) mine->dialog = dialog;
    };
    const auto withdrawn = [this, mine] {
        std::lock_guard lock(mutex);
        return mine && mine->withdrawn;
    };

    if (box.type == MessageBox::CONFIRM()) {
        const bool known = isKnownOption(box.option);
        if (!known) logger(loggerName).error("Unknown message box option: " + std::to_string(box.option));
        const int code = MessageDialogFactory::open(kindOf(box.lookAndFeel), parent, qs(box.title), qs(box.message),
                                                    getButtonOptions(box.option), remember);
        // A withdrawn box sends no answer, whatever the dialog returned.
        if (withdrawn()) return;
        box.sendReturn(answerOf(box.option, code));
        return;
    }

    QInputDialog dialog(parent);
    dialog.setObjectName("vntrInputDialog");
    dialog.setWindowTitle(qs(box.title));
    dialog.setLabelText(qs(box.message));
    // Starts empty; on cancel or close the engine gets an empty input and RET_CANCEL.
    dialog.setTextValue(QString());
    dialog.setOkButtonText(buttonText("MessageBox.OK"));
    dialog.setCancelButtonText(buttonText("MessageBox.CANCEL"));
    remember(&dialog);
    const int accepted = dialog.exec();
    if (withdrawn()) return;
    if (accepted == QDialog::Accepted) {
        box.setInput(dialog.textValue().toStdString());
        box.sendReturn(MessageBox::RET_OK());
    } else {
        box.setInput("");
        box.sendReturn(MessageBox::RET_CANCEL());
    }
}

}  // namespace vntrinc
