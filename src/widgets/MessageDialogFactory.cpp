/*
 * Builds and runs the blocking message dialogs. Each create call forwards to open with its kind,
 * and open finds or makes a parent shell, builds a MessageDialog, sizes and centres it, then runs
 * its modal loop. The result is the index of the clicked button, because each button's click calls
 * done with that index; reject gives -1, and Escape and the close box both reach reject. Centring
 * happens twice, once in open after adjustSize and again in showEvent, so centreOn must be set
 * before exec.
 */
#include "MessageDialogFactory.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <memory>

#include "Style.h"
#include "UiThread.h"
#include "WindowSize.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

namespace {

// Maps a kind to the style's standard icon. INFORMATION and CONFIRMATION leave the switch and both
// get the information icon.
QStyle::StandardPixmap iconOf(MessageDialogFactory::Kind kind) {
    switch (kind) {
        case MessageDialogFactory::Kind::ERROR: return QStyle::SP_MessageBoxCritical;
        case MessageDialogFactory::Kind::QUESTION: return QStyle::SP_MessageBoxQuestion;
        case MessageDialogFactory::Kind::WARNING: return QStyle::SP_MessageBoxWarning;
        case MessageDialogFactory::Kind::INFORMATION:
        case MessageDialogFactory::Kind::CONFIRMATION: break;
    }
    return QStyle::SP_MessageBoxInformation;
}

// Our own dialog rather than QMessageBox, which adds an OK button when given none and maps Escape to
// a button it guesses: here the result is the button's index, -1 for the close box and Escape.
class MessageDialog : public QDialog {
public:
    MessageDialog(QWidget* parent, MessageDialogFactory::Kind kind, const QString& title, const QString& message,
                  const std::vector<QString>& buttons)
        : QDialog(parent) {
        // The object name lets callers and tests find an open message dialog among the top-level
        // widgets.
        setObjectName(MessageDialogFactory::DIALOG_NAME);
        // Dialog is set before applyShellStyle because that function tests this flag to keep the
        // window a dialog rather than a plain window.
        setWindowFlags(Qt::Dialog);
        Style::applyShellStyle(this, Style::MESSAGE_DIALOG);
        setWindowTitle(title);
        auto* outer = new QVBoxLayout(this);
        auto* row = new QHBoxLayout();
        auto* icon = new QLabel(this);
        // The icon size comes from the current style, so the picture matches the style's
        // message-box icon metric.
        int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        icon->setPixmap(style()->standardIcon(iconOf(kind), nullptr, this).pixmap(size, size));
        icon->setAlignment(Qt::AlignTop);
        auto* text = new QLabel(message, this);
        text->setWordWrap(true);
        text->setObjectName("message");
        row->addWidget(icon);
        // Stretch factor 1 gives the wrapping text the row's spare width, while the icon keeps its
        // own size.
        row->addWidget(text, 1);
        outer->addLayout(row);
        auto* buttonRow = new QHBoxLayout();
        // The leading stretch pushes the buttons to the right edge of the row.
        buttonRow->addStretch(1);
        for (size_t i = 0; i < buttons.size(); ++i) {
            auto* b = new QPushButton(buttons[i], this);
            // Buttons are named button0, button1 and so on, in the order given, so each name
            // carries the result that button returns.
            b->setObjectName(QString("button%1").arg(i));
            // Only the first button is default and auto-default, so Enter presses it; with an
            // empty list no button is default.
            if (i == 0) {
                b->setDefault(true);
                b->setAutoDefault(true);
            }
            // The index is captured by value, and done ends exec with it; for example, the third
            // button returns 2.
            connect(b, &QPushButton::clicked, this, [this, i] { done(static_cast<int>(i)); });
            buttonRow->addWidget(b);
        }
        outer->addLayout(buttonRow);
        setSizeGripEnabled(false);
    }
    // Returns -1 rather than QDialog's Rejected value 0, which would be the same as pressing the
    // first button.
    void reject() override { done(-1); }
    // Set by open after the first centring. While it is null, showEvent skips the second centring.
    QWidget* centreOn = nullptr;

protected:
    // The style settles the last pixels of the size only when the dialog is shown.
    void showEvent(QShowEvent* event) override {
        if (centreOn != nullptr) MessageDialogFactory::centerDialog(centreOn, this);
        QDialog::showEvent(event);
    }
};

// Returns parent when one is given. Otherwise it makes a styled, screen-centred top-level widget
// held by made, so the caller's unique_ptr deletes it when the call ends.
QWidget* parentShellFor(QWidget* parent, std::unique_ptr<QWidget>& made) {
    if (parent != nullptr) return parent;
    made = std::make_unique<QWidget>();
    Style::applyShellStyle(made.get(), Style::SHELL_TRIM);
    WindowSize::centerGUI(made.get());
    return made.get();
}

}  // namespace

