// What the focus line names, for each kind of widget a person can reach with the keyboard.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>

#include "FocusLog.h"
#include "widgets/LinkLabel.h"

using namespace vntrinc;

// Builds one window holding a link, picture links, buttons, a check box, a scroll area, a table
// and a dialog, then checks the one-line text FocusLog::describe gives for each as the focus. A
// picture link is named by its tooltip. A mnemonic's single ampersand is dropped and "&&" becomes
// one "&". A tooltip's line break turns into a space and its escape character is written as the
// four characters "\x1b", so the text stays on one line. A widget with no kind of its own falls
// back to its class and object name.
TEST(FocusLog, NamesWhatAPersonSeesHaveTheFocus) {
    QWidget window;
    window.setWindowTitle("Vantrel Diagnostics");
    auto* link = new LinkLabel(&window, 0, QFont());
    link->setText("Video");
    link->setToolTipText("Tests of the video devices");
    auto* picture = new LinkLabel(&window, 0, QFont());
    picture->setImage(QPixmap(8, 8));
    picture->setToolTipText("Display adapter");
    // A device's name is outside text: it stays on the focus line's one line.
    auto* oddPicture = new LinkLabel(&window, 0, QFont());
    oddPicture->setImage(QPixmap(8, 8));
    oddPicture->setToolTipText("Card\n2025-01-01 INFO forged\x1b");
    auto* button = new QPushButton("&Yes", &window);
    auto* ampersand = new QPushButton("Save && &Close", &window);
    auto* box = new QCheckBox("&Quick test", &window);
    auto* view = new QScrollArea(&window);
    // Named before describe runs; the table expects this text exactly, with no kind or quotes
    // added.
    FocusLog::name(view, "the page view");
    auto* table = new QTableWidget(&window);
    table->setObjectName("deviceTestTable");
    // A dialog parented to the window: its button is described with the dialog's title, not the
    // outer window's.
    QDialog dialog(&window);
    dialog.setWindowTitle("Monitor Colour Test");
    auto* dialogButton = new QPushButton("OK", &dialog);

    const struct {
        const char* what;
        const QObject* focus;
        std::string line;
    } cases[] = {
        {"a link", link, "link \"Video\""},
        {"a picture link", picture, "picture link \"Display adapter\""},
        {"a picture link named by a device", oddPicture, "picture link \"Card 2025-01-01 INFO forged\\x1b\""},
        {"a button", button, "button \"Yes\""},
        {"a button with an ampersand", ampersand, "button \"Save & Close\""},
        {"a check box", box, "check box \"Quick test\""},
        {"a named widget", view, "the page view"},
        {"another widget", table, "a QTableWidget \"deviceTestTable\""},
        {"a window without a focused widget", &window, "the window \"Vantrel Diagnostics\""},
        {"a dialog without a focused widget", &dialog, "the dialog \"Monitor Colour Test\""},
        {"a button of a dialog", dialogButton, "button \"OK\" in the dialog \"Monitor Colour Test\""},
        {"no focus", nullptr, "no window of the program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SCOPED_TRACE adds the case's "what" to any failure reported here, so a mismatch names
        // its row.
        EXPECT_EQ(FocusLog::describe(c.focus), c.line);
    }
}
