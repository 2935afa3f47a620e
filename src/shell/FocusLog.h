#pragma once
// Where the keyboard focus is, said in the log at each change: a technician reading the log, and
// the whole-program tests, which press a key only once the widget meant to take it has the focus.

#include <string>

class QGuiApplication;
class QObject;
class QWidget;

namespace vntrinc::FocusLog {

// Logs "The focus is on: WHAT" (describe) each time the application's focus object changes.
void install(QGuiApplication& application);

// What has the focus, as a person sees it: link "TEXT", picture link "TOOLTIP", button "TEXT"
// (without its mnemonic), check box "TEXT", a widget given a name (the page view), the window
// "TITLE" or the dialog "TITLE" when a window has no focused widget, else "a CLASS"; a widget of a
// dialog adds ` in the dialog "TITLE"`. No focus at all: "no window of the program". Texts are
// quoted as the log quotes outside text, on one line.
std::string describe(const QObject* focus);

// The name the focus line gives this widget ("the page view").
void name(QWidget* widget, const char* what);

}  // namespace vntrinc::FocusLog
