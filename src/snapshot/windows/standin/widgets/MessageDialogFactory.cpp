/*
 * Both factories share one helper that runs a modal QMessageBox with the given icon and the
 * caller's button texts. All buttons are added with ActionRole in list order, and the clicked one
 * is mapped back to its index in that list.
 */
#include "MessageDialogFactory.h"

#include <QMessageBox>
#include <QPushButton>

#include "runtime/NullChecker.h"

namespace vntrinc {

namespace {

int open(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& message,
         const std::vector<QString>& buttons) {
    QMessageBox box(icon, title, message, QMessageBox::NoButton, parent);
    box.setObjectName(MessageDialogFactory::DIALOG_NAME);
    std::vector<QAbstractButton*> made;
    for (const auto& b : buttons) made.push_back(box.addButton(b, QMessageBox::ActionRole));
    box.exec();
    // Example: buttons {Yes, No} with No pressed returns 1; closing the box without a button
    // matches none of them.
    for (size_t i = 0; i < made.size(); ++i)
        if (box.clickedButton() == made[i]) return static_cast<int>(i);
    return -1;
}

}  // namespace

int MessageDialogFactory::createErrorDialog(QWidget* parent, const QString& title, const QString& message,
                                            const std::vector<QString>& buttons) {
    return open(QMessageBox::Critical, parent, title, message, buttons);
}

int MessageDialogFactory::createQuestionDiaglog(QWidget* parent, const QString& title, const QString& message,
                                                const std::vector<QString>& buttons) {
    return open(QMessageBox::Question, parent, title, message, buttons);
}

}  // namespace vntrinc
