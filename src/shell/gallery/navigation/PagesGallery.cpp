// Writes pictures of the device page, the confirmation pages, the device information popup and the
// help window on the sample machine into the folder named by the first argument; the second names
// the customer ("norvane" pictures the loop count). Built with the tests, not installed;
// scripts/screenshots.sh runs it under Xvfb.

#include <QApplication>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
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
#include "pages/gallery/PageGallery.h"
#include "widgets/WindowSize.h"
#include "widgets/UiThread.h"

using namespace vntrinc;
namespace fs = std::filesystem;

using namespace vntrgallery;

namespace {

// Finds the loaded machine's hardware device whose native GUID matches, or nullptr when none does.
std::shared_ptr<IDevice> tested(const char* guid) {
    for (const auto& d : Machine::getInstance().getHardwareDevices())
        if (d->getNativeDevice()->guid() == guid) return d;
    return nullptr;
}

// Opens the confirmation page for the scenario and waits until the window heading equals the
// scenario's own confirmation title, so the picture shows that page and not the one before it.
void confirm(QELWindow& window, const std::shared_ptr<IScriptType>& scenario, const char* name) {
    ControlListenerHelper::testConfirmationImplementation(window.getShell(), scenario);
    const QString title = QString::fromStdString(scenario->getTestConfirmationTitle());
    waitFor([&] { return window.getPageHeading() == title; });
    save(window.getShell(), name);
}

// The page view scrolled to its last line.
void saveScrolledToTheEnd(QELWindow& window, const char* name) {
    // Settling first lets the page lay out, so the scroll maximum is final; the bar goes back to
    // the top afterwards so later pictures start unscrolled.
    settle();
    QScrollBar* bar = window.getPageScroll()->verticalScrollBar();
    bar->setValue(bar->maximum());
    save(window.getShell(), name);
    bar->setValue(0);
}

}  // namespace

int main(int argc, char** argv) {
    // Too few arguments exit with 2 before any work folder is prepared.
    if (argc < 3) {
        std::fprintf(stderr, "usage: pages_gallery OUTPUT_FOLDER CUSTOMER\n");
        return 2;
    }
    const std::string customer = argv[2];
    const fs::path install = VNTR_INSTALL_TREE_DEFAULT;
    // The work folder prepared here is removed at the end, after success or a caught exception
    // alike.
    const fs::path work = vntrgallery::prepare(argv[1], "pages-gallery",
                                               customer, install, install / "Machines/sample-machine.xml", true);
    Settings::set("device.information.link", "true");
    int code = 0;
    try {
        auto app = Ui::createApplication(argc, argv);
        Msg::initialise();
        Ui::loadQtTranslations(Msg::getLanguage(), Msg::getCountry());
        // The installation's configuration file names its own customer.
        Settings::set("vntrinc.customer", customer);
        QELWindow::setDiagnosticAgent(&DiagnosticAgent::getInstance());
        QELWindow& window = QELWindow::getInstance();
        window.open();
        // Pages depend on the machine's hardware, so nothing is pictured until enumeration has
        // finished.
        waitFor([] {
            return &Machine::getInstance().getMachineEnumeratedState() == &MachineEnumerationStateEnum::ENUMERATED_STATE;
        });
        settle();
        DiagnosticAgent* agent = &DiagnosticAgent::getInstance();
        // The norvane run takes one picture, the processor's confirmation with its loop count; any
        // other customer gets the full set.
        if (customer == "norvane") {
            confirm(window, std::make_shared<DeviceScriptType>(tested("{D3E5A0C1-7B2F-4C8A-9E11-000000000004}"), agent),
                    "confirm-loop-count.png");
        } else {
            ControlListenerHelper::showPageHelper(PageType::STORAGE_PAGE);
            // Waiting on the translated heading ensures the storage page has replaced the previous
            // one before saving.
            waitFor([&] { return window.getPageHeading() == QString::fromStdString(Msg::getString("storageDevices")); });
            save(window.getShell(), "device-page-storage.png");
            confirm(window, std::make_shared<DeviceScriptType>(tested("{D3E5A0C1-7B2F-4C8A-9E11-000000000020}"), agent),
                    "confirm-hard-drive.png");
            confirm(window, std::make_shared<DeviceScriptType>(tested("{D3E5A0C1-7B2F-4C8A-9E11-000000000025}"), agent),
                    "confirm-optical.png");
            confirm(window, std::make_shared<FileScriptType>(ScriptFactory::SYSTEM_SCRIPT(), agent), "confirm-system.png");
            saveScrolledToTheEnd(window, "confirm-system-end.png");
            confirm(window, std::make_shared<FileScriptType>(ScriptFactory::MOTHERBOARD_SCRIPT(), agent),
                    "confirm-motherboard.png");
            saveScrolledToTheEnd(window, "confirm-motherboard-end.png");
            ControlListenerHelper::showPageHelper(PageType::SYSTEM_INFORMATION_PAGE);
            // The wait compares against the page's own title, and only once the window holds that
            // page.
            waitFor([&] {
                auto page = window.getPage(PageType::SYSTEM_INFORMATION_PAGE);
                return page && window.getPageHeading() == page->getPageTitle();
            });
            save(window.getShell(), "sysinfo-window.png");
            saveScrolledToTheEnd(window, "sysinfo-window-end.png");
            // The smaller window of a 1024 x 768 screen.
            window.getShell()->resize(1024 - 24, 768 - 60);
            confirm(window, std::make_shared<DeviceScriptType>(tested("{D3E5A0C1-7B2F-4C8A-9E11-000000000004}"), agent),
                    "confirm-processor-1024.png");
            confirm(window, std::make_shared<FileScriptType>(ScriptFactory::SYSTEM_SCRIPT(), agent),
                    "confirm-system-1024.png");
            saveScrolledToTheEnd(window, "confirm-system-1024-end.png");
            // Restored to the normal size before the remaining pictures.
            window.getShell()->resize(WindowSize::WIDTH, WindowSize::HEIGHT);
            ControlListenerHelper::showPageHelper(PageType::SYSTEM_PAGE);
            waitFor([&] { return window.getPageHeading() == QString::fromStdString(Msg::getString("systemDevices")); });
            auto cpu = tested("{D3E5A0C1-7B2F-4C8A-9E11-000000000004}");
            // The information popup is opened for the processor and pictured directly from the
            // returned widget.
            save(ControlListenerHelper::displayDeviceInformationGUI(window.getShell(), cpu->getNativeDevice()),
                 "device-information.png");
            save(ControlListenerHelper::openCompiledHelp(), "help.png");
        }
        // Closed inside the try, so a failure here is also reported with exit code 1.
        DiagnosticAgent::getInstance().close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        code = 1;
    }
    // Cleanup runs after success or a caught exception alike.
    ScriptFactory::deleteScripts();
    std::error_code ec;
    fs::remove_all(work, ec);
    // Flushes every C stream, because _Exit ends the process without flushing or running
    // destructors.
    std::fflush(nullptr);
    // The window and the engine stay as they are: nothing more runs.
    std::_Exit(vntrgallery::exitCode(code));
}
