#pragma once
// The small waiting window: information icon, message, an optional running bar and an update line.
// It takes no input and only its owner closes it (dispose).

#include <QString>

class QLabel;
class QWidget;

namespace vntrinc {

class ProgressDialog {
public:
    ProgressDialog() = default;
    ProgressDialog(const ProgressDialog&) = delete;
    ProgressDialog& operator=(const ProgressDialog&) = delete;

    // Opens the window, application-modal and disabled, centred over parent (or over a hidden
    // window centred on the primary screen when parent is null).
    QWidget* createProgressShell(QWidget* parent, const QString& title, const QString& message, bool showProgressBar);
    QWidget* getShell() const { return progressShell; }
    QLabel* getUpdateLabel() const { return updateLabel; }

    // Closes and deletes shell, a progress window (with the hidden parent it made). UI thread.
    static void dispose(QWidget* shell);

    static constexpr const char* SHELL_NAME = "vntrProgressShell";

private:
    QWidget* progressShell = nullptr;
    QLabel* updateLabel = nullptr;
};

}  // namespace vntrinc
