#pragma once
// Blocking message dialogs of five kinds: the result is the position of the pressed button, -1 when
// the dialog was closed without one (close box, Escape).

#include <QString>

#include <functional>
#include <vector>

class QDialog;
class QWidget;

namespace vntrinc {

class MessageDialogFactory final {
public:
    MessageDialogFactory() = delete;

    enum class Kind { ERROR, INFORMATION, CONFIRMATION, QUESTION, WARNING };

    static int createErrorDialog(QWidget* parent, const QString& title, const QString& message,
                                 const std::vector<QString>& buttons);
    static int createInformationDiaglog(QWidget* parent, const QString& title, const QString& message,
                                        const std::vector<QString>& buttons);
    static int createConfirmationDiaglog(QWidget* parent, const QString& title, const QString& message,
                                         const std::vector<QString>& buttons);
    static int createQuestionDiaglog(QWidget* parent, const QString& title, const QString& message,
                                     const std::vector<QString>& buttons);
    static int createWarningDiaglog(QWidget* parent, const QString& title, const QString& message,
                                    const std::vector<QString>& buttons);
    // opened, when given, receives the dialog just before its loop starts (an owner that must be
    // able to close it from outside, e.g. with done(-1)).
    static int open(Kind kind, QWidget* parent, const QString& title, const QString& message,
                    const std::vector<QString>& buttons, const std::function<void(QDialog*)>& opened = {});

    // Places dialog centred on parentShell, negative offsets kept, and gives it the focus.
    static void centerDialog(QWidget* parentShell, QWidget* dialog);

    // The object name of the dialogs, for finding an open one.
    static constexpr const char* DIALOG_NAME = "vntrMessageDialog";
};

}  // namespace vntrinc
