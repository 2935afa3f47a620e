// Writes pictures of the advanced running page on the sample machine into the folder named by the
// first argument, for the customer named by the second: "kvo_rss" the page mid-run with its time
// left, "norvane" the motherboard script's two passes with the loop column, "linux" the sound
// card's question over the page and the results page at the end of the run. The engine runs in
// step mode, so a picture shows a known moment. Built with the tests, not installed;
// scripts/screenshots.sh runs it under Xvfb.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "AdvTestRunningPage.h"
#include "AdvancedTestRows.h"
#include "ControlListenerHelper.h"
#include "Device.h"
#include "EngineCall.h"
#include "PageType.h"
#include "QELWindow.h"
#include "Script.h"
#include "TestConfirmationPage.h"
#include "TestState.h"
#include "engine/DiagnosticAgent.h"
#include "engine/IDevice.h"
#include "engine/Machine.h"
#include "runtime/Installation.h"
#include "runtime/Msg.h"
#include "runtime/Settings.h"
#include "scripts/DeviceScriptType.h"
#include "scripts/FileScriptType.h"
#include "scripts/ScriptFactory.h"
#include "widgets/MessageDialogFactory.h"
#include "widgets/ProgressDialog.h"
#include "pages/gallery/PageGallery.h"
#include "widgets/UiThread.h"

using namespace vntrinc;
namespace fs = std::filesystem;

using namespace vntrgallery;

