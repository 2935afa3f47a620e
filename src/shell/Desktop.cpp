/*
 * Starts the desktop program and serves as its last resort. runUI fills in missing home and
 * script-path settings, makes sure a display can be opened, and creates the one QApplication with
 * its focus log. It then sets up the diagnostic agent and the language, and runs the start-up
 * checks; a failing check shows an error dialog and ends the process with its own return code.
 * Finally it opens the main window and runs the event loop. handleFatal reuses or creates the same
 * application, shows an error, asks the main window to close with UNKNOWN_ERROR and pumps events.
 * Both leave through rethrowExitRequest when a guard stored an exit request.
 */
#include "Desktop.h"

#include <QApplication>
#include <QMainWindow>

#include <iostream>
#include <memory>

#include "FocusLog.h"
#include "QELWindow.h"
#include "engine/DiagnosticAgent.h"
#include "engine/bindings/Omrelbind.h"
#include "runtime/Installation.h"
#include "runtime/Locale.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/MultipleRunChecker.h"
#include "runtime/NullChecker.h"
#include "runtime/OperatingSystem.h"
#include "runtime/ProcessExit.h"
#include "runtime/Settings.h"
#include "runtime/VMArgumentsManager.h"
#include "runtime/VntSystem.h"
#include "runtime/VntrCategory.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/DisplayProbe.h"
#include "widgets/UiThread.h"
#include "widgets/WindowSize.h"

namespace vntrinc::Desktop {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.qel.QELWindow")

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }

// QApplication keeps argc and argv for its whole lifetime, so they live at file scope rather than
// in a function; argv ends with a null pointer after the single name.
int appArgc = 1;
char appName[] = "vntr5qelw32";
char* appArgv[] = {appName, nullptr};
// Created at most once: runUI and handleFatal both test it, so a later call reuses the existing
// instance and skips the display probe and the focus log.
std::unique_ptr<QApplication> application;

// An ExitRequested that a guard caught inside the loop (tests) leaves through the caller.
void rethrowExitRequest() {
    // takeExitRequest yields a code only when one was stored; throwing it as ExitRequested carries
    // it past QApplication::exec to the caller.
    if (auto code = Ui::takeExitRequest()) throw ExitRequested{*code};
}

void logSystemProperties() {
    LOG().info("BEGIN SYSTEM PROPERTIES:");
    for (const auto& [key, value] : Settings::entries()) LOG().info(key + ": " + value);
    LOG().info("END SYSTEM PROPERTIES");
}

void setLanguageAndCountry(DiagnosticAgent& agent) {
    // When no language is set, the user's default locale string is stored first, so
    // agent.setLanguage never receives an empty language.
    if (!VMArgumentsManager::getVntrLanguage()) {
        const std::string locale = Locale::getDefault().toString();
        LOG().warn("Changing vntrinc.language from null to user locale " + locale);
        Settings::set(VMArgumentsManager::VNTRINC_LANGUAGE, locale);
    }
    agent.setLanguage(VMArgumentsManager::getVntrLanguage());
    LOG().info("Setting omrelbind locale to: " + omrelbind::locale().toString());
}

// The dialog call comes first and ProcessExit::exit follows; [[noreturn]] lets each check rely on
// never continuing past a failure.
[[noreturn]] void failWith(QWidget* parent, const QString& message, const ReturnCodeEnums& code) {
    MessageDialogFactory::createErrorDialog(parent, text("title"), message, {text("MessageBox.OK")});
    ProcessExit::exit(code);
}

[[noreturn]] void failCheck(QWidget* parent, const char* messageKey, const QString& prefix, const ReturnCodeEnums& code) {
    // The prefix comes before the localized text, for example "<os name>: " followed by the
    // unsupported-OS message; an empty prefix adds nothing.
    failWith(parent, prefix + text(messageKey), code);
}

// A never shown top-level window of the main window's size, parent of the start-up dialogs.
std::unique_ptr<QWidget> primaryShell() {
    auto shell = std::make_unique<QWidget>();
    WindowSize::setToPrimaryWindowSize(shell.get());
    return shell;
}

void checkAdmin() {
    if (!VntSystem::userIsAdministrator()) {
        LOG().error("User does not have administrative privileges.");
        failCheck(nullptr, "QELWindow.notAdministrator", {}, ReturnCodeEnums::NOT_ADMINISTRATOR);
    }
}

void checkMultipleRuns() {
    if (!MultipleRunChecker::isMultipleRuns()) return;
    const std::string text = MultipleRunChecker::refusalText();
    // When the lock cannot be checked, the refusal also goes to standard error, in addition to the
    // dialog.
    if (MultipleRunChecker::lockCannotBeChecked()) std::cerr << text << std::endl;
    failWith(nullptr, QString::fromStdString(text), ReturnCodeEnums::ALREADY_RUNNING);
}

