#pragma once
// Drives the dialogs that the event-log window's Save opens (Qt's own, not the desktop's).

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "widgets/MessageDialogFactory.h"

namespace resultstest {

// Answers the dialogs that Save opens, one step per dialog, in order: a file dialog gets a path
// (empty: Cancel), a message dialog a button index.
class DialogDriver {
public:
    DialogDriver() {
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start(20);
    }
    // filter: the file type chosen before accepting ("*.html"); empty keeps the dialog's.
    void file(const std::filesystem::path& path, const QString& filter = {}) {
        steps.push_back([this, path, filter](QWidget* w) {
            auto* dialog = dynamic_cast<QFileDialog*>(w);
            if (!dialog) return false;
            folders.push_back(dialog->directory().absolutePath().toStdString());
            proposed.push_back(dialog->selectedFiles().value(0).toStdString());
            filters.push_back(dialog->nameFilters());
            if (path.empty()) {
                dialog->reject();
            } else {
                if (!filter.isEmpty()) dialog->selectNameFilter(filter);
                // As a user types it: selectFile keeps the proposed name while the name field has the focus.
                auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
                if (edit) edit->setText(QString::fromStdString(path.string()));
                else dialog->selectFile(QString::fromStdString(path.string()));
                static_cast<QDialog*>(dialog)->accept();
            }
            return true;
        });
    }
    void button(int index) {
        steps.push_back([this, index](QWidget* w) {
            if (w->objectName() != MessageDialogFactory::DIALOG_NAME) return false;
            titles.push_back(w->windowTitle().toStdString());
            if (auto* m = w->findChild<QLabel*>("message")) messages.push_back(m->text().toStdString());
            auto* b = w->findChild<QPushButton*>(QString("button%1").arg(index));
            if (b) b->click();
            return true;
        });
    }
    bool done() const { return steps.empty(); }

    std::vector<std::string> folders, proposed, titles, messages;
    std::vector<QStringList> filters;

private:
    void poll() {
        if (steps.empty()) return;
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && steps.front()(modal)) steps.pop_front();
    }
    QTimer timer;
    std::deque<std::function<bool(QWidget*)>> steps;
};

}  // namespace resultstest