namespace {

const char* const SOUND = "{D3E5A0C1-7B2F-4C8A-9E11-000000000012}";
const char* const DISK_1 = "{D3E5A0C1-7B2F-4C8A-9E11-000000000020}";

void stepMode(bool on) { bindings::invoke(VNTR_OMREL_ENTRY("__script_stepMode"), {bindings::B(on)}); }
void advance(int permits) { bindings::invoke(VNTR_OMREL_ENTRY("__script_advance"), {bindings::I(permits)}); }
// Waits until the script's runs wait for a permit.
void awaitParked() {
    waitFor([] { return !bindings::invoke(VNTR_OMREL_ENTRY("__script_awaitParked"), {bindings::I(50)}).str().empty(); },
            10000);
}

std::shared_ptr<IDevice> tested(const char* guid) {
    for (const auto& d : Machine::getInstance().getHardwareDevices())
        if (d->getNativeDevice()->guid() == guid) return d;
    return nullptr;
}

QDialog* openBox() {
    QWidget* w = QApplication::activeModalWidget();
    return w && w->objectName() == MessageDialogFactory::DIALOG_NAME ? static_cast<QDialog*>(w) : nullptr;
}

// From the confirmation page's Yes to the running page with its rows.
std::shared_ptr<AdvTestRunningPage> start(QELWindow& window, const std::shared_ptr<IScriptType>& scenario) {
    ControlListenerHelper::testConfirmationImplementation(window.getShell(), scenario);
    std::shared_ptr<TestConfirmationPage> confirmation;
    waitFor([&] {
        confirmation = std::dynamic_pointer_cast<TestConfirmationPage>(window.getPage(PageType::CONFIRMATION_PAGE));
        return confirmation && confirmation->getYesButton() && confirmation->getYesButton()->isVisible();
    });
    if (!confirmation) throw std::runtime_error("no confirmation page");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(confirmation->getYesButton(), &press);
    std::shared_ptr<AdvTestRunningPage> page;
    waitFor([&] {
        page = std::dynamic_pointer_cast<AdvTestRunningPage>(window.getPage(PageType::TEST_RUNNING_PAGE));
        return page && !page->getRows().empty() && page->getRows()[0]->getTestStatus()->isVisible() &&
               &window.getCurrentPage() == &PageType::TEST_RUNNING_PAGE;
    });
    if (!page) throw std::runtime_error("no running page");
    return page;
}

bool overallPercentAbove(AdvTestRunningPage& page, int percent) {
    QLabel* label = page.getOverallPercentLabel();
    return label && label->text().section(' ', 0, 0).toInt() > percent;
}

// Lets the parked script take steps until the overall percent is above the given one.
void runTo(AdvTestRunningPage& page, int percent) {
    for (int i = 0; i < 400 && !overallPercentAbove(page, percent); ++i) {
        awaitParked();
        advance(1);
        settle(30);
    }
    awaitParked();
    settle();
}

// KVO_RSS: the disk's tests mid-run, a second after the start, with the time left estimated.
void kvoRss(QELWindow& window) {
    stepMode(true);
    auto page = start(window, std::make_shared<DeviceScriptType>(tested(DISK_1), &DiagnosticAgent::getInstance()));
    settle(1000);
    runTo(*page, 30);
    if (page->getTimeLeftLabel() == nullptr) fail("no time-left line");
    save(window.getShell(), "running-kvorss.png");
}

// NORVANE: the motherboard script's second pass, every row with its loop cell.
void norvane(QELWindow& window) {
    stepMode(true);
    auto page = start(window, std::make_shared<FileScriptType>(ScriptFactory::MOTHERBOARD_SCRIPT(), &DiagnosticAgent::getInstance()));
    runTo(*page, 60);
    save(window.getShell(), "running-norvane-passes.png");
}

// LINUX: the sound card's question over the page, answered Yes; then the results page. A dialog
// opened from a posted task runs its loop inside whatever waits on the UI thread, so a timer
// pictures and answers it.
void questionAndResults(QELWindow& window) {
    stepMode(false);
    bool pictured = false;
    int ticksOpen = 0;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QDialog* box = openBox();
        if (!box) return;
        if (!pictured) {
            if (++ticksOpen < 8) return;  // let it paint
            const QRect frame = window.getShell()->frameGeometry();
            save(window.getShell()->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()),
                 "running-message-box.png");
            pictured = true;
        }
        if (auto* yes = box->findChild<QPushButton*>("button0")) yes->click();
    });
    answerer.start(50);
    start(window, std::make_shared<DeviceScriptType>(tested(SOUND), &DiagnosticAgent::getInstance()));
    if (!waitFor([&] { return &window.getCurrentPage() == &PageType::RESULTS_PAGE; }, 30000))
        return fail("no results page");
    answerer.stop();
    if (!pictured) fail("no question over the page");
    save(window.getShell(), "results-end-of-road.png");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: advanced_running_gallery OUTPUT_FOLDER linux|kvo_rss|norvane\n");
        return 2;
    }
    const std::string customer = argv[2];
    const fs::path install = VNTR_INSTALL_TREE_DEFAULT;
    const fs::path work = vntrgallery::prepare(argv[1], "running-gallery",
                                               customer, install, install / "Machines/sample-machine.xml", true);
    int code = 0;
    try {
        auto app = Ui::createApplication(argc, argv);
        Msg::initialise();
        // The installation's configuration file names its own customer.
        Settings::set("vntrinc.customer", customer);
        QELWindow::setDiagnosticAgent(&DiagnosticAgent::getInstance());
        QELWindow& window = QELWindow::getInstance();
        window.open();
        // Enumerated, and its progress window gone (it would stand over the question's picture).
        waitFor([] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == ProgressDialog::SHELL_NAME && w->isVisible()) return false;
            return &Machine::getInstance().getMachineEnumeratedState() == &MachineEnumerationStateEnum::ENUMERATED_STATE;
        });
        settle();
        if (customer == "kvo_rss") kvoRss(window);
        else if (customer == "norvane") norvane(window);
        else questionAndResults(window);
        stepMode(false);
        DiagnosticAgent::getInstance().close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        code = 1;
    }
    ScriptFactory::deleteScripts();
    std::error_code ec;
    fs::remove_all(work, ec);
    std::fflush(nullptr);
    // The window and the engine stay as they are: nothing more runs.
    std::_Exit(vntrgallery::exitCode(code));
}
