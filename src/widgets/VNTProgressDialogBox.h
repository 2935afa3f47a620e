#pragma once
// A progress monitor dialog with the program's title and icon and no button bar (so no Cancel
// button, whatever its flag says). Making one also gives its parent that title and icon.

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;

namespace vntrinc {

// What running work reports to a progress dialog.
class ProgressMonitor {
public:
    static constexpr int UNKNOWN = -1;
    virtual ~ProgressMonitor() = default;
    // totalWork UNKNOWN (or below 1) runs the bar without end.
    virtual void beginTask(const QString& name, int totalWork) = 0;
    virtual void worked(int work) = 0;
    virtual void subTask(const QString& name) = 0;
    virtual void setTaskName(const QString& name) = 0;
    virtual void done() = 0;
    virtual bool isCanceled() const = 0;
    virtual void setCanceled(bool canceled) = 0;
};

// The dialog of running work: a message line, a progress bar and a sub-task line.
class ProgressMonitorDialog : public QDialog, private ProgressMonitor {
public:
    static constexpr const char* DEFAULT_TASKNAME = "";

    explicit ProgressMonitorDialog(QWidget* parent);

    // Opens the dialog, runs work on the UI thread with the dialog's monitor and closes it; the
    // work's failure reaches the caller after the dialog is closed.
    void run(const std::function<void(ProgressMonitor&)>& work);
    ProgressMonitor& getProgressMonitor() { return *this; }
    QLabel* getMessageLabel() const { return messageLabel; }
    QLabel* getSubTaskLabel() const { return subTaskLabel; }
    QProgressBar* getProgressIndicator() const { return progressIndicator; }

    // Makes the window's contents once (before it is first shown).
    void create();

protected:
    virtual void configureShell(QWidget* shell);
    virtual QWidget* createContents(QWidget* parent);
    // The message, the bar and the sub-task line into parent's layout.
    void createProgressArea(QWidget* parent);

private:
    void beginTask(const QString& name, int totalWork) override;
    void worked(int work) override;
    void subTask(const QString& name) override;
    void setTaskName(const QString& name) override;
    void done() override;
    bool isCanceled() const override { return canceled; }
    void setCanceled(bool c) override { canceled = c; }

    QLabel* messageLabel = nullptr;
    QLabel* subTaskLabel = nullptr;
    QProgressBar* progressIndicator = nullptr;
    bool created = false;
    bool canceled = false;
};

class VNTProgressDialogBox : public ProgressMonitorDialog {
public:
    // Raises NullPointerException naming "parent" without one.
    VNTProgressDialogBox(QWidget* parent, bool showCancelButton);
    bool getShowCancelButton() const { return showCancelButton; }

protected:
    // Title: the bundle's "title"; icon: the program's icon.
    void configureShell(QWidget* shell) override;
    // The progress area only, no button bar; returns parent.
    QWidget* createContents(QWidget* parent) override;

private:
    bool showCancelButton;
};

}  // namespace vntrinc
