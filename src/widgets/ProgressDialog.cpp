/*
 * Builds the waiting window and tears it down. When parent is null, createProgressShell first
 * makes a hidden styled parent. It then builds a ProgressShell holding a two-column grid: icon,
 * message, an optional indeterminate bar, an update label and a spacer. The window is shown
 * disabled, and the object records it and the update label. Only dispose lets it close: it sets
 * ownerCloses so that closeEvent and reject let the close through, then deletes the shell and any
 * parent it made.
 */
#include "ProgressDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>

#include "GridLayout.h"
#include "Style.h"
#include "UiThread.h"
#include "WidgetFactory.h"
#include "WindowSize.h"

namespace vntrinc {

namespace {

// Takes no input and refuses every close request (close box, Alt+F4, Escape) but its owner's.
class ProgressShell : public QDialog {
public:
    explicit ProgressShell(QWidget* parent) : QDialog(parent) {}
    // False until dispose runs. While it is false, closeEvent ignores every close and reject does
    // nothing.
    bool ownerCloses = false;
    // The hidden parent made for a null parent, deleted by dispose after the shell; null when the
    // caller gave a parent.
    QWidget* madeParent = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (ownerCloses)
            QDialog::closeEvent(event);
        else
            event->ignore();
    }
    void reject() override {
        if (ownerCloses) QDialog::reject();
    }
};

}  // namespace

QWidget* ProgressDialog::createProgressShell(QWidget* parent, const QString& title, const QString& message,
                                             bool showProgressBar) {
    Ui::checkUiThread();
    QWidget* madeParent = nullptr;
    // Without a parent there is nothing to centre over, so a hidden shell centred on the screen
    // takes the parent's place.
    if (parent == nullptr) {
        madeParent = new QWidget();
        Style::applyShellStyle(madeParent, Style::SHELL_TRIM);
        WindowSize::centerGUI(madeParent);
        parent = madeParent;
    }
    auto* shell = new ProgressShell(parent);
    shell->madeParent = madeParent;
    shell->setObjectName(SHELL_NAME);
    // Dialog is set before applyShellStyle, so the flags it builds stay those of a dialog.
    shell->setWindowFlags(Qt::Dialog);
    Style::applyShellStyle(shell, Style::PROGRESS_SHELL);
    GridLayout::install(shell);
    shell->setWindowTitle(title);
    WidgetFactory::setBackgroundColor(shell, QApplication::palette().color(QPalette::Window));

    // The content takes the parent's background, while the shell itself takes the palette's window
    // colour.
    QColor parentBackground = WidgetFactory::getBackground(parent);
    QWidget* content = WidgetFactory::getComposite(shell, Style::NONE, &parentBackground);
    GridLayout::install(content, 2, false);
    setLayoutData(content, GridData(GridData::FILL_HORIZONTAL));

    QPixmap icon = shell->style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, shell).pixmap(32, 32);
    QLabel* iconLabel = WidgetFactory::getImageLabel(content, &icon);
    setLayoutData(iconLabel, GridData(GridData::FILL_BOTH));

    QLabel* messageLabel = WidgetFactory::getLabel(content, Style::WRAP, message);
    // With a bar, the message sits at the top of its cell; without one, it is centred vertically
    // beside the icon.
    GridData messageData(showProgressBar ? GridData::HORIZONTAL_ALIGN_FILL | GridData::VERTICAL_ALIGN_BEGINNING
                                         : GridData::HORIZONTAL_ALIGN_FILL | GridData::VERTICAL_ALIGN_CENTER);
    messageData.widthHint = 400;
    setLayoutData(messageLabel, messageData);
    messageLabel->setFont(QApplication::font());
    messageLabel->setObjectName("message");

    if (showProgressBar) {
        QProgressBar* bar = WidgetFactory::getProgressBar(content, Style::INDETERMINATE, 100);
        GridData barData(GridData::HORIZONTAL_ALIGN_FILL);
        barData.widthHint = 400;
        // A span of 2 puts the bar on its own row, under both the icon and the message.
        barData.horizontalSpan = 2;
        setLayoutData(bar, barData);
        bar->setObjectName("bar");
    }

    // Starts empty; the owner fills it through getUpdateLabel.
    updateLabel = WidgetFactory::getLabel(content, Style::WRAP, QString(), &WidgetFactory::FontType::DETAILS);
    GridData updateData(GridData::HORIZONTAL_ALIGN_FILL);
    // The icon has no width yet: nothing is laid out.
    updateData.widthHint = 400;
    updateData.horizontalSpan = 2;
    setLayoutData(updateLabel, updateData);
    updateLabel->setFont(QApplication::font());
    updateLabel->setObjectName("update");

    QLabel* spacer = WidgetFactory::getLabel(content, Style::WRAP, QString());
    GridData spacerData(GridData::HORIZONTAL_ALIGN_FILL);
    spacerData.horizontalSpan = 2;
    setLayoutData(spacer, spacerData);

    // Polishing before adjustSize lets the size include the style's fonts and margins.
    shell->ensurePolished();
    shell->adjustSize();
    WindowSize::centerChildShell(parent, shell);
    shell->show();
    // Showing may settle the size by a few pixels: centre again.
    WindowSize::centerChildShell(parent, shell);
    // Disabled after show: the window stays visible but takes no mouse or key input, and
    // PROGRESS_SHELL's application modality blocks the other windows.
    shell->setEnabled(false);
    shell->setFocus();
    progressShell = shell;
    return shell;
}

void ProgressDialog::dispose(QWidget* shell) {
    Ui::checkUiThread();
    // A null shell, or one that is not a ProgressShell, is ignored.
    auto* progress = dynamic_cast<ProgressShell*>(shell);
    if (progress == nullptr) return;
    progress->ownerCloses = true;
    // close now reaches QDialog::closeEvent, because ownerCloses is set.
    progress->close();
    QWidget* madeParent = progress->madeParent;
    // The shell is deleted before its made parent; deleting the parent first would delete the
    // shell as its child and leave progress dangling.
    delete progress;
    delete madeParent;
}

}  // namespace vntrinc
