/*
 * Shows a progress window for work run on the calling thread. create builds the contents once by
 * calling the virtual configureShell and createContents, so a subclass's versions apply, and every
 * monitor method calls create first, so the first report also builds the window. run shows the
 * window, passes the work the private ProgressMonitor side to report through, then closes the
 * window. Reports pump the event loop so the window repaints while the work holds the thread.
 */
#include "VNTProgressDialogBox.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <exception>

#include "ImageManager.h"
#include "Style.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"

namespace vntrinc {

ProgressMonitorDialog::ProgressMonitorDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog);
    Style::applyShellStyle(this, Style::PROGRESS_SHELL);
}

// The flag is set before the hooks run, so a hook that reaches a monitor method does not build the
// contents a second time.
void ProgressMonitorDialog::create() {
    if (created) return;
    created = true;
    configureShell(this);
    createContents(this);
}

void ProgressMonitorDialog::configureShell(QWidget*) {}

QWidget* ProgressMonitorDialog::createContents(QWidget* parent) {
    createProgressArea(parent);
    return parent;
}

void ProgressMonitorDialog::createProgressArea(QWidget* parent) {
    // Adds to a vertical layout the parent already has; otherwise it makes one.
    auto* layout = qobject_cast<QVBoxLayout*>(parent->layout());
    if (layout == nullptr) layout = new QVBoxLayout(parent);
    messageLabel = new QLabel(DEFAULT_TASKNAME, parent);
    messageLabel->setWordWrap(true);
    progressIndicator = new QProgressBar(parent);
    progressIndicator->setTextVisible(false);
    // A (0, 0) range is Qt's busy indicator, shown until beginTask gives a total.
    progressIndicator->setRange(0, 0);
    subTaskLabel = new QLabel(parent);
    layout->addWidget(messageLabel);
    layout->addWidget(progressIndicator);
    layout->addWidget(subTaskLabel);
}

void ProgressMonitorDialog::run(const std::function<void(ProgressMonitor&)>& work) {
    create();
    // Cleared on each run, so a cancel from an earlier run does not carry over.
    canceled = false;
    show();
    // Lets the window paint before the work takes the thread.
    QApplication::processEvents();
    std::exception_ptr failure;
    try {
        work(*this);
    } catch (...) {
        failure = std::current_exception();
    }
    close();
    if (failure) std::rethrow_exception(failure);
}

void ProgressMonitorDialog::beginTask(const QString& name, int totalWork) {
    create();
    setTaskName(name);
    if (totalWork < 1)
        progressIndicator->setRange(0, 0);
    else
        progressIndicator->setRange(0, totalWork);
    progressIndicator->setValue(0);
    QApplication::processEvents();
}

void ProgressMonitorDialog::worked(int work) {
    create();
    // Only a counted bar moves: with a maximum of 10 and a value of 8, worked(5) stops at 10. A
    // busy bar ignores the amount.
    if (progressIndicator->maximum() > 0)
        progressIndicator->setValue(std::min(progressIndicator->maximum(), progressIndicator->value() + work));
    QApplication::processEvents();
}

void ProgressMonitorDialog::subTask(const QString& name) {
    create();
    subTaskLabel->setText(name);
    QApplication::processEvents();
}

void ProgressMonitorDialog::setTaskName(const QString& name) {
    create();
    messageLabel->setText(name);
}

void ProgressMonitorDialog::done() {
    create();
    if (progressIndicator->maximum() > 0) progressIndicator->setValue(progressIndicator->maximum());
    subTaskLabel->clear();
}

VNTProgressDialogBox::VNTProgressDialogBox(QWidget* parent, bool showCancelButton)
    : ProgressMonitorDialog(parent), showCancelButton(showCancelButton) {
    NullChecker::check("parent", parent);
    // Only the parent gets the title and icon here; the dialog's own come later, when create calls
    // configureShell(this).
    configureShell(parent);
}

void VNTProgressDialogBox::configureShell(QWidget* shell) {
    shell->setWindowTitle(QString::fromStdString(Msg::getString("title")));
    shell->setWindowIcon(QIcon(ImageManager::ICON.getImage(true)));
}

QWidget* VNTProgressDialogBox::createContents(QWidget* parent) {
    createProgressArea(parent);
    return parent;
}

}  // namespace vntrinc
