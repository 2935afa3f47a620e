/*
 * Implements the Qt side of the snapshot's user interface and makes the QApplication only on first
 * need. ensureApplication records which dialog, if any, the opening is for, then opens the display
 * under the display clock. If that clock runs out inside Qt, endOpeningLate reads the record and
 * ends the process as a start without a display would. createErrorDialog and runGUIMode fall back
 * to the headless answers when no application can be made; a window run first profiles behind the
 * progress window, then shows SnapshotShell and waits until it is destroyed.
 */
#include "SnapshotWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QPointer>
#include <QScrollArea>

#include <iostream>
#include <mutex>
#include <optional>
#include <utility>

#include "ProfilerProgressWindow.h"
#include "SysInfoSnapShotPage.h"
#include "runtime/Exceptions.h"
#include "runtime/Msg.h"
#include "runtime/ProcessExit.h"
#include "runtime/VntrCategory.h"
#include "snapshot/SysInfoSnapShot.h"
#include "widgets/DisplayProbe.h"
#include "widgets/ImageManager.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/Page.h"
#include "widgets/Style.h"
#include "widgets/UiThread.h"
#include "widgets/WidgetFactory.h"
#include "widgets/WindowSize.h"

namespace vntrinc {

namespace {

VNTR_CLASS_LOGGER("com.vntrinc.snapshot.SysInfoSnapShot")

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }

// The dialog the application is being made for (title, message), none for the window run: what the
// end of an opening that ran out of time says.
std::mutex openingMutex;
// Guarded by openingMutex: ensureApplication writes it before the opening, and endOpeningLate, the
// clock's callback, reads a copy.
std::optional<std::pair<std::string, std::string>> openingFor;

// The display's opening ran out of time inside Qt, where the start cannot go on without a display:
// it ends as a start without one ends, with the dialog's headless answer or the window run's failure,
// and -11.
[[noreturn]] void endOpeningLate(const std::string& why) {
    // Copied under the lock and used after its release, so the logging and output below run
    // without holding the mutex.
    std::optional<std::pair<std::string, std::string>> dialog;
    {
        std::lock_guard lock(openingMutex);
        dialog = openingFor;
    }
    LOG().warn("No display to open: " + why + ".");
    if (dialog) {
        HeadlessSnapshotUi().createErrorDialog(dialog->first, dialog->second, {});
    } else {
        const IllegalStateException failure("The snapshot window cannot be shown: no display is available (" + why + ").");
        LOG().error("****!!!FATAL Exception Caught!!!**** " + describeException(failure));
        std::cerr << describeException(failure) << std::endl;
    }
    // Both branches end with UNKNOWN_ERROR; the program test sees this as exit status 245, that is
    // 256 − 11.
    ProcessExit::exit(ReturnCodeEnums::UNKNOWN_ERROR);
}

}  // namespace

bool QtSnapshotUi::ensureApplication(std::string* why, const std::string* title, const std::string* message) {
    // Once made, the application is reused, and later calls skip the record, the clock and the
    // probes.
    if (QApplication::instance() != nullptr) return true;
    {
        std::lock_guard lock(openingMutex);
        // Only a call with both title and message counts as a dialog's opening; any other call,
        // such as runGUIMode's, resets the record to a window run.
        if (title != nullptr && message != nullptr) openingFor.emplace(*title, *message);
        else openingFor.reset();
    }
    // Started before the probes so they are bounded too; each early return below stops it.
    Ui::startDisplayClock(endOpeningLate);
    // No display at all: false with why left empty, which runGUIMode takes as the headless case.
    if (!Ui::canOpenDisplay()) {
        Ui::stopDisplayClock();
        return false;
    }
    // A display that is named but cannot be opened: the reason is logged and handed back in why
    // for runGUIMode's failure text.
    if (std::string reason = Ui::whyDisplayCannotOpen(); !reason.empty()) {
        Ui::stopDisplayClock();
        LOG().warn("No display to open: " + reason + ".");
        if (why != nullptr) *why = std::move(reason);
        return false;
    }
    // Static, because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "vntr5qelw32";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: the process ends without tearing the display down.
    static QApplication* app = Ui::createApplication(argc, argv).release();
    (void)app;
    Ui::loadQtTranslations(Msg::getLanguage(), Msg::getCountry());
    return true;
}

int QtSnapshotUi::createErrorDialog(const std::string& title, const std::string& message,
                                    const std::vector<std::string>& buttons) {
    // Without an application the headless UI answers, with the same buttons.
    if (!ensureApplication(nullptr, &title, &message)) return HeadlessSnapshotUi().createErrorDialog(title, message, buttons);
    std::vector<QString> labels;
    for (const auto& b : buttons) labels.push_back(QString::fromStdString(b));
    return MessageDialogFactory::createErrorDialog(nullptr, QString::fromStdString(title),
                                                   QString::fromStdString(message), labels);
}

