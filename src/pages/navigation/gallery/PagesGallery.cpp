// Writes pictures of the device page, the confirmation pages, the device information popup and the
// help window on the sample machine into the folder named by the first argument; the second names
// the customer ("norvane" pictures the loop count). Built with the tests, not installed;
// scripts/screenshots.sh runs it under Xvfb.

#include <QApplication>
#include <QMainWindow>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "AbstractDevicePage.h"
#include "ControlListenerHelper.h"
#include "Device.h"
#include "PageType.h"
#include "QELWindow.h"
#include "TestConfirmationPage.h"
#include "engine/DiagnosticAgent.h"
#include "engine/Machine.h"
#include "runtime/Installation.h"
#include "runtime/Msg.h"
#include "runtime/Settings.h"
#include "scripts/DeviceScriptType.h"
#include "scripts/FileScriptType.h"
#include "scripts/ScriptFactory.h"
#include "widgets/UiThread.h"

using namespace vntrinc;
namespace fs = std::filesystem;

namespace {

QString outputFolder;
int failures = 0;

// Pumps Qt events in slices of up to 20 ms, with 10 ms sleeps between, until done() holds or ms
// (15 s by default) has passed. Callers ignore the result, so a wait that times out still leads to
// a picture.
bool waitFor(const std::function<bool()>& done, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
        QThread::msleep(10);
    }
    return false;
}

// The predicate is never true, so this always spends the full 400 ms processing events, which
// gives layout and painting time to finish.
void settle() { waitFor([] { return false; }, 400); }

// A null widget or a failed PNG write is reported and counted; the run goes on with the next
// picture.
void save(QWidget* widget, const char* name) {
    settle();
    QString file = outputFolder + "/" + name;
    if (!widget || !widget->grab().save(file, "PNG")) {
        std::fprintf(stderr, "Could not write %s\n", file.toLocal8Bit().constData());
        ++failures;
    }
}

// Linear search of the machine's hardware devices by native guid; gives null when no device has
// that guid.
std::shared_ptr<IDevice> tested(const char* guid) {
    for (const auto& d : Machine::getInstance().getHardwareDevices())
        if (d->getNativeDevice()->guid() == guid) return d;
    return nullptr;
}

// Opens the confirmation page for the scenario, then waits until the window heading equals the
// scenario's confirmation title before taking the picture.
void confirm(QELWindow& window, const std::shared_ptr<IScriptType>& scenario, const char* name) {
    ControlListenerHelper::testConfirmationImplementation(window.getShell(), scenario);
    const QString title = QString::fromStdString(scenario->getTestConfirmationTitle());
    waitFor([&] { return window.getPageHeading() == title; });
    save(window.getShell(), name);
}

}  // namespace

int main(int argc, char** argv) {
    // Both the output folder and the customer name are required; a missing argument exits with 2.
    if (argc < 3) {
        std::fprintf(stderr, "usage: pages_gallery OUTPUT_FOLDER CUSTOMER\n");
        return 2;
    }
    outputFolder = QString::fromLocal8Bit(argv[1]);
    const std::string customer = argv[2];
    fs::create_directories(argv[1]);
    const fs::path install = VNTR_INSTALL_TREE_DEFAULT;
    // The process id in the folder name keeps runs that happen at the same time apart.
    const fs::path work = fs::temp_directory_path() / ("vntr-pages-gallery-" + std::to_string(::getpid()));
    fs::create_directories(work / "scripts");
    // The scripts and the registry are copied into the work folder, and the settings below point
    // the script path and the registry store there, so the run writes into the copies.
    for (const char* name : {"system.xml", "motherboard.xml", "test.xml"})
        fs::copy_file(install / "scripts" / name, work / "scripts" / name, fs::copy_options::overwrite_existing);
    fs::copy_file(install / "registry.xml", work / "registry.xml", fs::copy_options::overwrite_existing);
    // These settings are made before the application and the message catalogue are created.
    Settings::set("vntrinc.logger", "none");
    Settings::set("vntrinc.customer", customer);
    Settings::set("vntrinc.language", "en");
    Settings::set("device.information.link", "true");
    Settings::set("vntrinc.registry.store", (work / "registry.xml").string());
    Settings::set("vntrinc.script.path", work.string());
    Installation::setFolder(install);
    ::setenv("VNTR_MACHINE", (install / "Machines/sample-machine.xml").c_str(), 1);
    ::setenv("VNTR_ENGINE_DELAYS", "skip", 1);
    int code = 0;
    try {
        auto app = Ui::createApplication(argc, argv);
        Msg::initialise();
        // The installation's configuration file names its own customer.
        Settings::set("vntrinc.customer", customer);
        QELWindow::setDiagnosticAgent(&DiagnosticAgent::getInstance());
        QELWindow& window = QELWindow::getInstance();
        window.open();
        // The machine's enumeration states are compared by address, so this waits until the
        // machine reports the enumerated state object.
        waitFor([] {
            return &Machine::getInstance().getMachineEnumeratedState() == &MachineEnumerationStateEnum::ENUMERATED_STATE;
        });
        settle();
        DiagnosticAgent* agent = &DiagnosticAgent::getInstance();
        if (customer == "norvane") {
            confirm(window, std::make_shared<DeviceScriptType>(tested("{D3E5A0C1-7B2F-4C8A-9E11-000000000004}"), agent),
                    "confirm-loop-count.png");
        } else {
            // Each device page is picked through the helper, and the wait compares the heading
            // with that page's message.
            ControlListenerHelper::showPageHelper(PageType::STORAGE_PAGE);
            waitFor([&] { return window.getPageHeading() == QString::fromStdString(Msg::getString("storageDevices")); });
            save(window.getShell(), "device-page-storage.png");
            confirm(window, std::make_shared<DeviceScriptType>(tested("{D3E5A0C1-7B2F-4C8A-9E11-000000000020}"), agent),
                    "confirm-hard-drive.png");
            confirm(window, std::make_shared<DeviceScriptType>(tested("{D3E5A0C1-7B2F-4C8A-9E11-000000000025}"), agent),
                    "confirm-optical.png");
            confirm(window, std::make_shared<FileScriptType>(ScriptFactory::SYSTEM_SCRIPT(), agent), "confirm-system.png");
            ControlListenerHelper::showPageHelper(PageType::SYSTEM_PAGE);
            waitFor([&] { return window.getPageHeading() == QString::fromStdString(Msg::getString("systemDevices")); });
            auto cpu = tested("{D3E5A0C1-7B2F-4C8A-9E11-000000000004}");
            // The information popup is taken for the device with the same guid that the norvane
            // branch uses.
            save(ControlListenerHelper::displayDeviceInformationGUI(window.getShell(), cpu->getNativeDevice()),
                 "device-information.png");
            save(ControlListenerHelper::openCompiledHelp(), "help.png");
        }
        // The agent is closed before the scripts and the work folder are removed.
        DiagnosticAgent::getInstance().close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        code = 1;
    }
    ScriptFactory::deleteScripts();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing, so it is ignored.
    fs::remove_all(work, ec);
    // _Exit does not flush C streams, so all buffered output is flushed here first.
    std::fflush(nullptr);
    // The window and the engine stay as they are: nothing more runs.
    std::_Exit(code != 0 ? code : failures == 0 ? 0 : 1);
}
