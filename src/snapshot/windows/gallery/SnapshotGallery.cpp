// Writes pictures of the snapshot tool into the folder named by the first argument: the progress
// window with a progress text, the snapshot page inside the main window and the stand-alone
// snapshot window, both after a comparison that finds devices added and removed. Built with the
// tests, not installed; scripts/screenshots.sh runs it under Xvfb.

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "PageType.h"
#include "QELWindow.h"
#include "engine/DiagnosticAgent.h"
#include "engine/Machine.h"
#include "pages/gallery/PageGallery.h"
#include "runtime/Msg.h"
#include "runtime/Settings.h"
#include "runtime/WindowsRegistry.h"
#include "snapshot/SysInfoSnapShot.h"
#include "snapshot/windows/ProfilerProgressWindow.h"
#include "snapshot/windows/SnapshotWindows.h"
#include "widgets/UiThread.h"
#include "widgets/WindowSize.h"

using namespace vntrinc;
using namespace vntrgallery;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: snapshot_gallery OUTPUT_FOLDER\n");
        return 2;
    }
    const fs::path install = VNTR_INSTALL_TREE_DEFAULT;
    const fs::path machines = VNTR_SNAPSHOT_MACHINES;
    const fs::path work = prepare(argv[1], "snapshot-gallery", "linux", install, install / "Machines/sample-machine.xml", false);
    // Profiles and the state folder in the gallery's own folder, never root's.
    ::setenv("VNTR_STATE_FOLDER", (work / "state").c_str(), 1);
    WindowsRegistry::setStringValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\Snapshot", "ProfilePath",
                                    (work / "profiles").string());
    fs::create_directories(work / "profiles");
    int code = 0;
    try {
        auto app = Ui::createApplication(argc, argv);
        Msg::initialise();
        installSnapshotWindows();
        SysInfoSnapShot::loadVNTLibrary();
        SysInfoSnapShot& snapshot = SysInfoSnapShot::getInstance();

        // The progress window as a run shows it, a text in place.
        {
            auto progress = ProfilerProgressWindow::create(nullptr, &snapshot);
            snapshot.fireProfileMessageEventListeners(Msg::getString("SysInfoProfiler.currentProfile"));
            save(progress->getShell(), "snapshot-progress.png");
        }

        // The main window on the sample machine; the snapshot page then compares a machine with a
        // network card and a hard drive changed against its baseline.
        QELWindow::setDiagnosticAgent(&DiagnosticAgent::getInstance());
        QELWindow& window = QELWindow::getInstance();
        window.open();
        waitFor([] {
            return &Machine::getInstance().getMachineEnumeratedState() == &MachineEnumerationStateEnum::ENUMERATED_STATE;
        });
        ::setenv("VNTR_MACHINE", (machines / "baseline.xml").c_str(), 1);
        snapshot.profileSystem();
        ::setenv("VNTR_MACHINE", (machines / "current.xml").c_str(), 1);
        window.addPageByPageType(PageType::SYSINFO_SNAPSHOT);
        window.showPage(PageType::SYSINFO_SNAPSHOT);
        const QString title = QString::fromStdString(Msg::getString("SysInfoProfiler.pageTitle"));
        if (!waitFor([&] { return window.getPageHeading() == title; })) fail("The snapshot page did not show");
        save(window.getShell(), "snapshot-page.png");

        // The stand-alone window over the same result.
        snapshot.setMode(SnapShotModeEnum::STAND_ALONE_MODE);
        SnapshotShell shell(snapshot);
        WindowSize::setToPrimaryWindowSize(&shell);
        WindowSize::centerGUI(&shell);
        shell.show();
        save(&shell, "snapshot-window.png");
        shell.hide();
        DiagnosticAgent::getInstance().close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        code = 1;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    std::fflush(nullptr);
    std::_Exit(exitCode(code));
}
