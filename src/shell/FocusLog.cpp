/*
 * Logs, at each focus change, a one-line description of the focused object that a person can match
 * to the screen. install connects to focusObjectChanged and skips a repeated report before calling
 * describe. describe uses widgetName for widgets and adds the dialog's title when the widget sits
 * inside a dialog; a bare QWindow is named by its title, and anything else by its class.
 */
#include "FocusLog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "base/Utf8Text.h"
#include "runtime/Logger.h"
#include "runtime/VntrCategory.h"
#include "widgets/LinkLabel.h"
#include "widgets/UiThread.h"

namespace vntrinc::FocusLog {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.FocusLog")

constexpr const char* NAME_PROPERTY = "vntrFocusName";

// Texts come from bundles, devices and modules: one line, quoted as the log quotes outside text.
std::string quoted(const QString& text) { return "\"" + vntr::base::excerpt(text.simplified().toStdString()) + "\""; }

// "&Yes" is shown as "Yes", "&&" as "&".
QString withoutMnemonic(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A '&' is dropped and the character after it is kept as it is: "&&Save" gives "&Save",
        // and a '&' at the very end stays.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

bool isDialog(const QWidget* window) { return window->windowType() == Qt::Dialog; }

std::string windowName(const QWidget* window) {
    return (isDialog(window) ? "the dialog " : "the window ") + quoted(window->windowTitle());
}

std::string widgetName(const QWidget* widget) {
    // A name given through name() takes precedence over every rule below.
    if (const QVariant named = widget->property(NAME_PROPERTY); named.isValid()) return named.toString().toStdString();
    if (const auto* link = dynamic_cast<const LinkLabel*>(widget)) {
        const QLabel* label = link->getLabel();
        // A LinkLabel with no text shows only a picture, so its tooltip names it.
        return label->text().isEmpty() ? "picture link " + quoted(label->toolTip()) : "link " + quoted(label->text());
    }
    // This is tested before QAbstractButton because a check box is also a QAbstractButton and
    // would otherwise be logged as a button.
    if (const auto* box = qobject_cast<const QCheckBox*>(widget))
        return "check box " + quoted(withoutMnemonic(box->text()));
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return "button " + quoted(withoutMnemonic(button->text()));
    if (widget->isWindow()) return windowName(widget);
    // As a last resort the class comes from the meta-object, e.g. a QPlainTextEdit, followed by
    // the object name when one is set.
    std::string what = std::string("a ") + widget->metaObject()->className();
    if (!widget->objectName().isEmpty()) what += " " + quoted(widget->objectName());
    return what;
}

}  // namespace

std::string describe(const QObject* focus) {
    if (!focus) return "no window of the program";
    if (const auto* widget = qobject_cast<const QWidget*>(focus)) {
        std::string what = widgetName(widget);
        // A dialog's Yes is not the page's Yes.
        if (const QWidget* window = widget->window(); window != widget && isDialog(window))
            what += " in " + windowName(window);
        return what;
    }
    // A QWindow with no QWidget behind it is named by its title.
    if (const auto* window = qobject_cast<const QWindow*>(focus)) return "the window " + quoted(window->title());
    return std::string("a ") + focus->metaObject()->className();
}

void name(QWidget* widget, const char* what) { widget->setProperty(NAME_PROPERTY, QString::fromUtf8(what)); }

void install(QGuiApplication& application) {
    // Qt may report one focus object twice (the window's change, then the widget's): one line each.
    struct Last {
        // A QPointer becomes null when its object is destroyed, so a new object at the same
        // address is not taken for a repeat.
        QPointer<QObject> object;
        bool none = false;  // the last line said no window has the focus
    };
    QObject::connect(&application, &QGuiApplication::focusObjectChanged, &application,
                     [last = std::make_shared<Last>()](QObject* focus) {
                         // A focus object is skipped when it is the one logged last, and a null
                         // focus when the last line already said no window has the focus.
                         if (focus ? focus == last->object.data() : last->none) return;
                         last->object = focus;
                         last->none = !focus;
                         Ui::guard("focus log", [focus] { LOG().info("The focus is on: " + describe(focus)); });
                     });
}

}  // namespace vntrinc::FocusLog