void QtSnapshotUi::runGUIMode(SysInfoSnapShot& snapshot) {
    snapshot.setMode(SnapShotModeEnum::STAND_ALONE_MODE);
    // An empty why means no display is named and the headless window run is used; otherwise the
    // thrown message carries the reason, as in "(… cannot be opened …)".
    if (std::string why; !ensureApplication(&why)) {
        if (why.empty()) HeadlessSnapshotUi().runGUIMode(snapshot);
        throw IllegalStateException("The snapshot window cannot be shown: no display is available (" + why + ").");
    }

    // Profiling runs to its end before the shell is built; its result is not used here, since a
    // failure has already been reported in a dialog.
    profileBehindProgressWindow(nullptr, snapshot);

    // A QPointer because WA_DeleteOnClose deletes the shell on close; the check before exec skips
    // the loop if it is already gone.
    QPointer<SnapshotShell> shell = new SnapshotShell(snapshot);
    shell->setAttribute(Qt::WA_DeleteOnClose);
    WindowSize::setToPrimaryWindowSize(shell);
    WindowSize::centerGUI(shell);
    shell->show();
    QEventLoop loop;
    QObject::connect(shell.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    if (shell) loop.exec();
}

// No dialog appears when profiling failed but the snapshot gives no error text.
bool profileBehindProgressWindow(QWidget* parent, SysInfoSnapShot& snapshot) {
    auto progress = ProfilerProgressWindow::create(parent, &snapshot);
    bool succeeded = progress->run();
    // A failed profiling is said before the page shows it.
    if (!succeeded && snapshot.getProfilingError())
        MessageDialogFactory::createErrorDialog(parent, text("SysInfoProfiler.profilingFailedTitle"),
                                                text("SysInfoProfiler.profilingFailed") + " " +
                                                    QString::fromStdString(*snapshot.getProfilingError()),
                                                {text("MessageBox.OK")});
    return succeeded;
}

// Replaces the process's SnapshotUi, so later dialogs and window runs go through
// ensureApplication.
void installSnapshotWindows() { SnapshotUi::set(std::make_shared<QtSnapshotUi>()); }

SnapshotShell::SnapshotShell(SysInfoSnapShot& snapshot) : QWidget(nullptr, Qt::Window) {
    setObjectName("snapshotWindow");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(5);
    WidgetFactory::setBackgroundColor(this, WidgetFactory::ColorType::PRIMARY.getColor());
    setWindowTitle(text("SysInfoProfiler.title"));
    setWindowIcon(QIcon(ImageManager::ICON.getImage(true)));

    QColor background = WidgetFactory::getBackground(this);
    QScrollArea* scroll = WidgetFactory::getScrolledComposite(this, Style::H_SCROLL | Style::V_SCROLL, &background);
    scroll->setObjectName("snapshotScroll");
    grid->addWidget(scroll, 0, 0);
    // The content becomes the scroll area's widget only after the page has filled it.
    content = WidgetFactory::getComposite(scroll, Style::NONE, &background);
    content->setObjectName("snapshotContent");
    SnapshotGrid::setGrid(content, 1);

    page = std::make_unique<SysInfoSnapShotPage>(snapshot);
    page->createComposite(content);

    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    content->setMinimumWidth(960);
    // The minimum height adds two title heights to the filled content's size hint, so it can be
    // set only after createComposite.
    content->setMinimumHeight(content->sizeHint().height() + 2 * Page::TITLE_HIEGHT());

    // Only stand-alone mode gets the listener; in other modes a close is accepted without asking.
    if (snapshot.getMode() == SnapShotModeEnum::STAND_ALONE_MODE)
        exitListener = std::make_unique<ExitConfirmationListener>(this);
}

SnapshotShell::~SnapshotShell() = default;

bool SnapshotShell::ExitConfirmationListener::handleEvent() {
    int pressed = MessageDialogFactory::createQuestionDiaglog(window, text("SysInfoProfiler.welcome"),
                                                              text("QELWindow.exitConfirmation"),
                                                              {text("MessageBox.YES"), text("MessageBox.NO")});
    // Index 0 is the first button, Yes; any other answer keeps the window open.
    return pressed == 0;
}

void SnapshotShell::closeEvent(QCloseEvent* event) {
    try {
        // A refused close ignores the event and the window stays; if the dialog throws, the error
        // is logged and the close goes ahead.
        if (exitListener && !exitListener->handleEvent()) {
            event->ignore();
            return;
        }
    } catch (const std::exception& e) {
        LOG().error("The exit confirmation failed: " + describeException(e));
    }
    event->accept();
}

}  // namespace vntrinc