void checkSupportedOSAndMode() {
    // Among Windows versions only XP, 2003 and 2000 pass; on any other operating system both
    // checks are skipped. A missing OS name shows as "null".
    if (OperatingSystem::isWindowsOS() && !OperatingSystem::isWindowsXP() && !OperatingSystem::isWindows2003() &&
        !OperatingSystem::isWindows2000()) {
        auto shell = primaryShell();
        failCheck(shell.get(), "QELWindow.notSupportedOS",
                  QString::fromStdString(OperatingSystem::getOSName().value_or("null")) + ": ",
                  ReturnCodeEnums::UNSUPPORTED_OS);
    }
    if (OperatingSystem::isWindowsOS() && VntSystem::osIsInSafeMode()) {
        auto shell = primaryShell();
        failCheck(shell.get(), "QELWindow.safeModeError", {}, ReturnCodeEnums::SAFE_MODE);
    }
}

void displayCustomerPrompts() {
    // Only the QX customer sees this information dialog, before the main window opens.
    if (VMArgumentsManager::getCustomer() == VMArgumentsManager::Customer::QX) {
        auto shell = primaryShell();
        MessageDialogFactory::createInformationDiaglog(shell.get(), text("title"), text("QELWindow.closePrograms"),
                                                      {text("MessageBox.OK")});
    }
}

}  // namespace

void runUI() {
    LOG().info("Starting the Vantrel desktop interface.");
    logSystemProperties();
    if (!VMArgumentsManager::getVntrHome())
        Settings::set(VMArgumentsManager::VNTRINC_HOME, Settings::get(VMArgumentsManager::USER_DIR).value_or("."));
    // Prepared, template and generated scripts share the installation's scripts folder.
    if (!VMArgumentsManager::getVntrScriptPath())
        Settings::set(VMArgumentsManager::SCRIPT_PATH, Installation::folder().string());

    // Named and answering: Qt would end the process with abort() otherwise. One clock bounds the
    // whole opening, the probe and Qt's own connection alike.
    if (!application) Ui::startDisplayClock(Ui::endOpeningLate);
    std::string noDisplay;
    // There are two causes: the display variables are missing, which is checked on every call, or
    // the probe fails, which is tried only while no application exists yet.
    if (!Ui::canOpenDisplay()) noDisplay = "the desktop program needs DISPLAY or WAYLAND_DISPLAY";
    else if (!application) noDisplay = Ui::whyDisplayCannotOpen();
    // The clock is stopped, then the reason goes to the log and to standard error, for example "No
    // display to open: the desktop program needs DISPLAY or WAYLAND_DISPLAY.", and the process
    // ends with UNKNOWN_ERROR.
    if (!noDisplay.empty()) {
        Ui::stopDisplayClock();
        const std::string message = "No display to open: " + noDisplay + ".";
        LOG().error(message);
        std::cerr << message << std::endl;
        ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR);
    }
    if (!application) {
        application = Ui::createApplication(appArgc, appArgv);
        FocusLog::install(*application);
    }

    DiagnosticAgent& agent = DiagnosticAgent::getInstance();
    QELWindow::setDiagnosticAgent(&agent);
    setLanguageAndCountry(agent);
    Ui::loadQtTranslations(Msg::getLanguage(), Msg::getCountry());
    // The checks run in this order, and a failure ends the process, so each later check, the
    // prompt and the window are reached only when every earlier check passed.
    checkAdmin();
    checkMultipleRuns();
    checkSupportedOSAndMode();
    displayCustomerPrompts();

    QELWindow& window = QELWindow::getInstance();
    window.open();
    // exec blocks until the loop ends; NORMAL_EXIT is reached only when no exit request was stored
    // meanwhile.
    QApplication::exec();
    rethrowExitRequest();
    LOG().info("The main window has closed.");
    ProcessExit::exit(ReturnCodeEnums::NORMAL_EXIT);
}

void handleFatal(const std::string& message) {
    if (!application && Ui::canOpenDisplay()) {
        // Creation is tried only when the display variables exist; an exception is swallowed and
        // leaves application null, which leads to the silent exit below.
        try {
            application = Ui::createApplication(appArgc, appArgv);
        } catch (const std::exception&) {
        }
    }
    // Without an application, or off the UI thread, no dialog is possible, so the process ends at
    // once with UNKNOWN_ERROR.
    if (!application || !Ui::isUiThread()) ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR);
    MessageDialogFactory::createErrorDialog(nullptr, text("title"), QString::fromStdString(message), {text("MessageBox.OK")});
    QELWindow& window = QELWindow::getInstance();
    window.closeUI(window.getShell(), false, ReturnCodeEnums::UNKNOWN_ERROR);
    // No event loop may be running any more: serve the shutdown's hand-over here until it ends us.
    for (;;) {
        // WaitForMoreEvents blocks until events arrive; after each batch a stored exit request is
        // thrown, which is the only way out of this loop besides the process ending.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        rethrowExitRequest();
    }
}

}  // namespace vntrinc::Desktop