int MessageDialogFactory::open(Kind kind, QWidget* parent, const QString& title, const QString& message,
                               const std::vector<QString>& buttons, const std::function<void(QDialog*)>& opened) {
    // Throws IllegalStateException when called off the UI thread.
    Ui::checkUiThread();
    // The hidden parent made for a call without one goes with the dialog.
    std::unique_ptr<QWidget> madeParent;
    QWidget* parentShell = parentShellFor(parent, madeParent);
    // The dialog is declared after madeParent, so it is destroyed first on return, before the
    // parent that owns it as a child is deleted.
    MessageDialog dialog(parentShell, kind, title, message, buttons);
    // The title bar shows the whole title: a test's long name is not cut short there.
    WindowSize::fitTitle(&dialog);
    // Polishing applies the style before adjustSize, so the computed size includes the style's
    // fonts and margins.
    dialog.ensurePolished();
    dialog.adjustSize();
    // First centring, on the polished size; the pass in showEvent corrects the last pixels.
    centerDialog(parentShell, &dialog);
    dialog.centreOn = parentShell;
    // Called after sizing and centring but before exec, so the callback sees the final dialog and
    // can keep it to call done later.
    if (opened) opened(&dialog);
    // exec blocks in a nested event loop and returns the value given to done.
    return dialog.exec();
}

int MessageDialogFactory::createErrorDialog(QWidget* parent, const QString& title, const QString& message,
                                            const std::vector<QString>& buttons) {
    return open(Kind::ERROR, parent, title, message, buttons);
}
int MessageDialogFactory::createInformationDiaglog(QWidget* parent, const QString& title, const QString& message,
                                                   const std::vector<QString>& buttons) {
    return open(Kind::INFORMATION, parent, title, message, buttons);
}
int MessageDialogFactory::createConfirmationDiaglog(QWidget* parent, const QString& title, const QString& message,
                                                    const std::vector<QString>& buttons) {
    return open(Kind::CONFIRMATION, parent, title, message, buttons);
}
int MessageDialogFactory::createQuestionDiaglog(QWidget* parent, const QString& title, const QString& message,
                                                const std::vector<QString>& buttons) {
    return open(Kind::QUESTION, parent, title, message, buttons);
}
int MessageDialogFactory::createWarningDiaglog(QWidget* parent, const QString& title, const QString& message,
                                               const std::vector<QString>& buttons) {
    return open(Kind::WARNING, parent, title, message, buttons);
}

// parentShell goes through NullChecker, while a null dialog is simply ignored.
void MessageDialogFactory::centerDialog(QWidget* parentShell, QWidget* dialog) {
    NullChecker::check("parentShell", parentShell);
    if (dialog == nullptr) return;
    // Centres by frame geometry, title bar included, so the whole window sits centred over the
    // parent's frame.
    WindowSize::moveFrameTo(dialog, WindowSize::centeredOnParent(parentShell->frameGeometry(), dialog->frameGeometry()));
    dialog->setFocus();
}

}  // namespace vntrinc
