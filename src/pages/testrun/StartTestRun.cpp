/*
 * Carries out the confirmation page's Yes and No. Yes disables the button, asks the page factory
 * for the scenario's running page, registers it and shows it. For the system and motherboard
 * scripts, the showing moves to a RunWorkers thread, and a second thread closes a progress window
 * once the running page is current. The two threads share only an atomic flag, which the showing
 * thread sets when it fails. No goes back to the last device category page.
 */
#include "StartTestRun.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QPointer>

#include <atomic>

#include "PageFactory.h"
#include "PageHost.h"
#include "PageType.h"
#include "RunningPageSupport.h"
#include "TestConfirmationPage.h"
#include "runtime/Exceptions.h"
#include "runtime/Logger.h"
#include "runtime/Msg.h"
#include "runtime/NullChecker.h"
#include "runtime/VntrCategory.h"
#include "scripts/FileScriptType.h"
#include "scripts/ScriptFactory.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/ProgressDialog.h"
#include "widgets/UiThread.h"

namespace vntrinc::StartTestRun {

// The closer sleeps a whole interval before its first look, so with 1000 ms the progress window
// stays at least one second, even when the running page is current at once.
std::chrono::milliseconds closerInterval{1000};

// A throw from here reaches the catch in startTests, which logs it, opens an error dialog and then
// shows the main page.
std::function<void(const std::shared_ptr<Page>&)> registerRunningPage = [](const std::shared_ptr<Page>& page) {
    PageHost::get().addPage(page, &PageType::TEST_RUNNING_PAGE);
};

namespace {

// Entries go to the same logger name as those of the confirmation page itself.
VNTR_CLASS_LOGGER("com.vntrinc.qel.pages.testrun.AbstractTestConfirmationPage")

QString text(const char* key) { return QString::fromStdString(Msg::getString(key)); }

// Only file scenarios can qualify. Their testing script is compared with the factory's two
// scripts, whereas the page's isSystemOrMotherboardScript compares titles.
bool isSystemOrMotherboard(const std::shared_ptr<IScriptType>& scenario) {
    auto* file = dynamic_cast<FileScriptType*>(scenario.get());
    if (!file) return false;
    auto script = file->getTestingScript();
    return script == ScriptFactory::SYSTEM_SCRIPT() || script == ScriptFactory::MOTHERBOARD_SCRIPT();
}

// The progress window of the start: closed on the UI thread once the running page is current, at
// the earliest after one interval. It also closes when the page worker has ended without showing
// the page, or when the window has moved on to a page other than the confirmation and running
// pages (it would otherwise wait for ever).
void startBehindProgressWindow() {
    PageHost& window = PageHost::get();
    auto* progress = new ProgressDialog();
    QPointer<QWidget> shell =
        progress->createProgressShell(window.getShell(), text("title"), text("CollectInformationPage.collectingInformation"), false);
    delete progress;  // the window stays; only its owner's handle goes
    // Shared by both threads through the shared_ptr. Only the showing thread sets it, when it
    // fails, so the closer stops waiting for a page that will not come.
    auto workerEnded = std::make_shared<std::atomic<bool>>(false);

    RunWorkers::start("ProgressShellCloser", [shell, workerEnded] {
        PageHost& window = PageHost::get();
        for (;;) {
            // A stopped program also ends the loop, and the window is still closed after it.
            const bool stopping = !RunWorkers::sleepFor(closerInterval);
            const PageType& current = window.getCurrentPage();
            // Page types are compared by address, as single instances.
            const bool shown = &current == &PageType::TEST_RUNNING_PAGE;
            const bool elsewhere = &current != &PageType::CONFIRMATION_PAGE && !shown;
            if (stopping || shown || elsewhere || workerEnded->load()) break;
        }
        // Posted to the UI thread; the closer thread ends right after posting.
        Ui::asyncExec([shell] {
            // The QPointer is null once the window was destroyed elsewhere, and then nothing is
            // disposed.
            if (shell) ProgressDialog::dispose(shell);
        });
    });

    RunWorkers::start("ShowPageWorker", [workerEnded] {
        PageHost& window = PageHost::get();
        try {
            window.showPage(PageType::TEST_RUNNING_PAGE);
        } catch (const IllegalArgumentException& e) {
            LOG().error(e.what());
            // Set before the warning, so that the closer's next look ends its wait, since the
            // current page stays the confirmation page meanwhile.
            workerEnded->store(true);
            Ui::syncExec([] {
                MessageDialogFactory::createWarningDiaglog(PageHost::get().getShell(), text("title"),
                                                          text("scriptEnumerationFailed"), {text("MessageBox.OK")});
            });
            window.showPage(PageType::MAIN_PAGE);
        } catch (...) {
            workerEnded->store(true);
            throw;
        }
    });
}

void startTests(AbstractTestConfirmationPage& page, const std::shared_ptr<Page>& testRunningPage) {
    PageHost& window = PageHost::get();
    try {
        registerRunningPage(testRunningPage);
        if (isSystemOrMotherboard(page.currentScriptType())) {
            startBehindProgressWindow();
            // The showing happens on the worker thread, and this call returns at once.
            return;
        }
        window.showPage(PageType::TEST_RUNNING_PAGE);
    } catch (const std::exception& e) {
        LOG().error("Couldn't add the page: " + PageType::TEST_RUNNING_PAGE.toString() + ".  " + e.what() +
                    ".  Going to display page: " + PageType::MAIN_PAGE.toString());
        MessageDialogFactory::createErrorDialog(window.getShell(), text("title"), text("couldNotStart"),
                                                {text("MessageBox.OK")});
        window.showPage(PageType::MAIN_PAGE);
    }
}

void runTest(AbstractTestConfirmationPage& page) {
    // The event filter ignores presses of a disabled Yes, so further presses do nothing while the
    // run starts.
    if (QAbstractButton* yes = page.getYesButton()) yes->setEnabled(false);
    auto scenario = page.getScriptType();
    // getScriptType has already rejected a null scenario, so typeid has an object to dereference.
    LOG().debug("Running scenario type: \"" + std::string(typeid(*scenario).name()) + "\"");
    std::shared_ptr<Page> running;
    try {
        running = PageHost::get().getPageFactory().getTestRunningPage(scenario);
    } catch (const std::exception& e) {
        // No running page of this kind in the build: logged, and no run starts.
        LOG().error(std::string("No test running page: ") + describeException(e));
        return;
    }
    startTests(page, running);
}

}  // namespace

void handle(AbstractTestConfirmationPage& page, bool yes) {
    if (yes) {
        runTest(page);
        return;
    }
    PageHost& window = PageHost::get();
    window.showPage(window.getLastDevicePageType());
}

void install() { AbstractTestConfirmationPage::setConfirmationHandler(&handle); }

}  // namespace vntrinc::StartTestRun
