#pragma once
// Stand-in: blocking message dialogs; the result is the position of the pressed button, -1 when
// the dialog was closed without one.
#include <QString>
#include <vector>

class QWidget;

namespace vntrinc {

class MessageDialogFactory final {
public:
    MessageDialogFactory() = delete;
    static int createErrorDialog(QWidget* parent, const QString& title, const QString& message,
                                 const std::vector<QString>& buttons);
    static int createQuestionDiaglog(QWidget* parent, const QString& title, const QString& message,
                                     const std::vector<QString>& buttons);
    static constexpr const char* DIALOG_NAME = "vntrMessageDialog";
};

}  // namespace vntrinc
