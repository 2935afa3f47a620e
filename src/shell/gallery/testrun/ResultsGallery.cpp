// Writes pictures of the results page of a mixed run on the results test machine, the event-log
// window in its text and grouped layouts and the question before a file is replaced, into the
// folder named by the first argument. Built with the tests, not installed; scripts/screenshots.sh
// runs it under Xvfb.

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "Device.h"
#include "LogFileWindow.h"
#include "PageFactory.h"
#include "PageType.h"
#include "QELWindow.h"
#include "TestResultsPage.h"
#include "engine/DeviceTestPair.h"
#include "engine/DiagnosticAgent.h"
#include "engine/DiagnosticTest.h"
#include "engine/EngineListeners.h"
#include "engine/IDevice.h"
#include "engine/Machine.h"
#include "engine/TestScript.h"
#include "runtime/Installation.h"
#include "runtime/Msg.h"
#include "runtime/Settings.h"
#include "RunScenario.h"
#include "widgets/MessageDialogFactory.h"
#include "pages/gallery/PageGallery.h"
#include "widgets/UiThread.h"

using namespace vntrinc;
namespace fs = std::filesystem;

using namespace vntrgallery;

namespace {

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: results_gallery OUTPUT_FOLDER\n");
        return 2;
    }
    // Runs for the linux customer on the results test machine.
    const fs::path work = vntrgallery::prepare(argv[1], "results-gallery", "linux", VNTR_INSTALL_TREE_DEFAULT,
                                               VNTR_RESULTS_MACHINE, false);
    Settings::set("device.information.link", "true");
    int code = 0;
    try {
        auto app = Ui::createApplication(argc, argv);
        Msg::initialise();
        Ui::loadQtTranslations(Msg::getLanguage(), Msg::getCountry());
        Settings::set("vntrinc.customer", "linux");
        QELWindow::setDiagnosticAgent(&DiagnosticAgent::getInstance());
        QELWindow& window = QELWindow::getInstance();
        window.open();
        waitFor([] {
            return &Machine::getInstance().getMachineEnumeratedState() == &MachineEnumerationStateEnum::ENUMERATED_STATE;
        });
        settle();

        // Pairs every enumerated device with each of its hardware tests, so the run covers the
        // whole machine.
        TestScript::PairArray pairs;
        for (const auto& d : Machine::getInstance().getHardwareDevices())
            for (const auto& t : Machine::getInstance().getHardwareTests(d))
                pairs.push_back(std::make_shared<DeviceTestPair>(d->getNativeDevice(), t));
        auto testScript = TestScript::create(pairs, 1);
        auto collector = std::make_shared<resultstest::Collector>();
        // The collector is registered on each test before the run starts, so it receives every
        // message event the run produces.
        for (const auto& test : testScript->getDiagnosticTests()) test->addMessageEventListener(collector);
        // The script runs on its own thread, and join blocks here until it finishes, so the
        // results page is built from a completed run.
        std::thread runner([testScript] { testScript->run(); });
        runner.join();

        TestResultsPage::EventArray events;
        events = collector->taken();
        // The device array is empty; the scenario carries only the test script.
        auto scenario = std::make_shared<resultstest::RunScenario>(testScript, IScriptType::DeviceArray{});
        auto page = QELWindow::getPageFactory().getTestResultsPage(scenario, events);
        // Added to the window directly, because the page was built here instead of reached through
        // the confirmation flow.
        window.addPage(page, &PageType::RESULTS_PAGE);
        window.showPage(PageType::RESULTS_PAGE);
        waitFor([&] { return window.getPageHeading() == QString::fromStdString(Msg::getString("results")); });
        settle();
        save(window.getShell(), "results-page.png");

        LogFileWindow& log = LogFileWindow::getInstance(events, window.getShell());
        settle();
        save(log.getShell(), "event-log-text.png");
        log.close();
        // With old.event.log set, the next log window takes the grouped layout; the key is removed
        // once that window is built.
        Settings::set("old.event.log", "true");
        LogFileWindow& grouped = LogFileWindow::getInstance(events, window.getShell());
        settle();
        save(grouped.getShell(), "event-log-grouped.png");
        Settings::remove("old.event.log");

        // The question before an existing file is replaced: pictured, then cancelled.
        const fs::path existing = work / "events.txt";
        // A file already at the target path makes the save ask before replacing it.
        std::ofstream(existing) << "earlier";
        QTimer driver;
        // Polled every 50 ms because the file dialog and the question each run a modal loop inside
        // grouped.save, which returns only after they close.
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = dynamic_cast<QFileDialog*>(modal)) {
                // Static, so the save dialog is pictured on the first tick that finds it and not
                // again.
                static bool pictured = false;
                if (!pictured) {
                    pictured = true;
                    settle();
                    save(dialog, "event-log-save.png");
                }
                // Puts the existing file's full path into the name field, or selects the file when
                // that field is absent, then accepts, which leads to the replace question.
                if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
                    edit->setText(QString::fromStdString(existing.string()));
                else
                    dialog->selectFile(QString::fromStdString(existing.string()));
                static_cast<QDialog*>(dialog)->accept();
            } else if (modal && modal->objectName() == MessageDialogFactory::DIALOG_NAME) {
                driver.stop();
                settle();
                save(modal, "event-log-overwrite.png");
                if (auto* cancel = modal->findChild<QPushButton*>("button1")) cancel->click();
            }
        });
        driver.start(50);
        grouped.save(grouped.getShell());
        grouped.close();
        DiagnosticAgent::getInstance().close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        code = 1;
    }
    // Only the work folder is removed here before the process ends.
    std::error_code ec;
    fs::remove_all(work, ec);
    std::fflush(nullptr);
    std::_Exit(vntrgallery::exitCode(code));
}
